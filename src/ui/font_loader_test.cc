/*
 * Checks font loading in three layers: decoding the built-in list of family names, choosing one
 * readable file per locale, and building the ImGui atlas from the chosen files. The choosing tests
 * work on small text files in a temporary directory, while the atlas tests need real font files at
 * the paths below. Both kinds register families on a FakeDesktop first and then call the loader
 * with it. The atlas tests query glyphs only after loading, because the first query builds the
 * atlas.
 */
#include "ui/font_loader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include "assets.h"
#include "i18n/i18n.h"
#include "support/fake_desktop.h"
#include "support/log_capture.h"
#include "support/process.h"
#include "ui/gui/fonts.h"

namespace zalveth::ui::font_loader {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

// Font files of the Debian packages scripts/setup installs.
const std::filesystem::path DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const std::filesystem::path DEJAVU_MONO = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
const std::filesystem::path WQY = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
const std::filesystem::path IPA = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";

TEST(FontList, TheBuiltInListDecodesToItsLinuxMember) {
  // Pins the embedded document byte for byte in length, so an edit to the list has to be made here
  // as well.
  EXPECT_EQ(assets::FONT_LIST_JSON.size(), 1051u);
  Result<SystemFontList> list = decode_font_list(assets::FONT_LIST_JSON);
  ASSERT_TRUE(list) << list.error().message();
  // The fonts sit in a std::map, so the locales come in key order, "ja" before "zh-CN". The names
  // inside a locale keep the document's order, which is the order they are tried in.
  EXPECT_THAT(
      list->fonts,
      ElementsAre(Pair("ja", ElementsAre("Noto Sans CJK JP", "Noto Sans CJK SC", "Noto Sans CJK TC",
                                         "Noto Sans JP", "IPAGothic", "IPA Gothic", "VL Gothic")),
                  Pair("zh-CN", ElementsAre("Noto Sans CJK SC", "WenQuanYi Micro Hei", "WenQuanYi Zen Hei",
                                            "AR PL UMing CN", "AR PL UKai CN"))));
}

TEST(FontList, TheLinuxMemberIsRequiredOnce) {
  struct Case {
    std::string json;
    std::string error;  // empty: decodes
  };
  // The columns point at where decoding gives up. In the second document the outer closing brace
  // is character 28, the first point at which the member is known to be absent. In the third,
  // character 21 is the closing quote of the repeated key.
  const Case cases[] = {
      {R"({"macos": {"ja": ["a.ttc"]}, "linux": {}})", ""},
      {R"({"macos": {"ja": ["a.ttc"]}})", "missing field `linux` at line 1 column 28"},
      {R"({"linux": {}, "linux": {}})", "duplicate field `linux` at line 1 column 21"},
      {R"({"linux": {"ja": "IPAGothic"}})", "the \"linux\" font list is not a map of lists of names"},
  };
  for (const Case& c : cases) {
    Result<SystemFontList> list = decode_font_list(c.json);
    if (c.error.empty()) {
      EXPECT_TRUE(list) << c.json;
    } else {
      // Has to stop the test here, since error() may only be read when the result holds no value.
      ASSERT_FALSE(list) << c.json;
      EXPECT_EQ(list.error().message(), c.error);
    }
  }
}

class SystemFonts : public ::testing::Test {
 protected:
  SystemFonts() {
    // A family the desktop knows whose file cannot be read is passed over like a missing one.
    desktop.add_font("Gone CJK", {dir.path() / "gone.ttf", 0});
    desktop.add_font("Empty CJK", {dir.path() / "empty.ttf", 0});
    // This file exists but holds no bytes, and the first test below expects it to be passed over
    // too.
    testing::write_file(dir.path() / "empty.ttf", "");
    testing::write_file(dir.path() / "one.ttc", "first collection");
    testing::write_file(dir.path() / "two.ttf", "second font");
    // Face index 2 differs from the default 0, so a lost index would show. The contents are plain
    // text, which is enough because choosing a file does not parse it.
    desktop.add_font("One", {dir.path() / "one.ttc", 2});
    desktop.add_font("Two", {dir.path() / "two.ttf", 0});
  }

  testing::TempDir dir;
  testing::FakeDesktop desktop;
};

// The order of the locale's list decides, not the order of registration. For "ja", "Missing" is
// unknown, "Gone CJK" has no file, and "Two" wins although "One" was registered earlier. For
// "zh-CN" the empty file is skipped and "One" wins.
TEST_F(SystemFonts, EachLocaleTakesItsFirstReadableFamily) {
  SystemFontList list{
      {{"ja", {"Missing", "Gone CJK", "Two", "One"}}, {"zh-CN", {"Empty CJK", "One", "Two"}}}};
  std::map<std::string, FoundFont> found = find_system_fonts(list, desktop);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found.at("ja").path, dir.path() / "two.ttf");
  EXPECT_EQ(found.at("ja").data->bytes(), "second font");
  EXPECT_EQ(found.at("zh-CN").path, dir.path() / "one.ttc");
  EXPECT_EQ(found.at("zh-CN").index, 2);
  EXPECT_EQ(found.at("zh-CN").data->bytes(), "first collection");
}

TEST_F(SystemFonts, OneFileServesBothLocalesAndALocaleWithoutAFileGetsNone) {
  SystemFontList list{{{"ja", {"One"}}, {"zh-CN", {"Missing", "One"}}, {"ko", {"Missing", "Gone CJK"}}}};
  std::map<std::string, FoundFont> found = find_system_fonts(list, desktop);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found.at("ja").path, found.at("zh-CN").path);
  // Comparing shared pointers compares identity, so two separate reads of equal bytes would fail
  // here.
  EXPECT_EQ(found.at("ja").data, found.at("zh-CN").data);  // read once
  EXPECT_FALSE(found.contains("ko"));
}

// A fresh ImGui context whose atlas the loader fills.
class WindowFonts : public ::testing::Test {
 protected:
  // ImGui makes a new context current only when there is none yet, so the previous test's context
  // must be gone by now. The destructor sees to that.
  WindowFonts() : context(ImGui::CreateContext()) {}
  ~WindowFonts() override {
    ImGui::DestroyContext(context);
    // The active locale is shared by the whole process and would otherwise carry over into later
    // tests.
    i18n::set_active_locale("en");
  }

  // Builds the atlas; true when each of the window's fonts has a glyph of its own for `c`.
  bool every_font_draws(ImWchar c) {
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    // Builds the atlas if that has not been done yet. The glyph lookup below needs the built
    // tables; the pixels themselves are not used.
    atlas.GetTexDataAsAlpha8(&pixels, &width, &height);
    for (ImFont* font : atlas.Fonts) {
      // The plain FindGlyph would return the fallback glyph for a missing character, and the check
      // could not fail.
      if (font->FindGlyphNoFallback(c) == nullptr) return false;
    }
    return true;
  }

  ImGuiContext* context;
  testing::FakeDesktop desktop;
};

TEST_F(WindowFonts, BuildsBodyHeadingAndMonospaceWithTheSystemFontsMergedIn) {
  desktop.add_font("DejaVu Sans", {DEJAVU, 0});
  desktop.add_font("DejaVu Sans Mono", {DEJAVU_MONO, 0});
  desktop.add_font("WenQuanYi Micro Hei", {WQY, 0});
  desktop.add_font("IPAGothic", {IPA, 0});
  testing::LogCapture log({"zalveth_installer::ui::font_loader"});
  load_system_font(desktop);

  ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  // Merged fonts add their glyphs to an existing ImFont, so the system fonts do not raise the
  // count above three.
  ASSERT_EQ(atlas.Fonts.Size, 3);
  EXPECT_TRUE(every_font_draws(u'A'));
  // The sizes are in pixels at the zoom of 1.5: 13 points give 19.5, 20 give 30 and 10 give 15.
  EXPECT_FLOAT_EQ(gui::window_font(gui::WindowFont::Body)->FontSize, 19.5f);  // 1.5 times the points
  EXPECT_FLOAT_EQ(gui::heading_font()->FontSize, 30.0f);
  EXPECT_FLOAT_EQ(gui::monospace_font()->FontSize, 15.0f);
  EXPECT_TRUE(every_font_draws(u'Č'));    // Čeština, from the window's own font
  EXPECT_TRUE(every_font_draws(u'ї'));    // Українська
  EXPECT_TRUE(every_font_draws(u'語'));   // 日本語, from a system font
  EXPECT_TRUE(every_font_draws(u'中'));   // 中文
  EXPECT_TRUE(every_font_draws(u'ド'));   // katakana of the Japanese texts
  // A false result proves only that at least one of the three fonts lacks the character.
  EXPECT_FALSE(every_font_draws(u'鬱'));  // in the fonts, but in no text of the catalogue
  EXPECT_EQ(log.texts(), std::vector<std::string>{});
}

// DejaVu Sans is known to the desktop but is not a family of the built-in list, so it does not
// count as a system font found.
TEST_F(WindowFonts, NoSystemFontIsOneWarningAndTheWindowKeepsItsOwnFonts) {
  desktop.add_font("DejaVu Sans", {DEJAVU, 0});
  testing::LogCapture log({"zalveth_installer::ui::font_loader"});
  load_system_font(desktop);

  EXPECT_EQ(log.texts(spdlog::level::warn),
            std::vector<std::string>{"No system font found, some languages may not display properly."});
  ASSERT_EQ(ImGui::GetIO().Fonts->Fonts.Size, 3);
  EXPECT_TRUE(every_font_draws(u'A'));
  EXPECT_FALSE(every_font_draws(u'語'));
}

}  // namespace
}  // namespace zalveth::ui::font_loader
