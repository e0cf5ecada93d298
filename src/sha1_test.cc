/*
 * Compares digests with known values and checks that cutting the input into pieces does not change
 * the result.
 */
#include "sha1.h"

#include <gtest/gtest.h>

#include <string>

namespace zalveth {
namespace {

TEST(Sha1, KnownDigests) {
  EXPECT_EQ(sha1_hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(sha1_hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  // 56 bytes: the length no longer fits the first padded block.
  EXPECT_EQ(sha1_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
  // 1000000 is 15625 * 64, so the data ends on a block boundary and the padding takes a block of
  // its own.
  EXPECT_EQ(sha1_hex(std::string(1000000, 'a')), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

TEST(Sha1, PiecesOfAnySizeGiveTheSameDigest) {
  std::string text;
  for (int i = 0; i < 1000; ++i) text += static_cast<char>(i * 7);
  const std::string whole = sha1_hex(text);
  // Sizes around the 64-byte block reach the buffer's partly filled, exactly full and overflowing
  // cases.
  for (std::size_t piece : {1u, 3u, 63u, 64u, 65u, 999u}) {
    Sha1 sha1;
    for (std::size_t at = 0; at < text.size(); at += piece)
      sha1.update(std::string_view(text).substr(at, piece));
    EXPECT_EQ(sha1.hex_digest(), whole) << piece;
  }
}

}  // namespace
}  // namespace zalveth
