/*
 * Implements the text helpers on bytes, without the process locale. Trimming returns a view into
 * the caller's text, which must outlive it; the other text results are new strings.
 */
#include "text.h"

#include <nlohmann/json.hpp>

namespace zalveth {

bool is_ascii_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::string_view trim_ascii_whitespace(std::string_view text) {
  while (!text.empty() && is_ascii_whitespace(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ascii_whitespace(text.back())) text.remove_suffix(1);
  return text;
}

std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

std::optional<std::uint32_t> parse_u32(std::string_view text) {
  auto value = parse_decimal<std::uint32_t>(text);
  if (!value) return std::nullopt;
  return *value;
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(text);
  std::string out;
  std::size_t pos = 0;
  // `pos` is the end of the last match in the input, so the search never sees text from `to`.
  for (std::size_t hit = text.find(from); hit != std::string_view::npos; hit = text.find(from, pos)) {
    out.append(text.substr(pos, hit - pos));
    out.append(to);
    pos = hit + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

std::string json_string_literal(std::string_view text) {
  // Indent -1 keeps the literal on one line, `false` leaves non-ASCII characters unescaped, and
  // `replace` avoids the exception that ill-formed UTF-8 would raise.
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace zalveth
