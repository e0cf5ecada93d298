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
/// appended (an existing file there is replaced). `generation` is handed to the fetches as given;
/// the instance name uses it or, without one, the stable generation. An existing instance
/// directory is refused before anything of it is written. With `copy_profile_path` the output
/// path goes on the clipboard once every file is written. Sends eight progress pairs, 0.1 to 1.0;
/// the first failure ends the installation, what was written stays, and a zip is finished with
/// the entries written so far before this returns.
Result<void> install(const std::filesystem::path& dir, const net::manifest::MinecraftVersion& version,
                     const net::meta::IntermediaryVersion& intermediary, net::meta::LoaderType loader_type,
                     const net::meta::LoaderVersion& loader_version, std::optional<std::uint32_t> generation,
                     bool generate_zip, bool copy_profile_path, const ProgressSender& progress);

}  // namespace zalveth::actions::mmc_pack
