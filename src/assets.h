// Files compiled into the program from assets/ (see cmake/parts/assets.cmake).
#pragma once

#include <span>
#include <string_view>

#include "embedded_file.h"

namespace zalveth::assets {

/// The program's own 512 by 512 PNG icon: window icon, launcher-profile icon and instance icon.
extern const std::string_view ICON_PNG;

/// Every embedded asset, by file name.
extern const std::span<const EmbeddedFile> FILES;

}  // namespace zalveth::assets
