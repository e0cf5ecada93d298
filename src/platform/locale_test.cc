/*
 * Runs the locale rule on literal values through locale_from, so that neither the environment of
 * the test machine nor its order of variables matters.
 */
#include "platform/locale.h"

#include <gtest/gtest.h>

namespace zalveth::platform {
namespace {

TEST(OsLocale, FirstSetVariableCutAtItsCodesetOrModifier) {
  struct Case {
    const char* lc_all;
    const char* lc_messages;
    const char* lang;
    std::optional<std::string> expected;
  };
  // Columns are LC_ALL, LC_MESSAGES, LANG and the expected locale; a null pointer stands for a
  // variable that is not set.
  const Case cases[] = {
      {nullptr, nullptr, "de_DE.UTF-8", "de_DE"},
      {nullptr, "ja_JP.UTF-8", "de_DE.UTF-8", "ja_JP"},
      {"fr_FR@euro", "ja_JP", "de_DE", "fr_FR"},
      {"", "", "zh_CN.GB18030", "zh_CN"},  // empty counts as not set
      {"sr_RS.UTF-8@latin", nullptr, nullptr, "sr_RS"},
      {"C.UTF-8", nullptr, "de_DE", std::nullopt},  // the first set one decides, even "C"
      {nullptr, "POSIX", nullptr, std::nullopt},
      {nullptr, nullptr, "C", std::nullopt},
      {nullptr, nullptr, ".UTF-8", std::nullopt},
      {nullptr, nullptr, nullptr, std::nullopt},
  };
  for (const Case& c : cases) {
    // A null pointer must not be streamed as a C string, so unset values print as "-".
    EXPECT_EQ(locale_from(c.lc_all, c.lc_messages, c.lang), c.expected)
        << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_messages ? c.lc_messages : "-") << " "
        << (c.lang ? c.lang : "-");
  }
}

}  // namespace
}  // namespace zalveth::platform
