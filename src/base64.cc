/*
 * Turns bytes into base64 text three at a time: each group of 24 bits gives four characters, and a
 * final group of one or two bytes is padded with "=".
 */
#include "base64.h"

#include <cstdint>

namespace zalveth {

namespace {

constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out;
  // The division rounds up to whole groups: 4 bytes give 4 * ((4 + 2) / 3) = 8 characters.
  out.reserve(4 * ((bytes.size() + 2) / 3));
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Going through unsigned char keeps a byte such as 0xff from sign-extending over the rest of
    // the group.
    std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                          static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                          static_cast<unsigned char>(bytes[i + 2]);
    out += ALPHABET[group >> 18];
    out += ALPHABET[(group >> 12) & 63];
    out += ALPHABET[(group >> 6) & 63];
    out += ALPHABET[group & 63];
  }
  std::size_t left = bytes.size() - i;
  if (left == 0) return out;
  std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
  if (left == 2) group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
  out += ALPHABET[group >> 18];
  out += ALPHABET[(group >> 12) & 63];
  out += left == 2 ? ALPHABET[(group >> 6) & 63] : '=';
  out += '=';
  return out;
}

}  // namespace zalveth
