/*
 * Decodes UTF-8 by hand, without help from a locale or a library. is_valid_utf8 builds the code
 * point of a sequence and then judges it, while to_utf8_lossy steps through arbitrary bytes using
 * the signed lengths from sequence_length. trim_end_unicode_whitespace works backwards from the
 * end and checks nothing, so its input must be valid already. The functions keep no state between
 * calls.
 */
#include "actions/utf8.h"

#include <cstddef>
#include <cstdint>

namespace zalveth::actions {

namespace {

// The characters with the Unicode White_Space property.
bool is_unicode_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f ||
         c == 0x3000;
}

bool is_continuation(unsigned char byte) { return (byte & 0xc0) == 0x80; }

}  // namespace

// An empty text is valid. The leads 0xc0 and 0xc1 are left out below because they could only start
// overlong forms.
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
    // The lead byte alone cannot rule these out: E0 80 80 decodes to 0 (overlong), ED A0 80 to
    // 0xd800 (surrogate) and F4 90 80 80 to 0x110000 (too large).
    if ((length == 3 && value < 0x800) || (length == 4 && value < 0x10000) || value > 0x10ffff ||
        (value >= 0xd800 && value <= 0xdfff)) {
      return false;
    }
    i += length;
  }
  return true;
}

std::string_view trim_end_unicode_whitespace(std::string_view text) {
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    while (start > 0 && is_continuation(static_cast<unsigned char>(text[start]))) --start;
    auto lead = static_cast<unsigned char>(text[start]);
    // The masks keep the payload bits of the lead. For E3 80 80 that is 3, and two shifts by 6
    // make it 0x3000, which is trimmed.
    char32_t value = lead < 0x80 ? lead : lead < 0xe0 ? lead & 0x1f : lead < 0xf0 ? lead & 0x0f : lead & 0x07;
    for (std::size_t k = start + 1; k < text.size(); ++k) {
      value = (value << 6) | (static_cast<unsigned char>(text[k]) & 0x3f);
    }
    if (!is_unicode_whitespace(value)) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

namespace {

// The length of the well-formed sequence at the start of `bytes`, or the negated length of its
// maximal ill-formed subpart (at least 1).
long sequence_length(std::string_view bytes) {
  auto lead = static_cast<unsigned char>(bytes[0]);
  if (lead < 0x80) return 1;
  std::size_t length;
  // The bounds apply to the second byte, where overlong forms, surrogates and values past U+10FFFF
  // show themselves; later bytes get the full range back.
  unsigned char low = 0x80;
  unsigned char high = 0xbf;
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
  } else {
    return -1;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if (k >= bytes.size()) return -static_cast<long>(k);
    auto byte = static_cast<unsigned char>(bytes[k]);
    // For E2 82 41 this returns -2: the first two bytes become one U+FFFD and the 41 is read again
    // as "A".
    if (byte < low || byte > high) return -static_cast<long>(k);
    low = 0x80;
    high = 0xbf;
  }
  return static_cast<long>(length);
}

}  // namespace

std::string to_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    long length = sequence_length(bytes);
    if (length > 0) {
      out.append(bytes.substr(0, static_cast<std::size_t>(length)));
    } else {
      out.append("\xEF\xBF\xBD");
      // The length is at least 1 by now, so the loop moves on even over bad input.
      length = -length;
    }
    bytes.remove_prefix(static_cast<std::size_t>(length));
  }
  return out;
}

std::string path_to_text(const std::filesystem::path& path) { return to_utf8_lossy(path.native()); }

}  // namespace zalveth::actions
