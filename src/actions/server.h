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

/// Installs the server into `server_dir` (see `install_path`), then reports
/// (1.0, "server.info.installed") naming the directory as given.
Result<void> install(const std::filesystem::path& server_dir,
                     const net::manifest::MinecraftVersion& game_version,
                     const net::meta::IntermediaryVersion& intermediary, net::meta::LoaderType loader,
                     const net::meta::LoaderVersion& loader_version, std::optional<std::uint32_t> generation,
                     bool download_server_jar, const ProgressSender& progress);

/// The installation without its final report: creates `server_dir` when missing, removes its
/// ".fabric" and ".quilt", downloads every library of the loader's server launch JSON and the
/// latest Kuvet jar side by side, writes the launch jar and, with `download_server_jar`, fetches
/// "server.jar". Reports 0.1 to 0.9 as it goes; the first failure ends it, keeping what was
/// written.
Result<void> install_path(const std::filesystem::path& server_dir,
                          const net::manifest::MinecraftVersion& game_version,
                          const net::meta::IntermediaryVersion& intermediary, net::meta::LoaderType loader,
                          const net::meta::LoaderVersion& loader_version,
                          std::optional<std::uint32_t> generation, bool download_server_jar,
                          const ProgressSender& progress);

}  // namespace zalveth::actions::server
