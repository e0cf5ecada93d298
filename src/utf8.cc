/*
 * Reads and writes UTF-8 one character at a time. next_code_point is the shared decoder:
 * validation, lossy conversion, trimming and lower-casing all step through their text with it, and
 * it moves the position on by at least one byte, so their loops end on ill-formed input too.
 * append_utf8 is its counterpart for writing.
 */
#include "utf8.h"

#include <locale.h>
#include <wctype.h>

#include <cstdint>

namespace zalveth {

namespace {

unsigned char byte_at(std::string_view text, std::size_t at) { return static_cast<unsigned char>(text[at]); }

bool is_continuation(unsigned char byte) { return (byte & 0xc0) == 0x80; }

}  // namespace

CodePoint next_code_point(std::string_view text, std::size_t& at) {
  const unsigned char lead = byte_at(text, at);
  if (lead < 0x80) {
    ++at;
    return {lead, true};
  }
  // The sequence length and the range its second byte must fall in, which is narrower after
  // some leads to rule out overlong forms, surrogates and values past U+10FFFF. Other leads
  // (a continuation byte, C0, C1, F5 to FF) start no character.
  std::size_t length = 0;
  char32_t value = 0;
  // The usual range of a continuation byte, narrowed below for four leads. After ED, for example,
  // A0 is above 9F, so the surrogate form ED A0 80 is refused at its second byte.
  unsigned char low = 0x80, high = 0xbf;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
    value = lead & 0x1f;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    value = lead & 0x0f;
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    value = lead & 0x07;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  }
  std::size_t end = at + 1;
  // Only the second byte has the special range; the loop tests the later ones as plain
  // continuation bytes. A byte that does not fit is not consumed, so the next call starts at it.
  if (length > 0 && end < text.size() && byte_at(text, end) >= low && byte_at(text, end) <= high) {
    do {
      value = (value << 6) | (byte_at(text, end) & 0x3f);
      ++end;
    } while (end - at < length && end < text.size() && is_continuation(byte_at(text, end)));
  }
  // E2 82 followed by "a" stops after 2 of 3 bytes: invalid, and `at` moves by 2. A byte that
  // starts no character has length 0 but still consumes 1, so it is invalid as well.
  const bool valid = end - at == length;
  at = end;
  return valid ? CodePoint{value, true} : CodePoint{0xfffd, false};
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
    return;
  }
  if (c < 0x800) {
    out.push_back(static_cast<char>(0xc0 | (c >> 6)));
  } else if (c < 0x10000) {
    // U+20AC takes this branch: E0|2, 80|02 and, from the shared last line, 80|2C give E2 82 AC.
    out.push_back(static_cast<char>(0xe0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
  } else {
    out.push_back(static_cast<char>(0xf0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
  }
  out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
}

std::size_t utf8_character_start(std::string_view text, std::size_t at) {
  while (at > 0 && is_continuation(byte_at(text, at))) --at;
  return at;
}

bool is_unicode_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f ||
         c == 0x3000;
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    if (!next_code_point(text, at).valid) return false;
  }
  return true;
}

std::string to_utf8_lossy(std::string_view bytes) {
  static constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";
  std::string text;
  // Only a first guess: a single bad byte grows to the three bytes of the replacement.
  text.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t start = at;
    if (next_code_point(bytes, at).valid) {
      // Valid characters are copied as their original bytes, without encoding them again.
      text.append(bytes.substr(start, at - start));
    } else {
      text.append(REPLACEMENT);
    }
  }
  return text;
}

std::string path_text(const std::filesystem::path& path) { return to_utf8_lossy(path.native()); }

std::string_view trim_end_unicode_whitespace(std::string_view text) {
  while (!text.empty()) {
    std::size_t start = utf8_character_start(text, text.size() - 1);
    // A separate position, because decoding moves it while `start` is still needed for the cut.
    // With "a" and U+3000 (E3 80 80), `start` is 1 and three bytes are dropped.
    std::size_t at = start;
    if (!is_unicode_whitespace(next_code_point(text, at).value)) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

// The result is a view into the caller's bytes and must not outlive them. Text that is all white
// space is already empty after the first step.
std::string_view trim_unicode_whitespace(std::string_view text) {
  text = trim_end_unicode_whitespace(text);
  while (!text.empty()) {
    std::size_t at = 0;
    if (!is_unicode_whitespace(next_code_point(text, at).value)) break;
    text.remove_prefix(at);
  }
  return text;
}

std::string to_lower_unicode(std::string_view text) {
  // The process locale may be "C", whose tables know only ASCII; C.UTF-8 is built into glibc
  // and carries the full Unicode case mapping.
  static const locale_t utf8_locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  std::string lower;
  lower.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    char32_t value = next_code_point(text, at).value;  // ill-formed bytes are U+FFFD, kept so
    // ASCII is mapped by hand, so it works even if the locale could not be created; other
    // characters then stay as they are.
    if (value < 0x80) {
      if (value >= 'A' && value <= 'Z') value += 'a' - 'A';
    } else if (utf8_locale != locale_t{}) {
      value = static_cast<char32_t>(towlower_l(static_cast<wint_t>(value), utf8_locale));
    }
    // The encoded length can change: the Kelvin sign takes three bytes and its lower-case "k" one.
    append_utf8(lower, value);
  }
  return lower;
}

}  // namespace zalveth
