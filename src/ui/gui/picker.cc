// The pick button of the location row and the task that waits for the folder chooser.
#include <imgui.h>

#include <filesystem>
#include <memory>
#include <string>

#include "i18n/i18n.h"
#include "runtime/channel.h"
#include "runtime/runtime.h"
#include "ui/gui/form_parts.h"
#include "utf8.h"

namespace zalveth::ui::gui {

void draw_pick_button(App& app) {
  centre_in_band(ImGui::GetFrameHeight());
  if (!ImGui::Button(i18n::translate("gui.ui.button.pick_location").c_str())) return;
  // An empty box leaves the start to the chooser; a folder that does not exist is still given.
  const std::string& directory = app.directory(app.mode);
  auto pending = std::make_shared<std::future<std::optional<std::filesystem::path>>>(
      app.desktop->pick_folder(std::filesystem::path(directory)));
  app.picker_open = true;
  // The handle is dropped: nobody waits for the picker, its answer comes over the channel.
  runtime::spawn([pending, sender = app.pick_sender, target = app.mode, desktop = app.desktop] {
    App::add_location_picker(std::move(*pending), sender, target, *desktop);
  });
}

void App::add_location_picker(std::future<std::optional<std::filesystem::path>> pending,
                              runtime::Sender<PickMessage> sender, InstallMode target, Desktop& desktop) {
  std::optional<std::filesystem::path> chosen;
  try {
    chosen = pending.get();
  } catch (const std::exception&) {
    // A chooser that broke its promise answered nothing: treated as a cancel.
  }
  PickMessage message;
  if (chosen && is_valid_utf8(chosen->native())) message = FilePickResult{chosen->native(), target};
  // A failed send means the window is gone; there is nobody left to tell.
  (void)sender.send(std::move(message));
  desktop.request_repaint();
}

}  // namespace zalveth::ui::gui
