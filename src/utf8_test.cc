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

TEST(NextCodePoint, ReadsOneCharacterOrOneReplacement) {
  struct Case {
    std::string bytes;
    char32_t value;
    bool valid;
    std::size_t length;
  };
  const Case cases[] = {
      {"A", U'A', true, 1},
      {"\xC3\xA9x", 0xe9, true, 2},
      {"\xE2\x82\xAC", 0x20ac, true, 3},
      {"\xF0\x9F\x8E\xAE", 0x1f3ae, true, 4},
      {"\xF4\x8F\xBF\xBF", 0x10ffff, true, 4},
      {"\xEF\xBF\xBD", 0xfffd, true, 3},  // a written-out replacement is a character
      {"\xE2\x82", 0xfffd, false, 2},     // cut short at the end: one replacement
      {"\xE2\x82"
       "A",
       0xfffd, false, 2},  // cut short before another character
      {"\xF0\x9F\x8E", 0xfffd, false, 3},
      {"\xC0\xAF", 0xfffd, false, 1},  // overlong: not even started
      {"\xE0\x80\xAF", 0xfffd, false, 1},
      {"\xF0\x8F\xBF\xBF", 0xfffd, false, 1},
      {"\xED\xA0\x80", 0xfffd, false, 1},      // a surrogate
      {"\xF4\x90\x80\x80", 0xfffd, false, 1},  // past U+10FFFF
      {"\xF5\x80", 0xfffd, false, 1},
      {"\x80\x80", 0xfffd, false, 1},  // a lone continuation byte
  };
  for (const Case& c : cases) {
    std::size_t at = 0;
    CodePoint point = next_code_point(c.bytes, at);
    EXPECT_EQ(point.value, c.value) << c.bytes;
    EXPECT_EQ(point.valid, c.valid) << c.bytes;
    EXPECT_EQ(at, c.length) << c.bytes;
  }
}

TEST(AppendUtf8, EncodesEachLengthsBounds) {
  for (char32_t c : {0x0u, 0x7fu, 0x80u, 0x7ffu, 0x800u, 0xfffdu, 0xffffu, 0x10000u, 0x10ffffu}) {
    std::string bytes;
    append_utf8(bytes, c);
    std::size_t at = 0;
    CodePoint back = next_code_point(bytes, at);
    EXPECT_TRUE(back.valid) << static_cast<unsigned>(c);
    EXPECT_EQ(back.value, c);
    EXPECT_EQ(at, bytes.size());
  }
}

TEST(Utf8CharacterStart, BacksOverContinuationBytesOnly) {
  const std::string text = "a\xE2\x82\xAC\x80";
  const std::size_t starts[] = {0, 1, 1, 1, 1};
  for (std::size_t at = 0; at < text.size(); ++at)
    EXPECT_EQ(utf8_character_start(text, at), starts[at]) << at;
  EXPECT_EQ(utf8_character_start("\x80\x80", 1), 0u);
}

TEST(ToLowerUnicode, MapsBeyondAscii) {
  EXPECT_EQ(to_lower_unicode("1.8.9-RC1"), "1.8.9-rc1");
  EXPECT_EQ(to_lower_unicode("\xC3\x84\xCE\xA3\xD0\x90\xEF\xBC\xA1"), "\xC3\xA4\xCF\x83\xD0\xB0\xEF\xBD\x81");
  EXPECT_EQ(to_lower_unicode("\xE2\x84\xAA"), "k");  // the Kelvin sign lower-cases to ASCII
  EXPECT_EQ(to_lower_unicode("\xE6\x97\xA5\xFF"), "\xE6\x97\xA5\xEF\xBF\xBD");
}

}  // namespace
}  // namespace zalveth
