// The instance's game component patch ("patches/net.minecraft.json"): the game's own launch JSON
// recast in the launcher's component form, pinned to the LWJGL version the pack names and carrying
// the loader's JVM arguments.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "error.h"
#include "net/manifest.h"

namespace zalveth::actions::mmc_pack {

/// The first character of `lwjgl_version` (not empty): the major version the launcher names the
/// LWJGL component after, "LWJGL " and this.
std::string lwjgl_major(std::string_view lwjgl_version);

/// The launcher's uid of the LWJGL component of `lwjgl_version` (not empty): "org.lwjgl3" for
/// LWJGL 3, "org.lwjgl" for every other major version.
std::string_view lwjgl_uid(std::string_view lwjgl_version);

/// The patch text (two-space pretty JSON, no final newline) for the game version `version_id`
/// from its fetched launch JSON text; of the loader's launch JSON only "arguments"."jvm" is read.
/// A pure function: no fetch, no file. Fails when the text is not JSON, has no
/// "downloads"."client" object ("manifest.error.no_download_for_version") or no "libraries" array
/// ("manifest.error.fetching_launch_json"), or when `lwjgl_version` is empty
/// ("manifest.error.no_lwjgl"); the first of these in this order is returned.
Result<std::string> build_mmc_launch_json(std::string_view version_id, std::string_view launch_json_text,
                                          std::string_view lwjgl_version,
                                          const nlohmann::ordered_json& loader_launch_json);

/// Fetches the launch JSON of `version` (with `generation` exactly as the caller was given it) and
/// builds the patch from it. A failed fetch is returned unchanged.
Result<std::string> get_mmc_launch_json(const net::manifest::MinecraftVersion& version,
                                        std::optional<std::uint32_t> generation,
                                        std::string_view lwjgl_version,
                                        const nlohmann::ordered_json& loader_launch_json);

}  // namespace zalveth::actions::mmc_pack
