// The program's version, shown in the start-up line, the version output, the window title and
// the HTTP user agent.
#pragma once

#include <string_view>

namespace zalveth {

inline constexpr std::string_view VERSION = "0.3.2";

}  // namespace zalveth
