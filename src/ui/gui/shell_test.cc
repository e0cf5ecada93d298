#include "ui/gui/shell.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "support/fake_desktop.h"
#include "support/frame_harness.h"
#include "support/xvfb.h"
#include "ui/gui/shell_link.h"
#include "ui/gui/window_main.h"

namespace zalveth::ui::gui {
namespace {

using namespace std::chrono_literals;

// The real shell on an X server of the test's own, driven from a second thread as the window's
// tasks drive it: it must sleep while nothing happens, draw once for a burst of repaint requests,
// and never draw more than 60 frames a second however often it is asked.
TEST(Shell, DrawsOnRepaintRequestsFromAnyThreadAtMostSixtyTimesASecondAndOtherwiseSleeps) {
  testing::Xvfb xvfb;
  setenv("DISPLAY", xvfb.display().c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");

  struct {
    bool started = false;
    long idle_frames = -1;
    long burst_frames = -1;
    long paced_frames = -1;
  } seen;
  std::thread driver([&] {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (shell_link::frames_drawn() == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
    seen.started = shell_link::frames_drawn() > 0;
    if (seen.started) {
      std::this_thread::sleep_for(500ms);  // the frames owed to the window's first events
      const long settled = shell_link::frames_drawn();
      std::this_thread::sleep_for(500ms);
      seen.idle_frames = shell_link::frames_drawn() - settled;

      for (int i = 0; i < 10; ++i) shell_link::request_repaint();
      std::this_thread::sleep_for(300ms);
      seen.burst_frames = shell_link::frames_drawn() - settled;

      const long before = shell_link::frames_drawn();
      const auto second = std::chrono::steady_clock::now() + 1s;
      while (std::chrono::steady_clock::now() < second) {
        shell_link::request_repaint();
        std::this_thread::sleep_for(1ms);
      }
      seen.paced_frames = shell_link::frames_drawn() - before;
    }
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
  });
  std::expected<void, std::string> ran =
      run_window(window_options(), ui::gui::App::initial(std::make_shared<testing::FakeDesktop>()), nullptr);
  driver.join();
  unsetenv("DISPLAY");

  ASSERT_TRUE(ran) << ran.error();
  ASSERT_TRUE(seen.started);
  EXPECT_EQ(seen.idle_frames, 0);
  EXPECT_GE(seen.burst_frames, 1);
  EXPECT_LE(seen.burst_frames, 3);  // requests made before their frame is drawn count as one
  EXPECT_GT(seen.paced_frames, 1);
  EXPECT_LE(seen.paced_frames, 61);
}

TEST(Shell, WithoutADisplayItFailsInsteadOfDrawingNowhere) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  std::expected<void, std::string> ran =
      run_window(window_options(), ui::gui::App::initial(std::make_shared<testing::FakeDesktop>()), nullptr);
  ASSERT_FALSE(ran);
  EXPECT_TRUE(ran.error().starts_with("No X11 or Wayland display is available") ||
              ran.error().starts_with("Cannot start SDL's video subsystem"))
      << ran.error();
}

}  // namespace
}  // namespace zalveth::ui::gui
