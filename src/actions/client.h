// Installation of a mod loader for the official game launcher: two version directories under the
// game directory's "versions", the launch agent beside the loader profile, and optionally the
// launcher's profile entry.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "actions/progress.h"
#include "error.h"
#include "net/manifest.h"
#include "net/meta.h"

namespace zalveth::actions::client {

/// Installs `loader_version` of `loader_type` with the `intermediary` mappings of `game_version`
/// into `game_dir`, taken as given (a relative directory stays relative, also in the agent
/// argument). `generation` goes to the fetches as given; the launcher profile's name uses it or,
/// without one, the stable generation. Reports its progress on `progress` as it goes.
///
/// On success, "versions" in `game_dir` holds the vanilla profile and the loader profile, which
/// inherits from it and starts the Kuvet agent lying beside it (unless the loader's "arguments"
/// have a shape that takes no JVM argument), and with `generate_profile`
/// the launcher's profile file has the loader's entry (see update_profiles). On failure the error
/// is returned and the installed version directories and the profile file are as they were: the
/// new directories are built aside and replace the old ones only once everything else has worked.
/// A `game_dir` that cannot be reached fails before anything is reported.
Result<void> install(const std::filesystem::path& game_dir,
                     const net::manifest::MinecraftVersion& game_version,
                     const net::meta::IntermediaryVersion& intermediary, net::meta::LoaderType loader_type,
                     const net::meta::LoaderVersion& loader_version, std::optional<std::uint32_t> generation,
                     bool generate_profile, const ProgressSender& progress);

}  // namespace zalveth::actions::client
