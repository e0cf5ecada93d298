// The install button at the end of the form, and the start of the installation it asks for.
#include <imgui.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "actions/client.h"
#include "actions/mmc_pack.h"
#include "actions/progress.h"
#include "actions/server.h"
#include "i18n/i18n.h"
#include "runtime/channel.h"
#include "runtime/runtime.h"
#include "ui/gui/app.h"
#include "ui/gui/dialogs.h"
#include "ui/gui/fonts.h"
#include "ui/gui/form_parts.h"
#include "ui/gui/installation.h"
#include "ui/gui/metrics.h"
#include "ui/gui/pages.h"

namespace zalveth::ui::gui {

namespace {

// What the window reports when no loader version can be installed. The catalogue has no text
// for it, so like the command line's own messages it is fixed English.
constexpr const char* NO_LOADER_VERSION = "No loader version is selected";

// Searches the whole manifest list rather than the versions on display, so a hidden snapshot can
// be found by its id. The match is exact: case and surrounding spaces count. The pointer leads
// into app.minecraft_versions and holds only as long as that list is left alone.
const net::manifest::MinecraftVersion* find_game_version(const App& app) {
  auto found = std::ranges::find_if(app.minecraft_versions,
                                    [&](const auto& version) { return version.id == app.version_input; });
  return found == app.minecraft_versions.end() ? nullptr : &*found;
}

// A loader type with no list and a selected version that is not in its list both give null, so the
// caller has one failure to report. The pointer leads into app.loader_versions, with the same
// limit on its life.
const net::meta::LoaderVersion* find_loader_version(const App& app) {
  auto list = app.loader_versions.find(app.loader_type);
  if (list == app.loader_versions.end()) return nullptr;
  auto found = std::ranges::find_if(
      list->second, [&](const auto& version) { return version.version == app.selected_loader_version; });
  return found == list->second.end() ? nullptr : &*found;
}

void show_failure(App& app, const std::string& text) {
  display_dialog(*app.desktop, i18n::translate("gui.error.installation_failed"), text);
}

// Everything one installation needs, copied out of the form when it starts.
struct Inputs {
  // The fields are values, not pointers into App, because the task reads them while frames go on
  // being drawn.
  InstallMode mode;
  std::filesystem::path dir;
  net::manifest::MinecraftVersion game_version;
  net::meta::IntermediaryVersion intermediary;
  net::meta::LoaderType loader_type;
  net::meta::LoaderVersion loader_version;
  // Read for a client installation only; download_minecraft serves the server mode, and the last
  // two flags the Mmc mode.
  bool generate_profile;
  bool download_minecraft;
  bool generate_zip;
  bool copy_profile_path;
};

Result<void> run_installer(const Inputs& in, const actions::ProgressSender& progress) {
  switch (in.mode) {
    case InstallMode::Client:
      return actions::client::install(in.dir, in.game_version, in.intermediary, in.loader_type,
                                      in.loader_version, std::nullopt, in.generate_profile, progress);
    case InstallMode::Server:
      return actions::server::install(in.dir, in.game_version, in.intermediary, in.loader_type,
                                      in.loader_version, std::nullopt, in.download_minecraft, progress);
    case InstallMode::Mmc:
      return actions::mmc_pack::install(in.dir, in.game_version, in.intermediary, in.loader_type,
                                        in.loader_version, std::nullopt, in.generate_zip,
                                        in.copy_profile_path, progress);
  }
  return {};
}

void start_installation(App& app) {
  const net::manifest::MinecraftVersion* game_version = find_game_version(app);
  if (!game_version) {
    show_failure(app, i18n::translate("gui.error.no_supported_minecraft_version_selected"));
    return;
  }
  const net::meta::LoaderVersion* loader_version = find_loader_version(app);
  if (!loader_version) {
    show_failure(app, NO_LOADER_VERSION);
    return;
  }
  auto intermediary = app.get_intermediary_version(*game_version, side_of(app.mode));
  if (!intermediary) {
    show_failure(app, intermediary.error().message());
    return;
  }
  // The initialisers follow the field order of Inputs. The last four are plain bools, so two of
  // them swapped would still compile.
  Inputs inputs{app.mode,
                std::filesystem::path(app.directory(app.mode)),
                *game_version,
                std::move(*intermediary),
                app.loader_type,
                *loader_version,
                app.generate_profile,
                app.download_minecraft,
                app.generate_zip,
                app.copy_profile_path};
  // The closure owns the inputs, which is why run_installer can take them by reference for as long
  // as the task runs.
  start_installation_task(app, [inputs = std::move(inputs)](const actions::ProgressSender& progress) {
    return run_installer(inputs, progress);
  });
}

}  // namespace

void start_installation_task(App& app, std::function<Result<void>(const actions::ProgressSender&)> body) {
  auto [sender, receiver] = runtime::channel<actions::ProgressReport>();
  auto handle =
      runtime::spawn([body = std::move(body), sender = std::move(sender)]() mutable { return body(sender); });
  // Nothing else would draw a frame once the bar stands still at its end: the task's end asks
  // for one, so the hand-off and the result dialog follow at once.
  handle.on_finish([desktop = app.desktop] { desktop->request_repaint(); });
  // Setting this is what turns the page: draw_page shows the progress view once it holds a value.
  // The handle is moved away here, so on_finish has to be attached before.
  app.installation = InstallationProgress{
      .messages = {},
      .task = InstallationProgress::Task{std::move(receiver), std::move(handle)},
      .progress = 0.0f,
  };
}

// An entry under the plain id wins for both sides; the suffixed name is tried only after that. For
// 1.2.5 on the client side the order is "1.2.5", then "1.2.5-client". An entry for the other side
// alone is an error.
Result<net::meta::IntermediaryVersion> App::get_intermediary_version(
    const net::manifest::MinecraftVersion& version, Side side) const {
  if (auto found = intermediary_versions.find(version.id); found != intermediary_versions.end()) {
    return found->second;
  }
  const std::string suffixed = version.id + std::string(side_suffix(side));
  if (auto found = intermediary_versions.find(suffixed); found != intermediary_versions.end()) {
    return found->second;
  }
  return std::unexpected(
      i18n::translated_error("gui.error.no_matching_intermediary_version", {{"version", version.id}}));
}

// The heading font is pushed before the width is measured, since button_width measures in the
// current font. draw_page centres with the same label, font and minimum, so a change to one of
// them belongs in both places.
void draw_install_button(App& app) {
  const std::string label = i18n::translate("gui.button.install");
  ImGui::PushFont(heading_font());
  const bool clicked = ImGui::Button(label.c_str(), ImVec2(button_width(label.c_str(), pt(100.0f)), 0));
  ImGui::PopFont();
  // draw_page has already chosen the form for this frame, so a started installation is first drawn
  // in the next one.
  if (clicked) start_installation(app);
}

}  // namespace zalveth::ui::gui
