// Finding an installed font by its family name, through fontconfig.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace zalveth::platform {

struct FontMatch {
  std::filesystem::path file;
  int index = 0;  // the face inside a collection file
};

/// The font file of exactly the family `family`. fontconfig always answers with its best
/// substitute, so the match counts only when one of its family names is `family` itself.
/// Safe from any thread: the configuration is loaded once, under a once_flag.
std::optional<FontMatch> find_font_family(const std::string& family);

}  // namespace zalveth::platform
