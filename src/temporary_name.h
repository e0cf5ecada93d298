// Names for files and directories built beside their target before they are renamed into place.
#pragma once

#include <filesystem>

namespace zalveth {

/// A name in the target's directory, "." + the target's name + "." + eight random letters and
/// digits, that names nothing at the time of the call; nothing is created. Two calls, in one
/// process or in several working in one directory at once, give different names; a caller that
/// creates the file exclusively still refuses the rare clash of a race.
std::filesystem::path temporary_sibling_name(const std::filesystem::path& target);

}  // namespace zalveth
