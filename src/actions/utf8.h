// Small UTF-8 checks shared by the installers' text handling.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zalveth::actions {

/// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view text);

/// `text` without the Unicode white-space characters at its end; `text` must be valid UTF-8.
std::string_view trim_end_unicode_whitespace(std::string_view text);

/// `bytes` as text: every ill-formed sequence becomes one U+FFFD (the maximal-subpart rule).
std::string to_utf8_lossy(std::string_view bytes);

/// A path as text for messages, its bytes converted by `to_utf8_lossy`.
std::string path_to_text(const std::filesystem::path& path);

}  // namespace zalveth::actions
