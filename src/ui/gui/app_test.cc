/*
 * Tests how the window's state is created, how the road around the window starts and fails, and
 * how the version filter chooses. The creation and road tests fetch from a mirror shared by the
 * whole process, and they provoke failures by hiding one of its documents. FakeDesktop supplies
 * the random draw, the system locale and the dialog answers, and FakeShell takes the place of the
 * real window. The filter tests fetch nothing: they fill App::initial by hand and call the filter
 * themselves.
 */
#include "ui/gui/app.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>

#include "assets.h"
#include "i18n/i18n.h"
#include "support/fake_desktop.h"
#include "support/frame_harness.h"
#include "support/log_capture.h"
#include "support/mirror.h"
#include "ui/gui/window_main.h"
#include "ui/locations.h"

namespace zalveth::ui::gui {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using testing::FakeDesktop;
using ::testing::IsEmpty;
using testing::LogCapture;
using testing::ShownDialog;
using ::testing::SizeIs;

// Takes a document of the shared mirror's world away while it lives: its requests answer 404.
class HiddenDocument {
 public:
  explicit HiddenDocument(const fs::path& relative) : path_(testing::shared_mirror().world() / relative) {
    // The rename throws if the document does not exist, so a mistyped path fails the test instead
    // of hiding nothing.
    fs::rename(path_, path_.string() + ".off");
  }
  // Puts the document back for later tests, also when an ASSERT leaves the test early. A
  // destructor may not throw by default, so a failed rename here ends the process.
  ~HiddenDocument() { fs::rename(path_.string() + ".off", path_); }

 private:
  fs::path path_;
};

std::vector<std::string> ids(const std::vector<net::manifest::MinecraftVersion>& versions) {
  std::vector<std::string> out;
  for (const auto& version : versions) out.push_back(version.id);
  return out;
}

class AppCreate : public ::testing::Test {
 protected:
  void SetUp() override { testing::shared_mirror(); }
  // The road tests below adopt other locales, and the active locale outlives a test.
  void TearDown() override { i18n::set_active_locale("en"); }

  std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();
};

// The requests the shared mirror received since `before` of them.
std::vector<std::string> paths_since(std::size_t before) {
  std::vector<std::string> paths = testing::shared_mirror().mirror().request_paths();
  // The mirror's record also contains the requests of earlier tests, so the caller takes the count
  // before its own action and that many entries are dropped from the front. The count must not
  // exceed the record's length.
  paths.erase(paths.begin(), paths.begin() + static_cast<std::ptrdiff_t>(before));
  return paths;
}

TEST_F(AppCreate, FetchesTheListsAndStartsWithTheDefaults) {
  LogCapture log;
  // Must be read before create, or the requests made by create would be cut off along with the old
  // ones.
  const std::size_t requests_before = testing::shared_mirror().mirror().requests().size();
  Result<App> app = App::create(desktop);
  ASSERT_TRUE(app) << app.error().message();
  // One after the other, each without a generation.
  EXPECT_THAT(paths_since(requests_before),
              ElementsAre("/mc-versions/version_manifest.json", "/v3/versions/intermediary",
                          "/v3/versions/fabric-loader", "/v3/versions/quilt-loader"));

  // The order is the manifest's own, which the filter relies on later; nothing in create sorts it.
  EXPECT_THAT(ids(app->minecraft_versions),
              ElementsAre("25w02a", "1.21.4", "24w14a", "1.20.1", "23w13a_or_b", "1.12.2", "1.8.9", "1.2.5",
                          "b1.7.3", "a1.2.6", "a0.2.8", "c1.10.1"));
  EXPECT_THAT(app->intermediary_names,
              ::testing::IsSupersetOf({"1.2.5-client", "b1.7.3-server", "c1.10.1-server"}));
  // The names and the map are filled in the same loop. Equal sizes, together with the lookup of
  // each name, show that neither has an entry the other lacks.
  EXPECT_EQ(app->intermediary_names.size(), app->intermediary_versions.size());
  for (const auto& name : app->intermediary_names)
    EXPECT_TRUE(app->intermediary_versions.contains(name)) << name;
  EXPECT_THAT(app->loader_versions, SizeIs(2));
  // The service's first Fabric version is a beta; it is taken all the same.
  EXPECT_EQ(app->selected_loader_version, "0.17.0-beta.1");
  // Both switches start off, so only releases remain: five of the twelve versions.
  EXPECT_THAT(app->displayed_versions, ElementsAre("1.21.4", "1.20.1", "1.12.2", "1.8.9", "1.2.5"));
  EXPECT_EQ(app->client_dir, dot_minecraft_location());
  EXPECT_EQ(app->mmc_dir, current_location());
  EXPECT_EQ(app->server_dir, server_location());
  EXPECT_EQ(app->mode, InstallMode::Client);
  EXPECT_EQ(app->loader_type, net::meta::LoaderType::Fabric);
  EXPECT_TRUE(app->version_input.empty());
  EXPECT_FALSE(app->installation.has_value());
  // The draw that FakeDesktop gives unless a test sets one lies at or above the threshold.
  EXPECT_FALSE(app->easter_egg);
  EXPECT_TRUE(app->generate_profile && app->generate_zip && app->download_minecraft);
  EXPECT_FALSE(app->show_snapshots || app->show_historical || app->show_betas || app->copy_profile_path ||
               app->picker_open || app->version_search_active);

  // The filter's message comes last because create runs the filter as its final step. The
  // intermediary count is taken from the app, so the mirror's list can grow without a change here.
  EXPECT_THAT(log.texts(), ElementsAre("Loading versions...", "Loaded 12 Minecraft versions",
                                       "Loaded " + std::to_string(app->intermediary_names.size()) +
                                           " Intermediary versions",
                                       "Loaded versions for 2 loaders",
                                       "Filtered 5 valid minecraft versions to display out of 12 total"));
  EXPECT_THAT(desktop->dialogs(), IsEmpty());
}

TEST_F(AppCreate, ThePickChannelStaysOpenWithTheAppsOwnSender) {
  Result<App> app = App::create(desktop);
  ASSERT_TRUE(app);
  // Empty means that a sender still exists and nothing has been sent.
  EXPECT_EQ(app->pick_receiver.try_recv().error(), runtime::RecvError::Empty);
  ASSERT_TRUE(app->pick_sender.send(FilePickResult{.path = "/x", .target = InstallMode::Server}));
  auto sent = app->pick_receiver.try_recv();
  // Two layers are checked: that a message arrived, and that the message holds a pick, since a
  // cancelled picker sends an empty one.
  ASSERT_TRUE(sent && sent->has_value());
  EXPECT_EQ((*sent)->path, "/x");
}

TEST_F(AppCreate, TheEasterEggIsOneDrawInAThousand) {
  // The middle pair lies on either side of the threshold 18446744073709552. The draw just below it
  // is the last that counts and the threshold itself no longer does; the outer pair covers the
  // ends of the 64-bit range.
  const std::pair<std::uint64_t, bool> cases[] = {
      {0, true}, {18446744073709551ull, true}, {18446744073709552ull, false}, {UINT64_MAX, false}};
  for (auto [draw, expected] : cases) {
    desktop->set_random(draw);
    Result<App> app = App::create(desktop);
    ASSERT_TRUE(app);
    EXPECT_EQ(app->easter_egg, expected) << draw;
  }
}

// The intermediary fetch fails, yet create succeeds, because only an empty list of game versions
// is an error. Without names the filter finds no match, so all twelve versions are dropped.
TEST_F(AppCreate, WithoutTheMetadataServiceNoVersionIsOffered) {
  HiddenDocument intermediaries("v3/versions/intermediary.json");
  LogCapture log;
  Result<App> app = App::create(desktop);
  ASSERT_TRUE(app) << app.error().message();
  EXPECT_THAT(app->minecraft_versions, SizeIs(12));
  EXPECT_THAT(app->intermediary_names, IsEmpty());
  EXPECT_THAT(app->displayed_versions, IsEmpty());
  EXPECT_THAT(log.texts(), ::testing::Contains("Loaded 0 Intermediary versions"));
  EXPECT_THAT(log.texts(),
              ::testing::Contains("Filtered 0 valid minecraft versions to display out of 12 total"));
}

TEST_F(AppCreate, WithoutTheLoaderListNothingIsSelected) {
  HiddenDocument fabric("v3/versions/fabric-loader.json");
  LogCapture log;
  Result<App> app = App::create(desktop);
  ASSERT_TRUE(app) << app.error().message();
  // Only the Fabric document is hidden, yet no Quilt entry remains either: one failed request
  // empties the whole loader map.
  EXPECT_THAT(app->loader_versions, IsEmpty());
  EXPECT_EQ(app->selected_loader_version, "");
  EXPECT_THAT(log.texts(), ::testing::Contains("Loaded versions for 0 loaders"));
  // The filter does not look at the loaders, so the same five releases are offered as in a
  // complete start.
  EXPECT_THAT(app->displayed_versions, SizeIs(5));
}

TEST_F(AppCreate, WithoutTheManifestItFailsBeforeTheLoaderFetch) {
  HiddenDocument manifest("mc-versions/version_manifest.json");
  LogCapture log;
  const std::size_t requests_before = testing::shared_mirror().mirror().requests().size();
  Result<App> app = App::create(desktop);
  ASSERT_FALSE(app);
  EXPECT_EQ(app.error().message(),
            "Could not find any available Minecraft versions. Make sure you are connected to the internet!");
  // The counts of loaded versions are logged after the check for an empty manifest, so the first
  // message is the only one.
  EXPECT_THAT(log.texts(), ElementsAre("Loading versions..."));
  // The manifest and the intermediaries were asked for; the loaders were not.
  EXPECT_THAT(paths_since(requests_before),
              ElementsAre("/mc-versions/version_manifest.json", "/v3/versions/intermediary"));
}

// --- the window road ---

struct FakeShell {
  int runs = 0;
  WindowOptions options;
  std::vector<std::string> versions;
  // A default-made expected<void> holds success, so the window closes normally unless a test
  // assigns an error.
  std::expected<void, std::string> outcome;

  WindowRunner runner() {
    // The runner captures this, so the shell must outlive the road that it is given to.
    return [this](const WindowOptions& given, App app, const AppCreator& creator) {
      ++runs;
      options = given;
      // The app arrives by value and is gone when the runner returns, so what the tests compare is
      // copied out here.
      versions = app.displayed_versions;
      // Calls the creator that the road passes in, as part of one run of the window.
      creator(app);
      return outcome;
    };
  }
};

class WindowRoadTest : public AppCreate {
 protected:
  WindowRoad road() {
    // Records only which desktop it was called with, so no ImGui context or font file is needed.
    return {.desktop = desktop, .run = shell.runner(), .load_fonts = [this](Desktop& d) {
              fonts_loaded_on = &d;
            }};
  }

  FakeShell shell;
  // Stays null if the road does not load the fonts, which fails the comparison with the test's
  // desktop.
  Desktop* fonts_loaded_on = nullptr;
};

TEST_F(WindowRoadTest, OpensTheWindowWithItsOptionsAndSucceedsWhenItCloses) {
  LogCapture log;
  Result<void> result = run_window_road(road());
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(shell.runs, 1);
  EXPECT_EQ(shell.options.title, "Zalveth Installer 0.3.2");
  EXPECT_EQ(shell.options.width, 630);
  EXPECT_EQ(shell.options.height, 490);
  EXPECT_FALSE(shell.options.resizable);
  // Compares addresses, not contents: the options must point at the embedded icon and not at a
  // copy.
  EXPECT_EQ(shell.options.icon_png.data(), assets::ICON_PNG.data());
  EXPECT_THAT(shell.versions, SizeIs(5));
  EXPECT_EQ(fonts_loaded_on, desktop.get());
  EXPECT_THAT(desktop->dialogs(), IsEmpty());
  // No locale from the system: nothing adopted, nothing said about it.
  EXPECT_EQ(*i18n::active_locale(), "en");
  EXPECT_EQ(log.texts().front(), "Starting GUI installer...");
  EXPECT_EQ(log.texts().at(1), "Loading versions...");
}

TEST_F(WindowRoadTest, AdoptsTheSystemLocaleWithDashes) {
  // The middle case shows that a dash already present is kept while the underscore is replaced:
  // "zh-Hans_CN" becomes "zh-Hans-CN". The last has nothing to replace.
  const std::pair<std::string, std::string> cases[] = {
      {"de_DE", "de-DE"}, {"zh-Hans_CN", "zh-Hans-CN"}, {"fr", "fr"}};
  for (const auto& [system, adopted] : cases) {
    desktop->set_os_locale(system);
    // A new capture for each pass, so that a message from an earlier locale cannot satisfy the
    // check.
    LogCapture log;
    ASSERT_TRUE(run_window_road(road()));
    EXPECT_EQ(*i18n::active_locale(), adopted);
    EXPECT_THAT(log.texts(), ::testing::Contains("Trying to adjust language to user locale: " + adopted));
  }
}

TEST_F(WindowRoadTest, OfflineStartShowsTheTranslatedErrorWaitsForItAndSucceeds) {
  HiddenDocument manifest("mc-versions/version_manifest.json");
  desktop->set_os_locale("de_DE");
  LogCapture log;
  // The road blocks until its dialog is answered, so it runs on a thread of its own while this one
  // plays the user. The future is declared after the hidden document and so is destroyed first.
  // Its destructor waits for the road, which means the manifest stays hidden until the road has
  // ended.
  auto road_done = std::async(std::launch::async, [&] { return run_window_road(road()); });

  ASSERT_TRUE(desktop->wait_for_dialogs(1));
  // The system locale becomes "de-DE", while the expected texts are looked up under "de", so the
  // dialog must show the German texts for the regional locale as well.
  const std::string title(*i18n::try_translate("de", "gui.error.generic"));
  const std::string text(*i18n::try_translate("de", "gui.error.no_available_minecraft_versions"));
  EXPECT_THAT(desktop->dialogs(), ElementsAre(ShownDialog{title, text, DialogButtons::Ok}));
  // The road waits for the user to close the dialog.
  EXPECT_EQ(road_done.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  ASSERT_TRUE(desktop->answer_dialog(0, DialogAnswer::Ok));
  Result<void> result = road_done.get();

  // The road counts this failure as dealt with once the user has seen it, so it returns success
  // although no window was opened.
  EXPECT_TRUE(result);
  EXPECT_EQ(shell.runs, 0);
  EXPECT_THAT(log.texts(spdlog::level::err), ElementsAre(text));
  EXPECT_THAT(log.texts(), ::testing::Contains("Displaying dialog: " + title + ": " + text));
}

TEST_F(WindowRoadTest, AWindowFailureIsLoggedShownWaitedForAndReturned) {
  shell.outcome = std::unexpected("No display: the video driver is \"offscreen\"");
  // Set before the road starts. The road runs on this thread, so a dialog left unanswered would
  // block the test.
  desktop->set_auto_answer(DialogAnswer::Ok);
  LogCapture log;
  Result<void> result = run_window_road(road());
  // Unlike the offline start above, an error from the window itself is passed on to the caller
  // after the dialog.
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "No display: the video driver is \"offscreen\"");
  EXPECT_THAT(log.texts(spdlog::level::err), ElementsAre(result.error().message()));
  EXPECT_THAT(desktop->dialogs(), ElementsAre(ShownDialog{"Zalveth Installer Error", result.error().message(),
                                                          DialogButtons::Ok}));
}

// --- the version filter ---

net::manifest::MinecraftVersion version(std::string id, std::string type) {
  // Only the id and the type are set; the other members keep their defaults, and the filter tests
  // do not depend on them.
  net::manifest::MinecraftVersion v;
  v.id = std::move(id);
  v.type = std::move(type);
  return v;
}

TEST(FilterMinecraftVersions, TheTypesAgainstTheTwoSwitches) {
  auto desktop = std::make_shared<FakeDesktop>();
  // Starts from the blank state, so the lists are exactly those written below and the mode is
  // Client.
  App app = ui::gui::App::initial(desktop);
  app.minecraft_versions = {version("r", "release"), version("s", "snapshot"), version("b", "old_beta"),
                            version("a", "old_alpha"), version("p", "pending")};
  // Each id has a plain name here, so the type alone decides what is offered.
  app.intermediary_names = {"r", "s", "b", "a", "p"};
  struct Case {
    bool snapshots;
    bool historical;
    std::vector<std::string> offered;
  };
  // The type "pending" belongs to neither switch and appears only when both are on. One switch
  // adds its own types to the releases: "s" for snapshots, "b" and "a" for historical versions.
  const Case cases[] = {{false, false, {"r"}},
                        {true, false, {"r", "s"}},
                        {false, true, {"r", "b", "a"}},
                        {true, true, {"r", "s", "b", "a", "p"}}};
  for (const Case& c : cases) {
    app.show_snapshots = c.snapshots;
    app.show_historical = c.historical;
    // Setting a switch changes nothing by itself; the list is renewed only by this call.
    app.filter_minecraft_versions();
    EXPECT_EQ(app.displayed_versions, c.offered)
        << "snapshots " << c.snapshots << ", historical " << c.historical;
  }
}

TEST(FilterMinecraftVersions, TriesThePlainIdAndTheModesOwnSuffixOnly) {
  auto desktop = std::make_shared<FakeDesktop>();
  App app = ui::gui::App::initial(desktop);
  app.minecraft_versions = {version("plain", "release"), version("1.2.5", "release"),
                            version("srv", "release"), version("both", "release"),
                            version("none", "release")};
  // Each name covers one way to match: "plain" suits both sides, "1.2.5" has a client name only,
  // "srv" a server name only and "both" one of each. "none" has a suffix that neither side tries,
  // so it is not offered.
  app.intermediary_names = {"plain",       "1.2.5-client", "srv-server",
                            "both-client", "both-server",  "none-other"};
  // Mmc expects the same list as Client because its side is the client.
  const std::pair<InstallMode, std::vector<std::string>> cases[] = {
      {InstallMode::Client, {"plain", "1.2.5", "both"}},
      {InstallMode::Mmc, {"plain", "1.2.5", "both"}},
      {InstallMode::Server, {"plain", "srv", "both"}},
  };
  LogCapture log;
  for (const auto& [mode, offered] : cases) {
    app.mode = mode;
    app.filter_minecraft_versions();
    EXPECT_EQ(app.displayed_versions, offered) << static_cast<int>(mode);
  }
  // Each mode keeps three of the five versions, though not the same three, and each run logs
  // exactly one line.
  EXPECT_THAT(log.texts(), ElementsAre("Filtered 3 valid minecraft versions to display out of 5 total",
                                       "Filtered 3 valid minecraft versions to display out of 5 total",
                                       "Filtered 3 valid minecraft versions to display out of 5 total"));
}

TEST(FilterMinecraftVersions, ReplacesTheOldListAndKeepsManifestOrder) {
  auto desktop = std::make_shared<FakeDesktop>();
  App app = ui::gui::App::initial(desktop);
  app.minecraft_versions = {version("2", "release"), version("1", "release"), version("3", "release")};
  // The names are in another order than the versions, so a result that followed the names would be
  // "3", "1", "2" and fail.
  app.intermediary_names = {"3", "1", "2"};
  app.displayed_versions = {"stale"};
  app.filter_minecraft_versions();
  EXPECT_THAT(app.displayed_versions, ElementsAre("2", "1", "3"));
  // Without names nothing can match. The second run must empty the list and not leave the earlier
  // result in place.
  app.intermediary_names.clear();
  app.filter_minecraft_versions();
  EXPECT_THAT(app.displayed_versions, IsEmpty());
}

}  // namespace
}  // namespace zalveth::ui::gui
