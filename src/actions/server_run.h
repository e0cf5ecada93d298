// Install-and-run: makes sure a server directory holds an installation for the chosen game
// version, then starts the server in a Java process that shares the installer's terminal.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "actions/progress.h"
#include "error.h"
#include "net/manifest.h"
#include "net/meta.h"

namespace zalveth::actions::server {

/// Whether install_and_run installed the server before starting it.
enum class Installation {
  Installed,  // no launch jar named the game version, so a full installation was made
  Skipped,    // the launch jar already named the game version; nothing was fetched
};

/// Makes sure `server_dir` holds an installation for `game_version`, then starts the server in a
/// Java process of its own that shares the installer's standard streams. An installation counts
/// as present when the loader's launch jar names the game version and "server.jar" is there;
/// otherwise `install_path` installs it, always with the game's server jar. The server runs in
/// `server_dir` as given, started by `java` (or "java" from the search path, also for a path that
/// is not UTF-8) with the pieces of `java_args` split at every single space, "-jar", the launch
/// jar's canonical path and "nogui". Reports its progress on `progress`.
///
/// On success, whether it installed, once the server has started. A detached task waits for the
/// server, so the runtime's shutdown, which waits for its tasks, keeps the process alive until the
/// server has ended. On failure the error (the installation's, or the system's when Java cannot be
/// started), and no server runs.
Result<Installation> install_and_run(
    const std::filesystem::path& server_dir, const net::manifest::MinecraftVersion& game_version,
    const net::meta::IntermediaryVersion& intermediary, net::meta::LoaderType loader,
    const net::meta::LoaderVersion& loader_version, std::optional<std::uint32_t> generation,
    const std::optional<std::filesystem::path>& java, const std::optional<std::string>& java_args,
    const ProgressSender& progress);

}  // namespace zalveth::actions::server
