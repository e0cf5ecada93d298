// The instance's game component patch ("patches/net.minecraft.json"): the game's own launch JSON
// recast in the launcher's component form, pinned to the LWJGL version the pack names and carrying
// the loader's JVM arguments.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "error.h"

namespace zalveth::actions::mmc_pack {

/// Builds the patch text (two-space pretty JSON, no final newline) for the game version
/// `version_id` from its fetched launch JSON text. Only "arguments"."jvm" of the loader's launch
/// JSON is read. Fails, first failure first: the text is not JSON; it has no "downloads"."client"
/// object ("manifest.error.no_download_for_version"); it has no "libraries" array
/// ("manifest.error.fetching_launch_json"); `lwjgl_version` is empty ("manifest.error.no_lwjgl").
Result<std::string> build_mmc_launch_json(std::string_view version_id, std::string_view launch_json_text,
                                          std::string_view lwjgl_version,
                                          const nlohmann::ordered_json& loader_launch_json);

}  // namespace zalveth::actions::mmc_pack
