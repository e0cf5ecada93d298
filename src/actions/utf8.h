// Small UTF-8 checks shared by the installers' text handling.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zalveth::actions {

/// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view text);

/// `bytes` as UTF-8 text: each ill-formed sequence (its longest start that could still have
/// become a character, or one byte) becomes U+FFFD.
std::string to_utf8_lossy(std::string_view bytes);

/// A path as text for messages, JSON and progress lines, through to_utf8_lossy.
std::string path_text(const std::filesystem::path& path);

/// `text` without the Unicode white-space characters at its end; `text` must be valid UTF-8.
std::string_view trim_end_unicode_whitespace(std::string_view text);

}  // namespace zalveth::actions
