// A strict UTF-8 test for text that arrives as raw bytes (process arguments, path names).
#pragma once

#include <string_view>

namespace zalveth::ui {

/// True when `text` is well-formed UTF-8: no stray continuation bytes, no overlong forms, no
/// surrogates and nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

}  // namespace zalveth::ui
