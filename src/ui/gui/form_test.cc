// Frame tests of the installation form: every step clicks or types into the widgets as drawn.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "i18n/i18n.h"
#include "support/fake_desktop.h"
#include "support/frame_harness.h"
#include "ui/gui/app.h"

namespace zalveth::ui::gui {
namespace {

using net::manifest::MinecraftVersion;
using net::meta::LoaderType;
using net::meta::LoaderVersion;
using ::testing::ElementsAre;
using testing::FrameHarness;

MinecraftVersion game(std::string id, std::string type = "release") {
  return {.id = std::move(id), .type = std::move(type), .url = "", .release_time = {}, .details = ""};
}

LoaderVersion loader(std::string version) {
  // A hyphen marks a beta: "0.15.0-beta.1" becomes unstable, "0.14.22" stable. This must be worked
  // out before the return statement moves `version` away.
  const bool stable = version.find('-') == std::string::npos;
  return {.version = std::move(version), .stable = stable, .maven = "", .separator = ".", .build = 1};
}

// An app with three game versions and two loader lists, drawn by a harness that runs the app's
// update for each frame. Tests act on the texts on screen and then look at the app's fields or at
// what was drawn. Both lists start with a beta, so that "first entry" and "first stable entry"
// give different answers.
class Form : public ::testing::Test {
 protected:
  Form() {
    app.client_dir = "/home/ada/.minecraft";
    app.mmc_dir = "/home/ada";
    app.server_dir = "/home/ada/server";
    app.minecraft_versions = {game("1.20.1"), game("1.2.5"), game("b1.7.3")};
    // 1.2.5 has client mappings only, b1.7.3 server mappings only.
    app.intermediary_names = {"1.20.1", "1.2.5-client", "b1.7.3-server"};
    app.loader_versions[LoaderType::Fabric] = {loader("0.15.0-beta.1"), loader("0.14.22"), loader("0.14.21")};
    app.loader_versions[LoaderType::Quilt] = {loader("0.20.0-beta.2"), loader("0.19.2"), loader("0.19.1")};
    app.selected_loader_version = "0.15.0-beta.1";
    // The lists were filled in directly, and the form refilters on a mode change rather than on
    // each frame, so the first filtering has to be asked for here.
    app.filter_minecraft_versions();
    harness.frame();
  }
  // The active locale outlives the fixture. Tests that switch it would otherwise leave the next
  // one searching for English texts on a page in another language.
  ~Form() override { i18n::set_active_locale("en"); }

  // Clicks into a text box by the text it shows and replaces all of it.
  void retype(std::string_view shown, std::string_view text) {
    // A failed assertion here leaves this helper only; the calling test carries on.
    ASSERT_TRUE(harness.click(shown));
    // Selects the old text, so that what is typed next replaces it rather than being inserted into
    // it.
    harness.press(ImGuiKey_A, true);
    harness.type(text);
    harness.frame();
  }

  // Clicks a combo box by the text it shows; its list appears one frame after it opened.
  void open(std::string_view shown) {
    harness.click(shown);
    harness.frame();
  }

  // Picks `entry` from the combo box showing `shown`; the box shows it from the next frame.
  void choose(std::string_view shown, std::string_view entry) {
    open(shown);
    harness.click(entry);
    harness.frame();
  }

  // Order matters for these three members: the app is built from the desktop, and the harness's
  // callback uses the app. Destruction runs the other way, so the harness goes first.
  std::shared_ptr<testing::FakeDesktop> desktop = std::make_shared<testing::FakeDesktop>();
  App app = ui::gui::App::initial(desktop);
  FrameHarness harness{[this] { app.update(); }};
};

TEST_F(Form, ModeButtonsRefilterOnlyOnAChange) {
  // The form starts in client mode, where b1.7.3 drops out for want of client mappings. Server
  // mode below drops 1.2.5 instead, while 1.20.1, whose name has no suffix, stays in both.
  EXPECT_THAT(app.displayed_versions, ElementsAre("1.20.1", "1.2.5"));
  harness.click("Server");
  EXPECT_EQ(app.mode, InstallMode::Server);
  EXPECT_THAT(app.displayed_versions, ElementsAre("1.20.1", "b1.7.3"));

  // A click on the button already chosen leaves the list alone (a marker shows no refilter ran).
  app.displayed_versions = {"marker"};
  harness.click("Server");
  EXPECT_THAT(app.displayed_versions, ElementsAre("marker"));

  harness.click("MultiMC/PrismLauncher");
  EXPECT_EQ(app.mode, InstallMode::Mmc);
  EXPECT_THAT(app.displayed_versions, ElementsAre("1.20.1", "1.2.5"));
}

TEST_F(Form, EachModeKeepsItsOwnDirectory) {
  retype("/home/ada/.minecraft", "/games/client");
  harness.click("Server");
  // The mode buttons are drawn above the location row, so the box already reads the new mode's
  // directory in the frame that sees the click.
  EXPECT_TRUE(harness.shows("/home/ada/server"));
  retype("/home/ada/server", "/srv/game");
  harness.click("MultiMC/PrismLauncher");
  EXPECT_TRUE(harness.shows("/home/ada"));
  harness.click("Client (Official Launcher)");
  EXPECT_TRUE(harness.shows("/games/client"));
  EXPECT_EQ(app.client_dir, "/games/client");
  EXPECT_EQ(app.server_dir, "/srv/game");
  EXPECT_EQ(app.mmc_dir, "/home/ada");
}

TEST_F(Form, LoaderVersionFollowsTypeAndBetas) {
  // The service's first entry was preselected although it is a beta; it stays while betas hide.
  harness.frames(2);
  EXPECT_EQ(app.selected_loader_version, "0.15.0-beta.1");
  EXPECT_TRUE(harness.shows("0.15.0-beta.1"));

  choose("Fabric Loader", "Quilt Loader");
  EXPECT_EQ(app.loader_type, LoaderType::Quilt);
  // A new type forces a fresh choice: with betas hidden, 0.20.0-beta.2 is passed over and 0.19.2
  // is the first eligible entry.
  EXPECT_EQ(app.selected_loader_version, "0.19.2");

  open("0.19.2");
  EXPECT_TRUE(harness.shows("0.19.1"));
  EXPECT_FALSE(harness.shows("0.20.0-beta.2"));  // betas hidden from the list
  harness.click("0.19.1");
  harness.frame();
  EXPECT_EQ(app.selected_loader_version, "0.19.1");

  choose("Quilt Loader", "Fabric Loader");
  // Going back to Fabric does not bring back the beta selected at the start. The choice is made
  // anew among stable versions, and 0.14.22 comes first.
  EXPECT_EQ(app.selected_loader_version, "0.14.22");

  // The check box flips the switch before the reselection runs, so the beta at the head of the
  // list is eligible at once. The flip replaces the selection even though 0.14.22 is still in the
  // list.
  harness.click("Show Betas");
  EXPECT_EQ(app.selected_loader_version, "0.15.0-beta.1");
  harness.click("Show Betas");
  EXPECT_EQ(app.selected_loader_version, "0.14.22");
}

// A missing list reaches the version box as a null pointer, an empty one as a list without
// entries, and a betas-only one as entries that are all filtered out. Each must clear the
// selection and disable the box.
TEST_F(Form, LoaderRowWithNothingToOfferSelectsNothing) {
  struct Case {
    const char* name;
    std::optional<std::vector<LoaderVersion>> quilt;  // none: no Quilt list at all
  };
  // "betas only" has to stay last: the check after the loop relies on that list and on Quilt still
  // being selected.
  const Case cases[] = {{"no list", std::nullopt},
                        {"empty list", std::vector<LoaderVersion>{}},
                        {"betas only", std::vector<LoaderVersion>{loader("0.20.0-beta.2")}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Undoes what the previous round left behind, so that choosing Quilt is a real change of type
    // again and there is an old selection to clear.
    app.loader_type = LoaderType::Fabric;
    app.selected_loader_version = "0.14.22";
    app.show_betas = false;
    app.loader_versions.erase(LoaderType::Quilt);
    if (c.quilt) app.loader_versions[LoaderType::Quilt] = *c.quilt;
    harness.frame();
    choose("Fabric Loader", "Quilt Loader");
    EXPECT_EQ(app.selected_loader_version, "");
    // The version box is inert: a click on it opens no list.
    const ImGuiID popups_before = ImGui::GetCurrentContext()->OpenPopupStack.Size;
    // The box shows no text to click by, so a position is used. It has to follow the row if the
    // layout moves, because a click beside the box would open no popup either.
    harness.click_at(ImVec2(300, 266));
    EXPECT_EQ(ImGui::GetCurrentContext()->OpenPopupStack.Size, popups_before);
    // With no loader version the install button starts nothing.
    app.version_input = "1.20.1";
    // A game version was filled in first, so that its absence cannot be what stops the
    // installation.
    harness.click("Install");
    EXPECT_FALSE(app.installation.has_value());
  }
  // Betas shown, the betas-only list offers its entry again.
  harness.click("Show Betas");
  // Flipping the switch triggers a reselection, and the beta is now eligible.
  EXPECT_EQ(app.selected_loader_version, "0.20.0-beta.2");
}

TEST_F(Form, LocationLabelNamesOutputForAnInstanceZip) {
  harness.click("MultiMC/PrismLauncher");
  // The zip switch starts on, which is why the output label shows before anything else is clicked.
  EXPECT_TRUE(harness.shows("Output Location"));
  harness.click("Generate Instance Zip");
  EXPECT_FALSE(app.generate_zip);
  harness.frame();  // the label above the box is drawn before the click is seen
  EXPECT_TRUE(harness.shows("Install Location"));
  EXPECT_FALSE(harness.shows("Output Location"));
  harness.click("Generate Instance Zip");

  // The special label needs the zip option in this mode, this flag and the locale "fr" exactly.
  // The steps below take away one condition at a time, with the zip switched back on first.
  app.easter_egg = true;
  harness.frame();
  EXPECT_TRUE(harness.shows("Output Location"));  // English: the translated text
  i18n::set_active_locale("fr");
  harness.frame();
  EXPECT_TRUE(harness.shows("Emplacement de detonation"));
  // "fr-FR" is not equal to "fr", so the label comes from the catalogue again; the text expected
  // is the one stored for "fr".
  i18n::set_active_locale("fr-FR");
  harness.frame();
  EXPECT_FALSE(harness.shows("Emplacement de detonation"));
  EXPECT_TRUE(harness.shows(*i18n::try_translate("fr", "gui.ui.output_location")));
  i18n::set_active_locale("fr");
  app.easter_egg = false;
  harness.frame();
  EXPECT_FALSE(harness.shows("Emplacement de detonation"));
}

TEST_F(Form, OptionsOfTheCurrentModeOnly) {
  EXPECT_TRUE(harness.shows("Generate Profile"));
  EXPECT_FALSE(harness.shows("Download Minecraft Server"));
  harness.click("Generate Profile");
  EXPECT_FALSE(app.generate_profile);
  harness.click("Server");
  EXPECT_TRUE(harness.shows("Download Minecraft Server"));
  EXPECT_FALSE(harness.shows("Generate Profile"));
  harness.click("MultiMC/PrismLauncher");
  harness.click("Copy Profile Path to Clipboard");
  EXPECT_TRUE(app.copy_profile_path);
  EXPECT_FALSE(app.generate_profile);  // switches keep their values across modes
}

// Replaces the filtered list by hand-picked ids that overlap: "1.8.9" is also the start of
// "1.8.9-rc1". The list lasts until something refilters, such as a mode change.
class VersionSearch : public Form {
 protected:
  VersionSearch() {
    app.displayed_versions = {"1.20.1", "1.14-pre1", "1.8.9-rc1", "1.8.9", "1.8.8"};
    harness.frame();
  }
  // The empty search box shows this text, so clicking it is how the tests focus the box.
  const std::string hint = "Search available versions...";
};

TEST_F(VersionSearch, ListsAllThenFiltersIgnoringCase) {
  EXPECT_FALSE(harness.shows("1.14-pre1"));
  harness.click(hint);
  EXPECT_TRUE(app.version_search_active);
  for (const std::string& id : app.displayed_versions) EXPECT_TRUE(harness.shows(id)) << id;

  harness.type("RC");
  harness.frame();
  // The box itself reads "RC" at this point, so the single match is the entry in the list.
  EXPECT_TRUE(harness.find("1.8.9-rc1").size() == 1);
  EXPECT_FALSE(harness.shows("1.14-pre1"));
  // "1.8.9-rc1" is on screen and contains this text, so the check depends on the harness comparing
  // whole texts.
  EXPECT_FALSE(harness.shows("1.8.9"));
  // Searching narrows what is drawn and leaves the app's own list as it was.
  EXPECT_THAT(app.displayed_versions, ElementsAre("1.20.1", "1.14-pre1", "1.8.9-rc1", "1.8.9", "1.8.8"));

  harness.click("1.8.9-rc1");
  EXPECT_EQ(app.version_input, "1.8.9-rc1");
  EXPECT_FALSE(app.version_search_active);
  harness.frame();
  EXPECT_EQ(harness.find("1.8.9-rc1").size(), 1u);  // the box only: the list is gone
}

TEST_F(VersionSearch, FocusAfterAPickSelectsTheTextForReplacing) {
  harness.click(hint);
  harness.click("1.8.9");
  ASSERT_EQ(app.version_input, "1.8.9");
  // Lets the list disappear, so that the next click on "1.8.9" lands on the box and not on the
  // entry of the same name.
  harness.frames(2);

  harness.click("1.8.9");
  EXPECT_TRUE(app.version_search_active);
  // The picked text acts as the search: "1.8.9" is part of "1.8.9-rc1" but not of "1.8.8".
  EXPECT_TRUE(harness.shows("1.8.9-rc1"));
  EXPECT_FALSE(harness.shows("1.8.8"));
  harness.type("1.20");
  // Had the click only placed the cursor, the old "1.8.9" would still be part of the text.
  EXPECT_EQ(app.version_input, "1.20");
}

TEST_F(VersionSearch, ClickElsewhereOrEscapeEndsTheSearch) {
  harness.click(hint);
  harness.type("1.8");
  harness.click("Environment");
  EXPECT_FALSE(app.version_search_active);
  EXPECT_EQ(app.version_input, "1.8");
  harness.frame();
  // "1.8.8" matches the text "1.8" left in the box, so its absence means that the list is closed,
  // not that it was filtered out.
  EXPECT_FALSE(harness.shows("1.8.8"));

  harness.click("1.8");
  EXPECT_TRUE(app.version_search_active);
  harness.press(ImGuiKey_Escape);
  EXPECT_FALSE(app.version_search_active);
}

TEST_F(VersionSearch, SwitchesRefilterAndStayDrawn) {
  // The new version needs an entry in both lists, as the filter also looks for its mappings. The
  // refilter below replaces the fixture's hand-picked ids.
  app.minecraft_versions.push_back(game("23w31a", "snapshot"));
  app.intermediary_names.push_back("23w31a");
  app.filter_minecraft_versions();
  harness.frame();
  harness.click("Snapshots");
  // b1.7.3 is still left out, since client mode is active and it has server mappings only.
  EXPECT_THAT(app.displayed_versions, ElementsAre("1.20.1", "1.2.5", "23w31a"));
  EXPECT_TRUE(harness.shows("Historical Versions"));
  harness.click("Historical Versions");
  EXPECT_TRUE(app.show_historical);
}

TEST_F(VersionSearch, ALongListScrolls) {
  app.displayed_versions.clear();
  for (int i = 0; i < 40; ++i) app.displayed_versions.push_back("1." + std::to_string(i));
  harness.click(hint);
  ImGuiWindow* list = ImGui::FindWindowByName("minecraft_version");
  ASSERT_NE(list, nullptr);
  // 130 points at 1.5 pixels each make 195 pixels, plus the padding above and below and one pixel
  // for rounding.
  EXPECT_LE(list->Size.y, 130.0f * 1.5f + ImGui::GetStyle().WindowPadding.y * 2 + 1);
  EXPECT_GT(list->ScrollMax.y, 0.0f);
  EXPECT_TRUE(harness.shows("1.0"));
  EXPECT_FALSE(harness.shows("1.39"));

  // ImGui sends the wheel to the window under the mouse, so the pointer has to rest on an entry of
  // the list.
  ImGui::GetIO().MousePos = harness.find_one("1.0")->centre();
  // Scrolling stops at the end of the list, so turning the wheel further than needed still leaves
  // the last entry in view.
  for (int step = 0; step < 3; ++step) {
    ImGui::GetIO().MouseWheel = -10.0f;
    harness.frame();
  }
  EXPECT_TRUE(harness.shows("1.39"));
  EXPECT_TRUE(app.version_search_active);

  // Dragging the list's scroll bar takes the focus from the box but keeps the search; a click
  // elsewhere afterwards ends it.
  harness.click_at(ImVec2(list->Pos.x + list->Size.x - 4, list->Pos.y + list->Size.y / 2));
  EXPECT_TRUE(app.version_search_active);
  harness.click("Environment");
  EXPECT_FALSE(app.version_search_active);
}

class Picker : public Form {};

TEST_F(Picker, CancelGivesThePageBackUnchanged) {
  harness.click("Pick Location");
  EXPECT_TRUE(app.picker_open);
  EXPECT_THAT(desktop->picks(), ElementsAre(std::filesystem::path("/home/ada/.minecraft")));
  harness.frame();
  EXPECT_LT(harness.find_one("Environment")->colour >> IM_COL32_A_SHIFT, 255u);  // faded

  // Counted before the answer is given, because the picker's task may ask for its repaint before
  // the wait below begins.
  const int repaints = desktop->repaints();
  ASSERT_TRUE(desktop->answer_pick(std::nullopt));
  ASSERT_TRUE(desktop->wait_for_repaint(repaints));
  harness.frame();  // no input: the repaint alone
  EXPECT_FALSE(app.picker_open);
  EXPECT_EQ(app.client_dir, "/home/ada/.minecraft");
  // The answer was taken in during the frame before; the page is checked for full opacity on the
  // one after it.
  harness.frame();
  EXPECT_EQ(harness.find_one("Environment")->colour >> IM_COL32_A_SHIFT, 255u);
}

// The mode is handed to the picker's task when the chooser opens, so the folder comes back tied to
// the server directory and the other two stay as they were.
TEST_F(Picker, APickReplacesOnlyTheModeItWasFor) {
  harness.click("Server");
  harness.click("Pick Location");
  const int repaints = desktop->repaints();
  ASSERT_TRUE(desktop->answer_pick(std::filesystem::path("/srv/ada")));
  ASSERT_TRUE(desktop->wait_for_repaint(repaints));
  harness.frame();
  EXPECT_FALSE(app.picker_open);
  EXPECT_EQ(app.server_dir, "/srv/ada");
  EXPECT_EQ(app.client_dir, "/home/ada/.minecraft");
  EXPECT_EQ(app.mmc_dir, "/home/ada");
  harness.frame();
  EXPECT_TRUE(harness.shows("/srv/ada"));
}

TEST_F(Picker, AnEmptyBoxLeavesTheStartToTheChooser) {
  app.client_dir.clear();
  harness.frame();
  harness.click("Pick Location");
  EXPECT_THAT(desktop->picks(), ElementsAre(std::filesystem::path()));
  // Answers the chooser so that its task is not left waiting when the fixture is torn down.
  desktop->answer_pick(std::nullopt);
}

TEST_F(Picker, WhileOpenThePageTakesNoInput) {
  harness.click("Pick Location");
  harness.click("Server");
  harness.click("English");
  harness.click("Install");
  harness.click("Show Betas");
  EXPECT_EQ(app.mode, InstallMode::Client);
  EXPECT_FALSE(app.show_betas);
  EXPECT_FALSE(harness.shows("Deutsch"));  // the language menu stayed shut
  EXPECT_FALSE(app.installation.has_value());
  EXPECT_TRUE(desktop->dialogs().empty());
  harness.click("Pick Location");
  EXPECT_EQ(desktop->picks().size(), 1u);  // no second chooser
  desktop->answer_pick(std::nullopt);
}

TEST(PickerTask, SendsNothingForAPathThatIsNotText) {
  auto desktop = std::make_shared<testing::FakeDesktop>();
  auto [sender, receiver] = runtime::channel<PickMessage>();
  std::promise<std::optional<std::filesystem::path>> chosen;
  // A lone 0xff byte is never valid UTF-8, so this path cannot be turned into text for the
  // location box.
  chosen.set_value(std::filesystem::path("/srv/\xff"));
  App::add_location_picker(chosen.get_future(), sender, InstallMode::Mmc, *desktop);
  // Received without waiting: the chosen path was set beforehand, and the call must have sent its
  // message by the time it returns.
  auto message = receiver.try_recv();
  ASSERT_TRUE(message.has_value());
  // The outer optional says that a message arrived, the inner one that it carries no folder, as
  // after a cancel.
  EXPECT_FALSE(message->has_value());
  EXPECT_EQ(desktop->repaints(), 1);

  // A window already gone: the send fails quietly and the repaint is still asked for.
  auto [lost_sender, lost_receiver] = runtime::channel<PickMessage>();
  { auto gone = std::move(lost_receiver); }
  // The block above moved the receiver into a local that is destroyed at its closing brace, which
  // leaves the sender without a partner.
  std::promise<std::optional<std::filesystem::path>> other;
  other.set_value(std::filesystem::path("/srv"));
  App::add_location_picker(other.get_future(), lost_sender, InstallMode::Mmc, *desktop);
  // The same desktop served both calls, so the count is one repaint for each.
  EXPECT_EQ(desktop->repaints(), 2);
}

}  // namespace
}  // namespace zalveth::ui::gui

namespace zalveth::ui::gui {
namespace {

// Rectangles may share up to one pixel in either direction. With `a` ending at x = 50, a `b`
// starting at 49 does not count as overlapping, while one starting at 48 does if the heights cross
// as well.
bool overlap(const testing::TextRun& a, const testing::TextRun& b) {
  return a.min.x < b.max.x - 1 && b.min.x < a.max.x - 1 && a.min.y < b.max.y - 1 && b.min.y < a.max.y - 1;
}

// Every language in every mode: no text cut off by its widget or the window, none drawn over
// another. The search hint alone may be cut off inside its box.
TEST_F(Form, EveryTranslationFitsTheWindow) {
  for (const std::string& locale : i18n::catalogue_locales()) {
    i18n::set_active_locale(locale);
    const std::string hint = i18n::translate("gui.ui.search_available_versions");
    for (InstallMode mode : {InstallMode::Client, InstallMode::Mmc, InstallMode::Server}) {
      SCOPED_TRACE(locale + " mode " + std::to_string(static_cast<int>(mode)));
      // Set directly because the buttons' texts change with the locale. This skips the refilter a
      // click would bring.
      app.mode = mode;
      harness.frames(2);
      const auto& runs = harness.texts();
      for (const auto& run : runs) {
        // Compares against the start of the hint at the run's own length, so the hint passes
        // whether whole or cut short. A run longer than the hint is compared with all of it and
        // does not match.
        if (run.text == hint.substr(0, run.text.size())) continue;
        EXPECT_FALSE(run.clipped) << run.text;
        // Text has to end by x = 624 and y = 484, six pixels inside 630 by 490.
        EXPECT_LE(run.max.x, 630 - 6) << run.text;
        EXPECT_LE(run.max.y, 490 - 6) << run.text;
      }
      for (std::size_t i = 0; i < runs.size(); ++i) {
        // Starting after `i` compares each pair once, which is enough as the test is symmetric,
        // and keeps a text from being compared with itself.
        for (std::size_t j = i + 1; j < runs.size(); ++j) {
          EXPECT_FALSE(overlap(runs[i], runs[j])) << runs[i].text << " / " << runs[j].text;
        }
      }
    }
  }
}

}  // namespace
}  // namespace zalveth::ui::gui
