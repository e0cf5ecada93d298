#include "error.h"

#include <gtest/gtest.h>

namespace zalveth {
namespace {

TEST(QuotedBody, CutsAtACharacterAndEscapesControls) {
  const std::string euro = "\xe2\x82\xac";  // three bytes
  struct Case {
    std::string body;
    std::string expected;
  };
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
