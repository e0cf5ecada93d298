#include "utf8.h"

#include <locale.h>
#include <wctype.h>

#include <cstddef>
#include <cstdint>

namespace zalveth {

namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xc0) == 0x80; }

// How many bytes the sequence that `lead` starts has in valid UTF-8.
std::size_t sequence_length(unsigned char lead) {
  return lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
}

// The character that `sequence`, one whole sequence of valid UTF-8, encodes.
char32_t decode(std::string_view sequence) {
  auto lead = static_cast<unsigned char>(sequence[0]);
  char32_t value = lead < 0x80 ? lead : lead < 0xe0 ? lead & 0x1f : lead < 0xf0 ? lead & 0x0f : lead & 0x07;
  for (std::size_t k = 1; k < sequence.size(); ++k) {
    value = (value << 6) | (static_cast<unsigned char>(sequence[k]) & 0x3f);
  }
  return value;
}

}  // namespace

bool is_unicode_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f ||
         c == 0x3000;
}

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length;
    char32_t value;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xc2 && lead <= 0xdf) {
      length = 2;
      value = lead & 0x1f;
    } else if (lead >= 0xe0 && lead <= 0xef) {
      length = 3;
      value = lead & 0x0f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
      length = 4;
      value = lead & 0x07;
    } else {
      return false;
    }
    if (text.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      auto byte = static_cast<unsigned char>(text[i + k]);
      if (!is_continuation(byte)) return false;
      value = (value << 6) | (byte & 0x3f);
    }
    if ((length == 3 && value < 0x800) || (length == 4 && value < 0x10000) || value > 0x10ffff ||
        (value >= 0xd800 && value <= 0xdfff)) {
      return false;
    }
    i += length;
  }
  return true;
}

std::string to_utf8_lossy(std::string_view bytes) {
  static constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";
  std::string text;
  text.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      text += bytes[i++];
      continue;
    }
    // The sequence length and the range its second byte must fall in, which is narrower after
    // some leads to rule out overlong forms, surrogates and values past U+10FFFF.
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
      length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
      length = 3;
      if (lead == 0xe0) low = 0xa0;
      if (lead == 0xed) high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
      length = 4;
      if (lead == 0xf0) low = 0x90;
      if (lead == 0xf4) high = 0x8f;
    }
    std::size_t end = i + 1;
    if (length > 0 && end < bytes.size()) {
      auto second = static_cast<unsigned char>(bytes[end]);
      if (second >= low && second <= high) {
        ++end;
        while (end - i < length && end < bytes.size() &&
               is_continuation(static_cast<unsigned char>(bytes[end]))) {
          ++end;
        }
      }
    }
    if (end - i == length) {
      text.append(bytes.substr(i, length));
    } else {
      text.append(REPLACEMENT);
    }
    i = end;
  }
  return text;
}

std::string path_text(const std::filesystem::path& path) { return to_utf8_lossy(path.native()); }

std::string_view trim_end_unicode_whitespace(std::string_view text) {
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    while (start > 0 && is_continuation(static_cast<unsigned char>(text[start]))) --start;
    if (!is_unicode_whitespace(decode(text.substr(start)))) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  text = trim_end_unicode_whitespace(text);
  while (!text.empty()) {
    std::size_t length = sequence_length(static_cast<unsigned char>(text[0]));
    if (length > text.size()) break;
    if (!is_unicode_whitespace(decode(text.substr(0, length)))) break;
    text.remove_prefix(length);
  }
  return text;
}

std::string to_lower_unicode(std::string_view text) {
  // The process locale may be "C", whose tables know only ASCII; C.UTF-8 is built into glibc
  // and carries the full Unicode case mapping.
  static const locale_t utf8_locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  std::string valid = to_utf8_lossy(text);
  std::string lower;
  lower.reserve(valid.size());
  std::size_t i = 0;
  while (i < valid.size()) {
    std::size_t length = sequence_length(static_cast<unsigned char>(valid[i]));
    char32_t value = decode(std::string_view(valid).substr(i, length));
    i += length;
    if (value < 0x80) {
      if (value >= 'A' && value <= 'Z') value += 'a' - 'A';
    } else if (utf8_locale != locale_t{}) {
      value = static_cast<char32_t>(towlower_l(static_cast<wint_t>(value), utf8_locale));
    }
    if (value < 0x80) {
      lower.push_back(static_cast<char>(value));
      continue;
    }
    if (value < 0x800) {
      lower.push_back(static_cast<char>(0xc0 | (value >> 6)));
    } else if (value < 0x10000) {
      lower.push_back(static_cast<char>(0xe0 | (value >> 12)));
      lower.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3f)));
    } else {
      lower.push_back(static_cast<char>(0xf0 | (value >> 18)));
      lower.push_back(static_cast<char>(0x80 | ((value >> 12) & 0x3f)));
      lower.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3f)));
    }
    lower.push_back(static_cast<char>(0x80 | (value & 0x3f)));
  }
  return lower;
}

}  // namespace zalveth
