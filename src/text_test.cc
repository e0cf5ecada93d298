/*
 * Checks the text helpers mostly through tables of inputs and expected results, with the input
 * printed when a row fails. The rows concentrate on edges: overlapping matches, empty texts,
 * number limits and bytes outside ASCII.
 */
#include "text.h"

#include <gtest/gtest.h>

namespace zalveth {
namespace {

TEST(ReplaceAll, ReplacesLeftToRightWithoutSearchingWhatItPutIn) {
  struct Case {
    std::string_view text, from, to, replaced;
  };
  const Case cases[] = {
      {"net.fabricmc:intermediary", "net.fabricmc:", "net.zalvethmc:", "net.zalvethmc:intermediary"},
      {"a:b:c", ":", ".", "a.b.c"},
      {"aaa", "aa", "b", "ba"},                  // overlapping occurrences count once, from the left
      {"${x}", "${x}", "${x}${x}", "${x}${x}"},  // the text put in is not replaced again
      {"abc", "", "-", "abc"},                   // nothing to look for
      {"", "a", "b", ""},
      {"\n\r\n\r\n", "\n\r\n", "\n", "\n\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(replace_all(c.text, c.from, c.to), c.replaced) << c.text;
}

TEST(ParseU32, TakesPlainDecimalDigitsOnly) {
  struct Case {
    std::string_view text;
    std::optional<std::uint32_t> value;
  };
  // 4294967295 is the largest 32-bit value, so the next number up is refused; "010" is read as
  // decimal 10, not as octal.
  const Case cases[] = {
      {"0", 0u},
      {"010", 10u},
      {"4294967295", 4294967295u},
      {"4294967296", std::nullopt},
      {"", std::nullopt},
      {"+5", std::nullopt},
      {"-0", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"0x10", std::nullopt},
      {"1e3", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_u32(c.text), c.value) << c.text;
}

TEST(ParseDecimal, NamesWhyATextIsNoNumber) {
  EXPECT_EQ(parse_decimal<std::size_t>("").error(), NumberError::Empty);
  EXPECT_EQ(parse_decimal<std::size_t>("99999999999999999999").error(), NumberError::TooLarge);
  // The digits are read to their end and found out of range before the trailing "x" is considered,
  // so the size is the reason given.
  EXPECT_EQ(parse_decimal<std::size_t>("99999999999999999999x").error(), NumberError::TooLarge);
  // Here the digits give 12, and the reading stops before the end of the text.
  EXPECT_EQ(parse_decimal<std::size_t>("12x").error(), NumberError::InvalidDigit);
  EXPECT_EQ(parse_decimal<std::size_t>("-1").error(), NumberError::InvalidDigit);
}

TEST(AsciiText, LowerCasesAndTrimsAsciiOnly) {
  EXPECT_EQ(ascii_lower("WARN"), "warn");
  EXPECT_EQ(ascii_lower("Adwaita-Dark:\xC3\x84Z"), "adwaita-dark:\xC3\x84z");  // other bytes stay
  EXPECT_EQ(trim_ascii_whitespace(" \t\f\r\n1.20.1\r\n"), "1.20.1");
  // The UTF-8 bytes of U+00A0 are no ASCII white space, so both ends stay.
  EXPECT_EQ(trim_ascii_whitespace("\v1\xC2\xA0"), "\v1\xC2\xA0");  // neither VT nor U+00A0
  EXPECT_EQ(trim_ascii_whitespace(" \t "), "");
}

TEST(JsonStringLiteral, EscapesWhatWouldEndOrBreakTheString) {
  const struct {
    // Owns its text, since one row is built from a temporary string; that row passes its length,
    // 4, to keep the NUL byte inside it.
    std::string text;
    std::string literal;
  } cases[] = {
      {"1.20.1", R"("1.20.1")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {std::string("a\0b\n", 4), R"("a\u0000b\n")"},
      {"\xC3\x84 \xFF", "\"\xC3\x84 \xEF\xBF\xBD\""},  // ill-formed UTF-8 becomes U+FFFD
      {"", R"("")"},
  };
  for (const auto& c : cases) EXPECT_EQ(json_string_literal(c.text), c.literal) << c.text;
}

}  // namespace
}  // namespace zalveth
