// Files compiled into the program from assets/ (see cmake/parts/assets.cmake).
#pragma once

#include <span>
#include <string_view>

#include "embedded_file.h"

namespace zalveth::assets {

/// The program's own 512 by 512 PNG icon: window icon, launcher-profile icon and instance icon.
extern const std::string_view ICON_PNG;

/// The system fonts the window borrows for the Chinese and Japanese texts: per platform, per
/// locale, the font names to try in order (file names, or on Linux fontconfig family names).
extern const std::string_view FONT_LIST_JSON;

/// The instance pack's templates: text with "${name}" placeholders, filled by plain substitution.
/// instance.cfg, with "${profile_name}".
extern const std::string_view INSTANCE_CFG_TEMPLATE;
/// The intermediary mappings' component patch. Its library URL is the Maven releases URL of the
/// settings in force, so the file holds the marker "@maven_releases_url@" in its place, to be
/// replaced before any placeholder is filled.
extern const std::string_view INTERMEDIARY_PATCH_TEMPLATE;
/// mmc-pack.json with the LWJGL, game, intermediary and loader components.
extern const std::string_view MMC_PACK_TEMPLATE;

/// Every embedded asset, by file name.
extern const std::span<const EmbeddedFile> FILES;

}  // namespace zalveth::assets
