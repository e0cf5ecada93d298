/*
 * Pins the exact output of quoted in its three styles and of quoted_body, including where a long
 * body is cut.
 */
#include "error.h"

#include <gtest/gtest.h>

namespace zalveth {
namespace {

TEST(Quoted, EscapesInEachMessagesForm) {
  struct Case {
    std::string text;
    // Expected under DEBUG_QUOTES, DIAGNOSTIC_QUOTES and CODE_QUOTES, in that order.
    std::string debug, diagnostic, codes;
  };
  // U+00A0 lies just past the C1 range, so even the debug form keeps it. The ill-formed row splits
  // its literals because "\xC2A" would read the A as a third hex digit.
  const Case cases[] = {
      {"plain caf\xC3\xA9", "\"plain caf\xC3\xA9\"", "\"plain caf\xC3\xA9\"", "\"plain caf\xC3\xA9\""},
      {"a\"b\\c", R"("a\"b\\c")", R"("a\"b\\c")", R"("a\"b\\c")"},
      {"\t\n\r", R"("\t\n\r")", R"("\t\n\r")", R"("\u{9}\u{a}\u{d}")"},
      {std::string("g:a\0:1", 6), R"("g:a\0:1")", R"("g:a\u{0}:1")", R"("g:a\u{0}:1")"},
      {"\x1b[2J\x7f", R"("\u{1b}[2J\u{7f}")", R"("\u{1b}[2J\u{7f}")", R"("\u{1b}[2J\u{7f}")"},
      {"\xC2\x85\xC2\x9F\xC2\xA0", "\"\\u{85}\\u{9f}\xC2\xA0\"", "\"\xC2\x85\xC2\x9F\xC2\xA0\"",
       "\"\xC2\x85\xC2\x9F\xC2\xA0\""},
      {"\xC2"
       "A\xFF",
       "\"\xC2"
       "A\xFF\"",
       "\"\xC2"
       "A\xFF\"",
       "\"\xC2"
       "A\xFF\""},  // ill-formed bytes pass as they are
  };
  for (const Case& c : cases) {
    EXPECT_EQ(quoted(c.text, DEBUG_QUOTES), c.debug) << c.text;
    EXPECT_EQ(quoted(c.text, DIAGNOSTIC_QUOTES), c.diagnostic) << c.text;
    EXPECT_EQ(quoted(c.text, CODE_QUOTES), c.codes) << c.text;
  }
}

TEST(QuotedBody, CutsAtACharacterAndEscapesControls) {
  const std::string euro = "\xe2\x82\xac";  // three bytes
  struct Case {
    std::string body;
    std::string expected;
  };
  // The last two bodies are both 4098 bytes with the limit falling inside the euro sign: one is
  // cut back to 4095, leaving 3 bytes, the other to 4094, leaving 4.
  const Case cases[] = {
      {"line\nnext\ttab", "line\nnext\ttab"},
      {"\x1b[31m\r\x7f\xc2\x85\xc2\xa0", "\\u{1b}[31m\\u{d}\\u{7f}\\u{85}\xc2\xa0"},
      {std::string(4096, 'a'), std::string(4096, 'a')},
      {std::string(4095, 'a') + euro, std::string(4095, 'a') + "... (3 more bytes)"},
      {std::string(4094, 'a') + euro + "b", std::string(4094, 'a') + "... (4 more bytes)"},
  };
  for (const Case& c : cases) EXPECT_EQ(quoted_body(c.body), c.expected) << c.body.size();
}

}  // namespace
}  // namespace zalveth
