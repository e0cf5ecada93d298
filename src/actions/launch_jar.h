// The launch jar of a server installation: the built-in server launcher with a manifest naming
// the installed libraries and game version, and the settings the launcher reads at start.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "error.h"
#include "net/meta.h"

namespace zalveth::actions::server {

/// The built-in server launcher jar (built from launcher/); every launch jar receives its entries.
extern const std::string_view SERVER_LAUNCHER_JAR;

/// "fabric-server-launch.jar" or "quilt-server-launch.jar", the launch jar's name in the server
/// directory.
std::string launch_jar_file_name(net::meta::LoaderType loader);

/// Writes <server_dir>/<launch_jar_file_name(loader)>: the built-in launcher, its manifest naming
/// the downloaded jars (relative to `server_dir`, in the given order) as its class path and
/// `game_version_id` as "Minecraft-Version", and the settings the launcher reads at start: the
/// Kuvet jar, `launch_class` (the class it starts) and `jvm_args`, and for a loader that takes it
/// from a properties entry, `main_class` (the game's main class).
///
/// `server_dir` is the canonical server directory; `kuvet_jar` and every downloaded jar lie below
/// it. On success the new jar has replaced a launch jar of the same loader; on failure the error
/// is returned and the old jar, if any, is as it was, with no half-written one beside it.
Result<void> write_launch_jar(const std::filesystem::path& server_dir, net::meta::LoaderType loader,
                              const std::filesystem::path& kuvet_jar,
                              std::span<const std::filesystem::path> downloaded_jars,
                              std::string_view launch_class, std::string_view main_class,
                              std::span<const std::string> jvm_args, std::string_view game_version_id);

}  // namespace zalveth::actions::server
