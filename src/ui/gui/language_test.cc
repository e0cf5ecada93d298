/*
 * Checks the language menu at two levels: `language_entries` with small catalogues made up here,
 * for order and labels, and the drawn row through a frame harness that clicks and reads back
 * texts, fills and clips. The active locale is state shared by all these window tests, so each
 * sets it before its first frame and "en" is put back at the end.
 */
#include "ui/gui/language.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "i18n/i18n.h"
#include "support/fake_desktop.h"
#include "support/frame_harness.h"
#include "ui/gui/pages.h"

namespace zalveth::ui::gui {
namespace {

using ::testing::ElementsAre;
using testing::FrameHarness;
using testing::TextRun;

class LanguageRow : public ::testing::Test {
 protected:
  void TearDown() override { i18n::set_active_locale("en"); }

  // The texts of the open menu, top to bottom.
  std::vector<std::string> menu() const {
    std::vector<std::string> out;
    // Layer 0 is the page itself; the open popup is drawn on a layer above it.
    for (const TextRun& run : harness.texts()) {
      if (run.layer > 0) out.push_back(run.text);
    }
    return out;
  }

  // Menu entries drawn with the selection mark behind them.
  std::vector<std::string> marked() const {
    // ImGui fills a selected entry with this colour only while the mouse is not over it; a hovered
    // entry takes another colour and would not be counted.
    const ImU32 mark = ImGui::GetColorU32(ImGuiCol_Header);
    std::vector<std::string> out;
    for (const TextRun& run : harness.texts()) {
      if (run.layer > 0 && harness.fill_behind(run) == mark) out.push_back(run.text);
    }
    return out;
  }

  std::shared_ptr<testing::FakeDesktop> desktop = std::make_shared<testing::FakeDesktop>();
  App app = ui::gui::App::initial(desktop);
  // Declared after `app`, which its callback uses, so that it is destroyed first.
  FrameHarness harness{[this] { app.update(); }};
};

TEST_F(LanguageRow, ListsTheCatalogueByCodeWithTheActiveOneMarked) {
  i18n::set_active_locale("ja");
  harness.frame();
  EXPECT_TRUE(harness.shows("言語:"));
  ASSERT_TRUE(harness.click("日本語"));
  // The order is that of the codes, not of the labels: sorted by its bytes, "Čeština" would come
  // after "Italiano".
  EXPECT_THAT(menu(), ElementsAre("Čeština", "Deutsch", "English", "François", "Italiano", "日本語",
                                  "Українська", "中文"));
  EXPECT_THAT(marked(), ElementsAre("日本語"));
}

TEST_F(LanguageRow, ALocaleOutsideTheCatalogueShowsTheFallbackNameAndNoMark) {
  // The label and the preview find German through the lookup's fallbacks, but the mark needs an
  // entry whose code equals "de-DE" exactly.
  i18n::set_active_locale("de-DE");
  harness.frame();
  EXPECT_TRUE(harness.shows("Sprache:"));
  ASSERT_TRUE(harness.click("Deutsch"));
  EXPECT_THAT(menu(), ::testing::SizeIs(8));
  EXPECT_THAT(marked(), ::testing::IsEmpty());
}

TEST(LanguageRowClick, SwitchesTheRestOfTheFrameAtOnceAndTheRowFromTheNextFrame) {
  i18n::set_active_locale("en");
  App app = ui::gui::App::initial(std::make_shared<testing::FakeDesktop>());
  // A label after the row stands for the form, which the row precedes.
  FrameHarness row([&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(600, 400));
    ImGui::Begin("page");
    draw_language_row(app);
    // The row puts the cursor back where it began, so without this step the text would start on
    // the row's own line.
    ImGui::NewLine();
    ImGui::TextUnformatted(i18n::translate("gui.ui.environment").c_str());
    ImGui::End();
  });
  row.frame();
  ASSERT_TRUE(row.click("English"));
  std::optional<TextRun> german = row.find_one("Deutsch");
  ASSERT_TRUE(german);
  row.move_to(german->centre());
  row.mouse_down();
  // A menu entry reacts when the button is released, so the checks below see the frame in which
  // the locale changed.
  row.mouse_up();
  EXPECT_EQ(*i18n::active_locale(), "de");
  EXPECT_TRUE(row.shows("English"));  // the row itself still shows the locale it began with
  EXPECT_TRUE(row.shows(*i18n::try_translate("de", "gui.ui.environment")));
  row.frame();
  EXPECT_TRUE(row.shows("Deutsch"));
  EXPECT_TRUE(row.shows("Sprache:"));
  EXPECT_FALSE(row.shows("English"));  // the popup closed with the click
  i18n::set_active_locale("en");
}

TEST_F(LanguageRow, TheMenuIsAtMost130PointsHighAndScrolls) {
  i18n::set_active_locale("en");
  harness.frame();
  ASSERT_TRUE(harness.click("English"));
  std::vector<TextRun> entries;
  for (const TextRun& run : harness.texts()) {
    if (run.layer > 0) entries.push_back(run);
  }
  ASSERT_FALSE(entries.empty());
  // Eight entries do not fit in 130 points: the last one is cut by the popup's edge.
  EXPECT_TRUE(entries.back().clipped);
  // From the top of the first entry to the lower edge of the clip: 130 points at a zoom of 1.5 are
  // 195 pixels.
  EXPECT_LE(entries.back().clip.w - entries.front().min.y, 130 * 1.5f);
  for (const TextRun& run : harness.texts()) EXPECT_FALSE(run.layer == 0 && run.clipped) << run.text;
}

TEST(LanguageEntries, ALocaleWithoutANameOfItsOwnIsListedByItsCode) {
  // "zz" has no name: the lookup falls back to English, which would pass it off as English.
  const std::map<std::string, std::string, std::less<>> names = {
      {"ab", "Abc"}, {"de", "Deutsch"}, {"en", "English"}};
  LanguageNameLookup lookup = [&](std::string_view code) -> std::optional<std::string_view> {
    auto found = names.find(code);
    // Both branches are strings inside `names`, so the returned view stays valid while the map
    // lives.
    return found != names.end() ? found->second : names.find("en")->second;
  };
  const std::vector<std::string> locales = {"zz", "en", "de", "ab", "B"};
  std::vector<std::pair<std::string, std::string>> entries;
  for (const LanguageEntry& entry : language_entries(locales, lookup))
    entries.emplace_back(entry.code, entry.label);
  // "B" sorts first because capitals have smaller byte values, and like "zz" it gets the English
  // name from the lookup, hence its code as label.
  EXPECT_THAT(entries, ElementsAre(std::pair{"B", "B"}, std::pair{"ab", "Abc"}, std::pair{"de", "Deutsch"},
                                   std::pair{"en", "English"}, std::pair{"zz", "zz"}));
}

TEST(LanguageEntries, WithoutAnyNameTheKeyTextStandsForEnglish) {
  LanguageNameLookup nothing = [](std::string_view) -> std::optional<std::string_view> {
    return std::nullopt;
  };
  const std::vector<std::string> locales = {"en", "fr"};
  std::vector<LanguageEntry> entries = language_entries(locales, nothing);
  ASSERT_EQ(entries.size(), 2u);
  // Both names become the key text and so compare equal; only "en" is exempt from being replaced
  // by its code.
  EXPECT_EQ(entries[0].label, "language_name");
  EXPECT_EQ(entries[1].label, "fr");
}

}  // namespace
}  // namespace zalveth::ui::gui
