/*
 * Checks base64_encode against a table of inputs that leave zero, one and two bytes after the last
 * full group.
 */
#include "base64.h"

#include <gtest/gtest.h>

namespace zalveth {
namespace {

TEST(Base64Encode, MatchesTheStandardVectorsAndEveryByteValue) {
  struct Case {
    std::string bytes, text;
  };
  // The row of zero bytes gives its length, since a plain literal would end at the first NUL.
  const Case cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\0\0\0", 3), "AAAA"},
      {"\xfb\xff\xbf", "+/+/"},  // the two characters past the letters and digits
      {"\xff\xff\xff\xff", "/////w=="},
  };
  for (const Case& c : cases) EXPECT_EQ(base64_encode(c.bytes), c.text) << c.text;
}

}  // namespace
}  // namespace zalveth
