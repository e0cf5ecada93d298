// SHA-1, for checking downloads against the digests that version manifests publish. Not for
// anything that needs collision resistance.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zalveth {

/// A running SHA-1: feed it bytes in pieces of any size, then take the digest once.
class Sha1 {
 public:
  Sha1();
  void update(const void* data, std::size_t size);
  void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
  /// The digest as 40 lower-case hexadecimal digits. Ends the computation.
  std::string hex_digest();

 private:
  void block(const std::uint8_t* data);

  std::array<std::uint32_t, 5> state_;
  std::array<std::uint8_t, 64> buffer_{};
  std::size_t buffered_ = 0;
  std::uint64_t length_ = 0;  // bytes fed so far
};

/// The SHA-1 of `bytes` in hexadecimal.
std::string sha1_hex(std::string_view bytes);

}  // namespace zalveth
