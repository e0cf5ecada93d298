// Byte-level text helpers shared by every layer: ASCII classes and case, plain decimal numbers,
// replacing every occurrence of a text, a JSON string literal.
#pragma once

#include <charconv>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace zalveth {

/// True for the ASCII white space of Java's and the manifest's reading: space, tab, line feed,
/// form feed and carriage return.
bool is_ascii_whitespace(char c);

/// `text` without is_ascii_whitespace characters at either end.
std::string_view trim_ascii_whitespace(std::string_view text);

/// `text` with A to Z made a to z; every other byte as it is, whatever the process locale.
std::string ascii_lower(std::string_view text);

/// Why a text is no plain decimal number.
enum class NumberError { Empty, InvalidDigit, TooLarge };

/// `text` as a plain decimal number of type `T` (unsigned): digits only, no sign, white space,
/// prefix or anything after them. Leading zeros are allowed.
template <class T>
std::expected<T, NumberError> parse_decimal(std::string_view text) {
  if (text.empty()) return std::unexpected(NumberError::Empty);
  T value = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error == std::errc::result_out_of_range) return std::unexpected(NumberError::TooLarge);
  if (error != std::errc() || stop != end) return std::unexpected(NumberError::InvalidDigit);
  return value;
}

/// parse_decimal for a 32-bit unsigned number, any failure as nothing.
std::optional<std::uint32_t> parse_u32(std::string_view text);

/// `text` with every occurrence of `from` replaced by `to`, left to right; the text put in is not
/// searched again, so occurrences that overlap count once, from the left. An empty `from` gives
/// `text` as it is.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

/// `text` as a JSON string literal, quotes included, with ill-formed UTF-8 as U+FFFD: for a value
/// written into a JSON document by hand, or quoted in a message as the document would hold it.
std::string json_string_literal(std::string_view text);

}  // namespace zalveth
