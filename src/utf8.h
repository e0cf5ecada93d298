// UTF-8 checks and conversions for text that arrives as raw bytes (arguments, settings, paths,
// remote documents).
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace zalveth {

/// One character as next_code_point reads it from UTF-8 bytes.
struct CodePoint {
  char32_t value;  // U+FFFD for an ill-formed sequence
  bool valid;      // false for an ill-formed sequence (a U+FFFD written out is valid)
};

/// The character that starts at byte `at` of `text` (at < text.size()), moving `at` past it. An
/// ill-formed sequence (its longest start that could still have become a character, or one byte)
/// reads as one U+FFFD; overlong forms, surrogates and values past U+10FFFF are ill-formed.
CodePoint next_code_point(std::string_view text, std::size_t& at);

/// Appends `c`, a Unicode scalar value, as UTF-8.
void append_utf8(std::string& out, char32_t c);

/// Where the character holding byte `at` of `text` starts: `at` moved back over continuation
/// bytes, to 0 at the most. A text cut there keeps no part of a character.
std::size_t utf8_character_start(std::string_view text, std::size_t at);

/// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view text);

/// `bytes` as UTF-8 text: each ill-formed sequence (its longest start that could still have
/// become a character, or one byte) becomes U+FFFD.
std::string to_utf8_lossy(std::string_view bytes);

/// A path as text for messages, JSON and progress lines, through to_utf8_lossy.
std::string path_text(const std::filesystem::path& path);

/// True for the characters with the Unicode White_Space property.
bool is_unicode_whitespace(char32_t c);

/// `text` without the Unicode white-space characters at its end; `text` must be valid UTF-8.
std::string_view trim_end_unicode_whitespace(std::string_view text);
/// The same at both ends.
std::string_view trim_unicode_whitespace(std::string_view text);

/// `text` with every character mapped to its Unicode lower-case form (one character for one);
/// ill-formed bytes become U+FFFD first.
std::string to_lower_unicode(std::string_view text);

}  // namespace zalveth
