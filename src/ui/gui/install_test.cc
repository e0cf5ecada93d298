// Frame tests of the installation: the install button's checks, the progress view, the back
// button, the hand-off and the result dialogs, clicked through the real widgets.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "i18n/i18n.h"
#include "net/services.h"
#include "runtime/runtime.h"
#include "support/fake_desktop.h"
#include "support/frame_harness.h"
#include "support/log_capture.h"
#include "support/mirror.h"
#include "support/process.h"
#include "ui/gui/app.h"
#include "ui/gui/installation.h"

namespace zalveth::ui::gui {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using testing::FakeDesktop;
using testing::FrameHarness;
using ::testing::HasSubstr;
using testing::ShownDialog;

// The English wording, so comparisons with it need the "en" locale that TearDown restores.
const char* const SUCCESS_TEXT =
    "Zalveth has been successfully installed.\n"
    "Most mods require that you also download the Zalveth Standard Libraries mod and place it in your "
    "mods folder.\n"
    "Would you like to open TIVU's modrinth page now?";

// Waits for `done`, checking every few milliseconds, at most `limit`.
template <class Predicate>
bool eventually(Predicate done, std::chrono::milliseconds limit = 30s) {
  // The steady clock keeps the limit true when the system time is changed. The condition is tested
  // before the time, so it runs at least once, and it may do work of its own, such as drawing a
  // frame.
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// Each test drives a real App against a fake desktop: the harness draws frames through
// App::update, and the desktop records dialogs, repaint requests and opened pages. Tests of the
// form call load_lists first; tests of the progress view place a task in app.installation directly
// and often hold it on a latch, so that they decide when it ends.
class Installation : public ::testing::Test {
 protected:
  void SetUp() override { testing::shared_mirror(); }
  // The locale outlives a test, and one test here switches it to German. Restoring it here works
  // even when an assertion ends that test early.
  void TearDown() override { i18n::set_active_locale("en"); }

  // The lists of the mirror, as the window starts with them, with the three directories in a
  // fresh temporary directory.
  void load_lists() {
    auto created = App::create(desktop);
    ASSERT_TRUE(created.has_value()) << created.error().message();
    // The new App is moved into the existing member, so the harness, whose callback reaches app
    // through this, draws the loaded one from now on.
    app = std::move(*created);
    app.client_dir = temp.path().string();
    app.mmc_dir = temp.path().string();
    app.server_dir = (temp.path() / "server").string();
    app.generate_profile = false;
  }

  // Puts an installation on screen whose task is `body`, as the install button does.
  runtime::JoinHandle<Result<void>> fake_installation(
      std::function<Result<void>(const actions::ProgressSender&)> body) {
    start_installation_task(app, std::move(body));
    // Returns a copy of the handle, because the hand-off clears the task in App while the test may
    // still want to ask whether it finished.
    return app.installation->task->handle;
  }

  // Draws frames until the task has been handed over.
  void frames_until_handed_over() {
    // The frame is drawn inside the condition since the hand-off happens at the end of
    // App::update; waiting without frames would never see it. Afterwards the installation itself
    // is normally still there, with its messages, and only its task is gone.
    ASSERT_TRUE(eventually([&] {
      harness.frame();
      return !app.installation || !app.installation->task;
    })) << "the installation never ended";
  }

  // The mirror is shared between tests and its list of requests keeps growing, so a test notes the
  // count beforehand and reads from there. The clamp turns a start beyond the end into an empty
  // result.
  std::vector<std::string> paths_requested_since(std::size_t first) {
    std::vector<std::string> paths = testing::shared_mirror().mirror().request_paths();
    return {paths.begin() + static_cast<std::ptrdiff_t>(std::min(first, paths.size())), paths.end()};
  }

  testing::LogCapture log;
  std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();
  // Built from desktop and drawn by harness, so it has to stay declared between the two: members
  // are constructed in this order and destroyed in reverse.
  App app = ui::gui::App::initial(desktop);
  FrameHarness harness{[this] { app.update(); }};
  testing::TempDir temp;
};

const ShownDialog NO_VERSION{"Installation Failed", "No supported Minecraft version is selected",
                             DialogButtons::Ok};

// The five inputs that must fail are an empty one, an unknown id, a wrong case, a leading space
// and a trailing space. A lookup that trimmed or ignored case would accept three of them.
TEST_F(Installation, TheVersionIsLookedUpInTheWholeManifestExactly) {
  load_lists();
  for (const char* typed : {"", "9.9.9", "24W14A", " 24w14a", "24w14a "}) {
    SCOPED_TRACE(typed);
    std::size_t before = desktop->dialogs().size();
    app.version_input = typed;
    harness.frame();
    ASSERT_TRUE(harness.click("Install"));
    EXPECT_FALSE(app.installation.has_value());
    // Exactly one more dialog than before, so a refusal that reported twice would fail too.
    ASSERT_EQ(desktop->dialogs().size(), before + 1);
    EXPECT_EQ(desktop->dialogs().back(), NO_VERSION);
  }

  // A snapshot, hidden while snapshots are off, installs when typed exactly.
  ASSERT_THAT(app.displayed_versions, ::testing::Not(::testing::Contains("24w14a")));
  app.version_input = "24w14a";
  ASSERT_TRUE(harness.click("Install"));
  ASSERT_TRUE(app.installation.has_value());
  EXPECT_TRUE(harness.shows("Output"));
  frames_until_handed_over();
  // Five refusals above and one success make six.
  ASSERT_TRUE(desktop->wait_for_dialogs(6));
  EXPECT_EQ(desktop->dialogs().back(),
            (ShownDialog{"Installation Successful", SUCCESS_TEXT, DialogButtons::YesNo}));
  // Looks for what the installer wrote in the chosen directory, so a success dialog alone is not
  // enough to pass.
  EXPECT_TRUE(std::filesystem::exists(temp.path() / "versions"));
}

// Covers the lookup order through the whole installation: a side's own name is used, the other
// side's name is refused, and a plain name beats both suffixed ones. Client and Mmc share the
// client side.
TEST_F(Installation, EachModeUsesItsSideOfTheIntermediaryNames) {
  load_lists();
  const auto entry = [](const std::string& name) {
    return net::meta::IntermediaryVersion{name, true, "net.zalvethmc:pindrel-intermediary:" + name};
  };
  struct Case {
    std::vector<std::string> names;
    InstallMode mode;
    std::string used;  // the intermediary the installer asks the metadata service about; empty: none
  };
  const std::vector<Case> cases = {
      {{"1.2.5-client", "1.2.5-server"}, InstallMode::Client, "1.2.5-client"},
      {{"1.2.5-client", "1.2.5-server"}, InstallMode::Mmc, "1.2.5-client"},
      {{"1.2.5-client", "1.2.5-server"}, InstallMode::Server, "1.2.5-server"},
      {{"1.2.5-server"}, InstallMode::Client, ""},
      {{"1.2.5-server"}, InstallMode::Mmc, ""},
      {{"1.2.5-client"}, InstallMode::Server, ""},
      {{"1.2.5", "1.2.5-client", "1.2.5-server"}, InstallMode::Client, "1.2.5"},
      {{"1.2.5", "1.2.5-client", "1.2.5-server"}, InstallMode::Mmc, "1.2.5"},
      {{"1.2.5", "1.2.5-client", "1.2.5-server"}, InstallMode::Server, "1.2.5"},
  };
  app.version_input = "1.2.5";
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.names) + " mode " + std::to_string(static_cast<int>(c.mode)));
    // The mirror's own entries are dropped, so the lookup can find just the names of this case.
    app.intermediary_versions.clear();
    for (const std::string& name : c.names) app.intermediary_versions.emplace(name, entry(name));
    app.mode = c.mode;
    // Removes the finished installation of the previous case; otherwise the page would show the
    // progress view, which has no install button.
    app.installation.reset();
    const std::size_t dialogs = desktop->dialogs().size();
    // Both counts are taken before the click, so what earlier cases and tests left behind is not
    // mistaken for the work of this one.
    const std::size_t requests = testing::shared_mirror().mirror().request_paths().size();
    harness.frame();
    ASSERT_TRUE(harness.click("Install"));
    if (c.used.empty()) {
      EXPECT_FALSE(app.installation.has_value());
      ASSERT_EQ(desktop->dialogs().size(), dialogs + 1);
      EXPECT_EQ(desktop->dialogs().back(),
                (ShownDialog{"Installation Failed", "Failed to find matching intermediary version for 1.2.5",
                             DialogButtons::Ok}));
      continue;
    }
    ASSERT_TRUE(app.installation.has_value());
    frames_until_handed_over();
    // Waits for the result dialog but does not look at which result it reports; the request
    // checked below is what matters here.
    ASSERT_TRUE(desktop->wait_for_dialogs(dialogs + 1));
    // The closing slash keeps the names apart: "/fabric-loader/1.2.5/" does not occur in a path
    // with "/fabric-loader/1.2.5-client/".
    const std::string asked = "/fabric-loader/" + c.used + "/";
    EXPECT_THAT(paths_requested_since(requests), ::testing::Contains(HasSubstr(asked)));
  }
}

TEST_F(Installation, NoLoaderVersionStartsNothingAndSaysSo) {
  load_lists();
  // A version that exists gets past the first check, so the dialog must come from the loader
  // check.
  app.version_input = "1.20.1";
  // Without a Quilt list the lookup already fails at the loader type, before it compares versions.
  app.loader_versions.erase(net::meta::LoaderType::Quilt);
  app.loader_type = net::meta::LoaderType::Quilt;
  app.selected_loader_version.clear();
  harness.frame();
  ASSERT_TRUE(harness.click("Install"));
  EXPECT_FALSE(app.installation.has_value());
  ASSERT_EQ(desktop->dialogs().size(), 1u);
  EXPECT_EQ(desktop->dialogs()[0],
            (ShownDialog{"Installation Failed", "No loader version is selected", DialogButtons::Ok}));
}

TEST_F(Installation, PairsArriveOnePerFrameAndTheRestAtTheHandOff) {
  // Holds the task between its first five pairs and its last two. The task captures it by
  // reference, so it must stay alive until the task has passed the wait.
  std::latch release(1);
  auto handle = fake_installation([&](const actions::ProgressSender& progress) -> Result<void> {
    for (int i = 1; i <= 5; ++i) actions::report_text(progress, 0.1f * i, "step " + std::to_string(i));
    release.wait();
    actions::report_text(progress, 0.9f, "last but one");
    actions::report_text(progress, 1.0f, "last");
    return {};
  });
  std::this_thread::sleep_for(20ms);  // the five pairs are queued before the first frame
  for (int frame = 1; frame <= 5; ++frame) {
    harness.frame();
    // One pair is taken per frame although five are waiting, so the count of messages equals the
    // count of frames.
    ASSERT_EQ(app.installation->messages.size(), static_cast<std::size_t>(frame));
    EXPECT_EQ(app.installation->messages.back(), "step " + std::to_string(frame));
    EXPECT_TRUE(harness.shows("step " + std::to_string(frame)));
    EXPECT_FALSE(harness.shows("step " + std::to_string(frame + 1)));
  }
  // The fifth pair carried 0.1 * 5 = 0.5.
  EXPECT_TRUE(harness.shows("50%"));

  release.count_down();
  // Waits on the handle and draws nothing, which leaves the last two pairs in the channel for the
  // single frame below.
  ASSERT_TRUE(eventually([&] { return handle.is_finished(); }));
  std::this_thread::sleep_for(50ms);  // the frame the task's end asks for is counted
  const int repaints = desktop->repaints();
  harness.frame();
  ASSERT_FALSE(app.installation->task.has_value());
  EXPECT_GT(desktop->repaints(), repaints) << "the pairs taken at the hand-off wait for a frame";
  EXPECT_THAT(app.installation->messages,
              ElementsAre("step 1", "step 2", "step 3", "step 4", "step 5", "last but one", "last"));
  ASSERT_TRUE(desktop->wait_for_dialogs(1));
  // Every pair was logged before the result dialog was.
  std::vector<std::string> logged = log.texts();
  auto last_pair = std::find(logged.begin(), logged.end(), "100% - last");
  auto dialog = std::find_if(logged.begin(), logged.end(),
                             [](const std::string& text) { return text.starts_with("Displaying dialog: "); });
  // Both searches must have found something before the positions are compared; an end iterator
  // would make the order check meaningless.
  ASSERT_NE(last_pair, logged.end());
  ASSERT_NE(dialog, logged.end());
  EXPECT_LT(last_pair, dialog);
  EXPECT_EQ(*std::prev(last_pair), "90% - last but one");

  // The pairs drained at the hand-off came after that frame's page was drawn, so they need one
  // more frame to be seen.
  harness.frame();
  EXPECT_TRUE(harness.shows("last"));
  EXPECT_TRUE(harness.shows("100%"));
}

TEST_F(Installation, TheOutputFollowsItsEndUnlessScrolledAway) {
  // The test keeps the sender itself, so it can add lines between frames while the task does
  // nothing but wait.
  auto [sender, receiver] = runtime::channel<actions::ProgressReport>();
  std::latch release(1);
  auto handle = runtime::spawn([&release]() -> Result<void> {
    release.wait();
    return {};
  });
  app.installation = InstallationProgress{
      .messages = {}, .task = InstallationProgress::Task{std::move(receiver), handle}, .progress = 0.0f};
  const auto line = [](int n) { return "line " + std::to_string(n); };
  // A line that is partly cut off by the box counts as not shown.
  const auto fully_shown = [&](int n) {
    auto run = harness.find_one(line(n));
    return run && !run->clipped;
  };
  for (int n = 1; n <= 40; ++n) actions::report_text(sender, 0.5f, line(n));
  // Forty frames take the forty lines, one each, and two more let the scroll position settle.
  harness.frames(42);
  EXPECT_TRUE(fully_shown(40));
  EXPECT_FALSE(fully_shown(1));
  const float last_bottom = harness.find_one(line(40))->max.y;
  const std::optional<testing::TextRun> box = harness.find_one(line(35));
  ASSERT_TRUE(box.has_value());

  // Scrolled up, new lines come in below without pulling the view down.
  harness.move_to(box->centre());
  harness.scroll(3);
  harness.frames(2);
  EXPECT_FALSE(fully_shown(40));
  const std::vector<std::string> shown = harness.strings();
  actions::report_text(sender, 0.5f, line(41));
  harness.frames(3);
  EXPECT_FALSE(harness.shows(line(41)));
  // Compares all the text on screen. The new line repeats the fraction 0.5, so the percentage does
  // not change either and any difference would come from the view moving.
  EXPECT_EQ(harness.strings(), shown);

  // Back at the end, it follows again.
  harness.scroll(-100);
  // The large wheel step before this overshoots on purpose: scrolling stops at the end of the
  // text, wherever that is.
  harness.frames(2);
  actions::report_text(sender, 0.5f, line(42));
  harness.frames(3);
  EXPECT_TRUE(fully_shown(42));
  // The box keeps its height: the newest line sits where the last one did before.
  EXPECT_NEAR(harness.find_one(line(42))->max.y, last_bottom, 1.0f);
  // The task is let go and handed over before the test returns, since it refers to the latch on
  // this stack.
  release.count_down();
  frames_until_handed_over();
}

// Two kinds of long text are tried: a path with slashes, and 150 letters that offer no place to
// break.
TEST_F(Installation, LongMessagesWrapInsideTheBox) {
  const std::string path = "/home/someone/a/rather/long/path/to/the/game/directory/of/the/official/launcher";
  fake_installation([&](const actions::ProgressSender& progress) -> Result<void> {
    actions::report_text(progress, 0.2f,
                         "Installing client for 1.20.1 using Fabric Loader 0.16.10 to " + path);
    actions::report_text(progress, 0.4f, std::string(150, 'x'));
    return {};
  });
  frames_until_handed_over();
  harness.frame();
  std::string shown;
  // The runs are joined with nothing between them, so a path broken over several lines is whole
  // again, and a character added at a break would make the search for it fail.
  for (const testing::TextRun& run : harness.texts()) {
    EXPECT_FALSE(run.clipped) << run.text;
    EXPECT_LE(run.max.x, 630) << run.text;
    shown += run.text;
  }
  EXPECT_THAT(shown, HasSubstr("Installing client for"));
  EXPECT_THAT(shown, HasSubstr(path));
  EXPECT_EQ(app.installation->messages[1], std::string(150, 'x')) << "only the display is broken into lines";
}

// The right end of what the last frame drew in the bar's light blue, also dimmed by the pulse:
// the fill, or just the highlight behind the percentage when the bar is empty.
float light_blue_right_edge() {
  // Stays 0 when no vertex matches. Looking at vertices is enough for an edge, because the corners
  // of a filled shape are its outermost points.
  float right = 0;
  const ImDrawData* data = ImGui::GetDrawData();
  for (int i = 0; i < data->CmdListsCount; ++i) {
    for (const ImDrawVert& vertex : data->CmdLists[i]->VtxBuffer) {
      const float r = static_cast<float>(vertex.col >> IM_COL32_R_SHIFT & 0xFF);
      const float g = static_cast<float>(vertex.col >> IM_COL32_G_SHIFT & 0xFF);
      const float b = static_cast<float>(vertex.col >> IM_COL32_B_SHIFT & 0xFF);
      // The pulse dims the three channels together, so blue gives the brightness and red and green
      // must fit it within 2. For (138, 173, 184) the scale is 184 / 230 = 0.8, which expects
      // about 138 and 173, so it matches. Below 0.6 a colour is taken for something else.
      const float scale = b / 230.0f;
      if (scale < 0.6f || std::abs(r - 173 * scale) > 2 || std::abs(g - 216 * scale) > 2) continue;
      right = std::max(right, vertex.pos.x);
    }
  }
  return right;
}

// The stored fraction and the percentage go beyond the range 0 to 1, while the drawn fill stays
// within the bar. For 0.4 the edge lies near 0.4 * 630 = 252, inside the allowed 200 to 280. For
// 3e7 the percentage would be 3e9, more than a 32-bit int holds, so the label stops at 2147483647.
TEST_F(Installation, TheBarShowsTheFractionAndItsUnclampedPercentage) {
  struct Case {
    float fraction;
    std::string message;
    std::string label;
    std::string logged;
    float blue_from, blue_to;  // where the light blue may end, in pixels of the 630 wide window
    bool still;
  };
  const std::vector<Case> cases = {
      {0.4f, "Fetching launch jsons...", "40%", "40% - Fetching launch jsons...", 200, 280, false},
      {1.0f, "done", "100%", "100% - done", 600, 630, true},
      {1.25f, "over", "125%", "125% - over", 600, 630, true},
      {-0.5f, "under", "-50%", "-50% - under", 0, 100, false},
      {3e7f, "far over", "2147483647%", "2147483647% - far over", 600, 630, true},
  };
  std::latch release(1);
  auto [sender, receiver] = runtime::channel<actions::ProgressReport>();
  auto handle = runtime::spawn([&release]() -> Result<void> {
    release.wait();
    return {};
  });
  app.installation = InstallationProgress{
      .messages = {}, .task = InstallationProgress::Task{std::move(receiver), handle}, .progress = 0.0f};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    actions::report_text(sender, c.fraction, c.message);
    harness.frame();
    // Exact comparison of floats is right here: the value is meant to be stored as it was sent,
    // without clamping or arithmetic.
    EXPECT_EQ(app.installation->progress, c.fraction);
    EXPECT_TRUE(harness.shows(c.label));
    EXPECT_EQ(log.texts().back(), c.logged);
    // Frames over more than a pulse's interval of the toolkit's clock, once the frames asked
    // for before have landed.
    harness.frames(15);
    std::this_thread::sleep_for(300ms);
    // The count is read after the pause, so requests still under way from the earlier frames are
    // not credited to the next fifteen.
    const int repaints = desktop->repaints();
    harness.frames(15);
    EXPECT_GE(light_blue_right_edge(), c.blue_from);
    EXPECT_LE(light_blue_right_edge(), c.blue_to);
    if (c.still) {
      // A fraction of 1 or more leaves the bar still. A request here would mean that a finished
      // bar keeps the window redrawing for nothing.
      EXPECT_FALSE(desktop->wait_for_repaint(repaints, 400ms)) << "a still bar asks for no frames";
    } else {
      EXPECT_TRUE(desktop->wait_for_repaint(repaints, 1s)) << "a pulsing bar asks for the next frame";
    }
  }
  release.count_down();
  frames_until_handed_over();
}

TEST_F(Installation, BackIsInertWhileTheTaskRunsAndGoesBackAfterwards) {
  // These choices are compared again at the end, to show that going back returns to the form as it
  // was left.
  load_lists();
  app.version_input = "1.20.1";
  app.mode = InstallMode::Mmc;
  app.generate_zip = false;
  std::latch release(1);
  auto handle = fake_installation([&](const actions::ProgressSender& progress) -> Result<void> {
    // The bar is full while the task still runs, so this shows that Back depends on the task's end
    // and not on the progress.
    actions::report_text(progress, 1.0f, "done");
    release.wait();
    return {};
  });
  harness.frames(2);
  // A true result means just that the button was found and clicked; whether the click had an
  // effect is checked next.
  ASSERT_TRUE(harness.click("Back"));
  EXPECT_TRUE(app.installation.has_value()) << "Back went back while the installation ran";

  release.count_down();
  ASSERT_TRUE(eventually([&] { return handle.is_finished(); }));
  harness.frame();  // the hand-off
  ASSERT_TRUE(desktop->wait_for_dialogs(1));
  ASSERT_TRUE(harness.click("Back"));
  EXPECT_FALSE(app.installation.has_value());
  // The form is drawn from the frame after the one in which Back cleared the installation.
  harness.frame();
  EXPECT_TRUE(harness.shows("Install"));
  EXPECT_EQ(app.version_input, "1.20.1");
  EXPECT_EQ(app.mode, InstallMode::Mmc);
  EXPECT_FALSE(app.generate_zip);
}

// Within one update the page is drawn before the hand-off. A click on Back that lands in the first
// frame after the task's end therefore clears the installation before its result can be taken, and
// no dialog follows.
TEST_F(Installation, BackBeforeTheHandOffShowsNoResult) {
  std::latch release(1);
  auto handle = fake_installation([&](const actions::ProgressSender&) -> Result<void> {
    release.wait();
    return {};
  });
  harness.frame();
  auto back = harness.find_one("Back");
  ASSERT_TRUE(back.has_value());
  // Pressed while the installation runs, released once it has ended: the release is the click,
  // in the frame before any hand-off could take the task.
  harness.move_to(back->centre());
  // The button is held down by hand because the task has to end between press and release, which a
  // complete click leaves no room for.
  ImGui::GetIO().MouseDown[0] = true;
  harness.frame();
  EXPECT_TRUE(app.installation.has_value());
  release.count_down();
  ASSERT_TRUE(eventually([&] { return handle.is_finished(); }));
  ImGui::GetIO().MouseDown[0] = false;
  harness.frame();
  EXPECT_FALSE(app.installation.has_value());
  // Further frames and a pause give a late dialog the chance to appear before the check that there
  // is none.
  harness.frames(3);
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(desktop->dialogs().empty());
}

TEST_F(Installation, TheEndOfTheTaskAsksForTheFrameThatHandsItOver) {
  std::latch release(1);
  auto handle = fake_installation([&](const actions::ProgressSender& progress) -> Result<void> {
    actions::report_text(progress, 1.0f, "done");
    release.wait();  // the installer still tidies up after its last pair
    return {};
  });
  // Frames are drawn until the full bar's message is in; from then on the test draws none and
  // watches for requests instead.
  ASSERT_TRUE(eventually([&] {
    harness.frame();
    return !app.installation->messages.empty();
  }));
  // The bar stands at its end: nothing asks for frames any more, and no input comes.
  std::this_thread::sleep_for(300ms);
  // The quiet period is checked first. Without it, a request left over from the bar could pass for
  // the one made by the task's end.
  const int seen = desktop->repaints();
  EXPECT_FALSE(desktop->wait_for_repaint(seen, 200ms));
  release.count_down();
  ASSERT_TRUE(desktop->wait_for_repaint(seen, 10s)) << "the installation's end asked for no frame";
  EXPECT_TRUE(handle.is_finished()) << "asked for a frame before the end";
  harness.frame();
  EXPECT_FALSE(app.installation->task.has_value());
  ASSERT_TRUE(desktop->wait_for_dialogs(1));
  EXPECT_EQ(desktop->dialogs()[0].title, "Installation Successful");
}

TEST_F(Installation, SuccessOffersThePageAndReportsABrowserThatFails) {
  // Set before the installation starts, so the failure is in place when the Yes below makes the
  // window open the page.
  desktop->set_browser_result(std::unexpected(InstallerError("no browser here")));
  fake_installation([](const actions::ProgressSender&) -> Result<void> { return {}; });
  frames_until_handed_over();
  ASSERT_TRUE(desktop->wait_for_dialogs(1));
  EXPECT_EQ(desktop->dialogs()[0],
            (ShownDialog{"Installation Successful", SUCCESS_TEXT, DialogButtons::YesNo}));
  ASSERT_TRUE(desktop->answer_dialog(0, DialogAnswer::Yes));
  ASSERT_TRUE(desktop->wait_for_dialogs(2));
  EXPECT_THAT(desktop->opened_urls(), ElementsAre(net::TIVU_URL));
  // The second dialog gives the page's address for the user to open by hand; the browser's own
  // error text is not part of it.
  EXPECT_EQ(desktop->dialogs()[1],
            (ShownDialog{"Failed to open modrinth",
                         std::string("Failed to open modrinth page for Zalveth Standard Libraries.\n"
                                     "You can find it at ") +
                             net::TIVU_URL,
                         DialogButtons::Ok}));
}

TEST_F(Installation, NoToTheSuccessDialogEndsIt) {
  fake_installation([](const actions::ProgressSender&) -> Result<void> { return {}; });
  frames_until_handed_over();
  ASSERT_TRUE(desktop->wait_for_dialogs(1));
  ASSERT_TRUE(desktop->answer_dialog(0, DialogAnswer::No));
  // The wait is expected to run out: for 300 ms no second dialog may come.
  EXPECT_FALSE(desktop->wait_for_dialogs(2, 300ms));
  EXPECT_TRUE(desktop->opened_urls().empty());
}

// The log gets the bare error and the dialog adds the prefix "Failed to install: ". Exactly two
// records are expected, the error first.
TEST_F(Installation, AFailureIsLoggedThenShown) {
  fake_installation(
      [](const actions::ProgressSender&) -> Result<void> { return std::unexpected(InstallerError("X")); });
  frames_until_handed_over();
  // It ended short of the end: the bar stands still and asks for no more frames.
  harness.frames(15);
  std::this_thread::sleep_for(300ms);
  // Taken after the hand-off and a pause, so the request made by the task's end is already
  // counted. The progress is still 0 here, which would pulse if the task were running.
  const int repaints = desktop->repaints();
  harness.frames(15);
  EXPECT_FALSE(desktop->wait_for_repaint(repaints, 400ms));
  ASSERT_TRUE(desktop->wait_for_dialogs(1));
  EXPECT_THAT(desktop->dialogs(),
              ElementsAre(ShownDialog{"Installation Failed", "Failed to install: X", DialogButtons::Ok}));
  std::vector<testing::LogRecord> records = log.records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].level, spdlog::level::err);
  EXPECT_EQ(records[0].text, "X");
  EXPECT_EQ(records[1].level, spdlog::level::info);
  EXPECT_EQ(records[1].text, "Displaying dialog: Installation Failed: Failed to install: X");
}

// An exception in the task must end up as an ordinary failure with its text kept, not end the
// program, and the page must still allow going back.
TEST_F(Installation, ATaskThatStoppedWithoutAResultIsAFailure) {
  fake_installation([](const actions::ProgressSender&) -> Result<void> { throw std::runtime_error("boom"); });
  frames_until_handed_over();
  ASSERT_TRUE(desktop->wait_for_dialogs(1));
  const ShownDialog shown = desktop->dialogs()[0];
  EXPECT_EQ(shown.title, "Installation Failed");
  EXPECT_THAT(shown.text,
              ::testing::StartsWith("Failed to install: The installation stopped without a result: "));
  EXPECT_THAT(shown.text, HasSubstr("boom"));
  harness.frame();
  EXPECT_TRUE(harness.click("Back"));
  EXPECT_FALSE(app.installation.has_value());
}

// The language changes while the task waits: the dialog is worded when the result arrives and
// comes out in German, whereas messages already received keep their English text.
TEST_F(Installation, TheResultSpeaksTheLanguageOfItsMoment) {
  std::latch release(1);
  fake_installation([&](const actions::ProgressSender& progress) -> Result<void> {
    actions::report(progress, 0.5f, "client.info.fetching_launch_jsons");
    release.wait();
    return {};
  });
  ASSERT_TRUE(eventually([&] {
    harness.frame();
    return !app.installation->messages.empty();
  }));
  // A copy, so that the later comparison would notice if the stored messages were translated
  // again.
  const std::vector<std::string> english = app.installation->messages;
  ASSERT_EQ(english.size(), 1u);
  i18n::set_active_locale("de");
  release.count_down();
  frames_until_handed_over();
  ASSERT_TRUE(desktop->wait_for_dialogs(1));
  EXPECT_EQ(desktop->dialogs()[0].title, "Installation erfolgreich");
  EXPECT_EQ(app.installation->messages, english);
  harness.frame();
  // The display is checked too, since text translated only while drawing would leave the stored
  // messages unchanged.
  EXPECT_TRUE(harness.shows(english[0]));
}

}  // namespace
}  // namespace zalveth::ui::gui
