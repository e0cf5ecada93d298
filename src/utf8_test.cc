#include "utf8.h"

#include <gtest/gtest.h>

namespace zalveth {
namespace {

TEST(ToUtf8Lossy, ReplacesEachIllFormedSequenceOnce) {
  const std::string R = "\xEF\xBF\xBD";
  struct Case {
    std::string bytes, text;
  };
  const Case cases[] = {
      {"plain/caf\xC3\xA9/\xF0\x9F\x8E\xAE", "plain/caf\xC3\xA9/\xF0\x9F\x8E\xAE"},
      {"a\xFF"
       "b",
       "a" + R + "b"},
      {"\xE2\x82", R},  // a character cut short is one replacement
      {"\xE2\x82"
       "a",
       R + "a"},
      {"\xC0\xAF", R + R},                  // overlong forms are not even started
      {"\xED\xA0\x80", R + R + R},          // nor are surrogates
      {"\xF4\x90\x80\x80", R + R + R + R},  // nor values past U+10FFFF
      {"\x80\x80", R + R},
  };
  for (const Case& c : cases) EXPECT_EQ(to_utf8_lossy(c.bytes), c.text);
}

TEST(ToLowerUnicode, MapsBeyondAscii) {
  EXPECT_EQ(to_lower_unicode("1.8.9-RC1"), "1.8.9-rc1");
  EXPECT_EQ(to_lower_unicode("\xC3\x84\xCE\xA3\xD0\x90\xEF\xBC\xA1"), "\xC3\xA4\xCF\x83\xD0\xB0\xEF\xBD\x81");
  EXPECT_EQ(to_lower_unicode("\xE2\x84\xAA"), "k");  // the Kelvin sign lower-cases to ASCII
  EXPECT_EQ(to_lower_unicode("\xE6\x97\xA5\xFF"), "\xE6\x97\xA5\xEF\xBF\xBD");
}

}  // namespace
}  // namespace zalveth
