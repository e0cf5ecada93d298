#include "platform/fontconfig_fonts.h"

#include <gtest/gtest.h>

namespace zalveth::platform {
namespace {

// The machine's fonts come from the Debian packages scripts/setup installs.
TEST(FontFamilies, FindsAnInstalledFamilyByAnyOfItsNames) {
  std::optional<FontMatch> chinese = find_font_family("WenQuanYi Micro Hei");
  ASSERT_TRUE(chinese);
  EXPECT_EQ(chinese->file.filename(), "wqy-microhei.ttc");
  EXPECT_EQ(chinese->index, 0);
  // The Japanese font lists two family names, "IPAGothic" and its Japanese spelling.
  std::optional<FontMatch> japanese = find_font_family("IPAGothic");
  ASSERT_TRUE(japanese);
  EXPECT_EQ(japanese->file.extension(), ".ttf");
  EXPECT_EQ(find_font_family("IPAゴシック")->file, japanese->file);
}

TEST(FontFamilies, ASubstituteIsNoMatch) {
  EXPECT_FALSE(find_font_family("Noto Sans CJK JP Definitely Not Installed"));
  EXPECT_FALSE(find_font_family("wenquanyi micro hei"));  // a family is named exactly
}

}  // namespace
}  // namespace zalveth::platform
