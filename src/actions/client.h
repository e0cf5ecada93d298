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
/// into `game_dir`, as given (a relative directory stays relative, also in the agent argument).
/// `generation` is passed on to the fetches as given; the launcher profile's name uses it or,
/// without one, the stable generation. Sends five progress pairs, from 0.2 to 1.0; the first
/// failure ends the installation and what was done before stays done.
Result<void> install(const std::filesystem::path& game_dir,
                     const net::manifest::MinecraftVersion& game_version,
                     const net::meta::IntermediaryVersion& intermediary, net::meta::LoaderType loader_type,
                     const net::meta::LoaderVersion& loader_version, std::optional<std::uint32_t> generation,
                     bool generate_profile, const ProgressSender& progress);

}  // namespace zalveth::actions::client
