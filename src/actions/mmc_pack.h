// Installation of an instance for the MultiMC and Prism launchers: the loader on our intermediary
// mappings of one game version, with the Kuvet agent and the library upgrades the metadata service
// lists, written as a directory or as one zip file the launcher imports.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "actions/progress.h"
#include "error.h"
#include "net/manifest.h"
#include "net/meta.h"

namespace zalveth::actions::mmc_pack {

/// Writes the instance "Zalveth Gen<generation> <Loader> <game version>" under the canonical form
/// of `dir` (created when missing): a directory, or with `generate_zip` that name with ".zip"
/// appended. `generation` goes to the fetches as given; the instance name uses it or, without one,
/// the stable generation. Reports its progress on `progress` as it goes.
///
/// On success the complete instance stands at its place (a zip there before is replaced) and,
/// with `copy_profile_path`, its path is on the clipboard. On failure the error is returned and
/// nothing of the instance is left, since it is built under a temporary name and renamed into
/// place only when complete; only a failure to copy the path comes after that, with the instance
/// in place. An instance directory of that name is refused ("mmc.error.instance_already_exists")
/// and stays as it was.
Result<void> install(const std::filesystem::path& dir, const net::manifest::MinecraftVersion& version,
                     const net::meta::IntermediaryVersion& intermediary, net::meta::LoaderType loader_type,
                     const net::meta::LoaderVersion& loader_version, std::optional<std::uint32_t> generation,
                     bool generate_zip, bool copy_profile_path, const ProgressSender& progress);

}  // namespace zalveth::actions::mmc_pack
