/*
 * Hashes a stream in 64-byte blocks. `update` first fills a partly used buffer, then hashes whole
 * blocks straight from the caller's memory and keeps the rest, so `buffered_` is below 64 between
 * calls. `hex_digest` feeds its padding through `update` too and so alters the state it prints.
 */
#include "sha1.h"

#include <algorithm>
#include <cstring>

namespace zalveth {

namespace {

std::uint32_t rotate_left(std::uint32_t value, int bits) { return (value << bits) | (value >> (32 - bits)); }

}  // namespace

Sha1::Sha1() : state_{0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u} {}

void Sha1::block(const std::uint8_t* data) {
  std::uint32_t w[80];
  for (int i = 0; i < 16; ++i) {
    // Shifts build the big-endian word whatever the byte order of the machine.
    w[i] = (std::uint32_t(data[4 * i]) << 24) | (std::uint32_t(data[4 * i + 1]) << 16) |
           (std::uint32_t(data[4 * i + 2]) << 8) | std::uint32_t(data[4 * i + 3]);
  }
  for (int i = 16; i < 80; ++i) w[i] = rotate_left(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3], e = state_[4];
  for (int i = 0; i < 80; ++i) {
    std::uint32_t f, k;
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999u;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1u;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDCu;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6u;
    }
    std::uint32_t next = rotate_left(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = rotate_left(b, 30);
    b = a;
    a = next;
  }
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
  state_[4] += e;
}

void Sha1::update(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  length_ += size;
  if (buffered_ > 0) {
    std::size_t take = std::min(size, buffer_.size() - buffered_);
    std::memcpy(buffer_.data() + buffered_, bytes, take);
    buffered_ += take;
    bytes += take;
    size -= take;
    // The piece is used up; going on would reset `buffered_` to 0 and lose it.
    if (buffered_ < buffer_.size()) return;
    block(buffer_.data());
    buffered_ = 0;
  }
  for (; size >= 64; bytes += 64, size -= 64) block(bytes);
  std::memcpy(buffer_.data(), bytes, size);
  buffered_ = size;
}

std::string Sha1::hex_digest() {
  // Taken before the padding goes through `update`, which adds to `length_`.
  std::uint64_t bits = length_ * 8;
  std::uint8_t padding[72] = {0x80};
  // Leaves 8 bytes for the length at the end of a block. With 3 bytes buffered, `pad` is 53 and 3
  // + 53 + 8 = 64; with 56 buffered, it is 64 and 56 + 64 + 8 = 128, which uses all 72 bytes of
  // `padding`.
  std::size_t pad = (buffered_ < 56 ? 56 : 120) - buffered_;
  for (int i = 0; i < 8; ++i) padding[pad + i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
  update(padding, pad + 8);
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string hex;
  for (std::uint32_t word : state_) {
    for (int shift = 28; shift >= 0; shift -= 4) hex += DIGITS[(word >> shift) & 0xF];
  }
  return hex;
}

std::string sha1_hex(std::string_view bytes) {
  Sha1 sha1;
  sha1.update(bytes);
  return sha1.hex_digest();
}

}  // namespace zalveth
