// The state of the window: one record owned by the window loop, drawn once per frame.
#pragma once

#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "actions/progress.h"
#include "error.h"
#include "net/manifest.h"
#include "net/meta.h"
#include "runtime/channel.h"
#include "runtime/task.h"
#include "ui/gui/desktop.h"

namespace zalveth::ui::gui {

/// The kind of installation chosen in the window; a folder pick names the one whose directory it
/// fills. The window shows the buttons as Client, Mmc, Server.
enum class InstallMode : std::uint8_t { Client = 0, Server = 1, Mmc = 2 };

/// The side of the game whose intermediary mappings an installation uses.
enum class Side { Client, Server };

/// The side an installation in `mode` uses: an instance runs the client.
constexpr Side side_of(InstallMode mode) { return mode == InstallMode::Server ? Side::Server : Side::Client; }

/// The suffix of the intermediary names made for one side only: "-client" or "-server".
constexpr std::string_view side_suffix(Side side) { return side == Side::Server ? "-server" : "-client"; }

/// The answer of one folder picker.
struct FilePickResult {
  std::string path;
  InstallMode target = InstallMode::Client;
};

/// What travels over the pick channel: none when the picker was cancelled or the path is not
/// UTF-8.
using PickMessage = std::optional<FilePickResult>;

/// The window's handle on one installation.
struct InstallationProgress {
  struct Task {
    runtime::Receiver<actions::ProgressReport> receiver;
    runtime::JoinHandle<Result<void>> handle;
  };

  std::vector<std::string> messages;
  /// Present from the start until the finished task is handed to the result task.
  std::optional<Task> task;
  float progress = 0.0f;

  /// Takes at most one pair from the channel, without waiting.
  void poll();
};

/// The whole state of the window. Only the window's thread touches it; tasks talk to it
/// through the pick channel and an installation's channel and join handle.
struct App {
  std::string version_input;
  std::vector<net::manifest::MinecraftVersion> minecraft_versions;
  net::meta::IntermediaryVersionMap intermediary_versions;
  std::vector<std::string> intermediary_names;
  std::vector<std::string> displayed_versions;
  std::string selected_loader_version;
  net::meta::LoaderVersionMap loader_versions;
  std::string client_dir;
  std::string mmc_dir;
  std::string server_dir;
  std::optional<InstallationProgress> installation;
  runtime::Sender<PickMessage> pick_sender;
  runtime::Receiver<PickMessage> pick_receiver;
  bool show_snapshots = false;
  bool show_historical = false;
  net::meta::LoaderType loader_type = net::meta::LoaderType::Fabric;
  bool show_betas = false;
  bool generate_profile = true;
  bool copy_profile_path = false;
  bool generate_zip = true;
  bool download_minecraft = true;
  bool picker_open = false;
  bool version_search_active = false;
  bool easter_egg = false;
  InstallMode mode = InstallMode::Client;

  /// The window's contacts with the outside; shared with the tasks the window starts.
  std::shared_ptr<Desktop> desktop;

  /// Fetches the game, intermediary and loader versions and builds the form's starting state from
  /// them. A list whose fetch failed is empty; only a start without any game version fails, with
  /// the translated "gui.error.no_available_minecraft_versions".
  static Result<App> create(std::shared_ptr<Desktop> desktop);
  /// The form's state before anything is loaded: no lists, no directories, every switch at its
  /// starting value, the Client mode and no easter egg; fetches nothing.
  static App initial(std::shared_ptr<Desktop> desktop);

  /// The directory field of `mode`: `client_dir`, `server_dir` or `mmc_dir`.
  std::string& directory(InstallMode mode);
  const std::string& directory(InstallMode mode) const;

  /// Recomputes `displayed_versions` from the lists, the mode and the two switches.
  void filter_minecraft_versions();

  /// The intermediary version for `version` on `side`: the plain id first, then the id with the
  /// side's suffix ("-client" / "-server") only.
  Result<net::meta::IntermediaryVersion> get_intermediary_version(
      const net::manifest::MinecraftVersion& version, Side side) const;

  /// Draws one frame. Called by the window shell inside an ImGui frame.
  void update();

  /// The body of a folder-picker task: waits for the chooser, sends its answer for `target` on
  /// the pick channel (none for a cancel or a path that is not UTF-8; a failed send is ignored),
  /// then asks `desktop` for a repaint so that the next frame applies it.
  static void add_location_picker(std::future<std::optional<std::filesystem::path>> pending,
                                  runtime::Sender<PickMessage> sender, InstallMode target, Desktop& desktop);

  /// The body of the result task of a finished installation: shows the success or failure
  /// dialog.
  static void monitor_installation(std::shared_ptr<Desktop> desktop,
                                   runtime::JoinHandle<Result<void>> handle);
};

}  // namespace zalveth::ui::gui
