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

/// Reports (0.0, "Checking for present server installation..."); installs with `install_path`
/// (the server jar always included) unless `server_dir`'s launch jar names the game version and
/// "server.jar" is there;
/// reports (0.95, "server.info.launching"); then starts `java` (or "java" from the search path
/// when absent or not UTF-8) in `server_dir` with the pieces of `java_args` split at every
/// space, "-jar", the launch jar's canonical path and "nogui".
///
/// Returns once the server has started. A detached task waits for it, so the runtime's shutdown,
/// which waits for its tasks, keeps the process alive until the server has ended.
Result<Installation> install_and_run(
    const std::filesystem::path& server_dir, const net::manifest::MinecraftVersion& game_version,
    const net::meta::IntermediaryVersion& intermediary, net::meta::LoaderType loader,
    const net::meta::LoaderVersion& loader_version, std::optional<std::uint32_t> generation,
    const std::optional<std::filesystem::path>& java, const std::optional<std::string>& java_args,
    const ProgressSender& progress);

}  // namespace zalveth::actions::server
