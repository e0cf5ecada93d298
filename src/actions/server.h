// The dedicated-server installation: the loader's libraries and the Kuvet launch agent under
// "libraries", the launch jar that starts the server, and optionally the game's "server.jar".
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "actions/progress.h"
#include "error.h"
#include "net/manifest.h"
#include "net/meta.h"

namespace zalveth::actions::server {

/// `install_path`, and on success a last report that the server is installed, naming `server_dir`
/// as given. On failure, the error of `install_path` and no last report.
Result<void> install(const std::filesystem::path& server_dir,
                     const net::manifest::MinecraftVersion& game_version,
                     const net::meta::IntermediaryVersion& intermediary, net::meta::LoaderType loader,
                     const net::meta::LoaderVersion& loader_version, std::optional<std::uint32_t> generation,
                     bool download_server_jar, const ProgressSender& progress);

/// The installation without its last report, for callers that report the end themselves.
/// `server_dir` is created when missing. Reports its progress on `progress` as it goes.
///
/// On success the directory holds every library of the loader's server launch JSON and the latest
/// Kuvet jar under "libraries", the loader's launch jar (see write_launch_jar) and, with
/// `download_server_jar`, the game's "server.jar"; every loader's cache directory is gone. On
/// failure the error is returned: what was written before stays, downloads still running are
/// stopped and leave nothing behind, and the launch jar and "server.jar" are either the old ones
/// or complete new ones.
Result<void> install_path(const std::filesystem::path& server_dir,
                          const net::manifest::MinecraftVersion& game_version,
                          const net::meta::IntermediaryVersion& intermediary, net::meta::LoaderType loader,
                          const net::meta::LoaderVersion& loader_version,
                          std::optional<std::uint32_t> generation, bool download_server_jar,
                          const ProgressSender& progress);

}  // namespace zalveth::actions::server
