/*
 * Tests the bar at three levels: the pure functions for position and rendering, the bytes a live
 * bar writes to a pipe, and the choice to draw on a pseudo-terminal. Capture collects the output,
 * visible strips the escape sequences so that text can be compared, and ScopedEnv changes the
 * environment for one case at a time. The timed tests sleep for two redraw intervals to give the
 * bar's thread time to act.
 */
#include "ui/cli/progress_bar.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <thread>

namespace zalveth::ui::cli {
namespace {

// The characters a terminal shows, colour codes left out.
std::string visible(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\x1b') {
      while (i < text.size() && text[i] != 'm' && text[i] != 'K') ++i;
      // The inner loop stops on the closing letter and the outer increment steps over it. Carriage
      // returns and newlines are kept.
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

// Everything written to a pipe until its writing end is closed.
class Capture {
 public:
  Capture() {
    if (pipe(fds_) != 0) throw std::runtime_error("pipe");
  }
  ~Capture() {
    if (fds_[0] >= 0) close(fds_[0]);
    if (fds_[1] >= 0) close(fds_[1]);
  }
  int fd() const { return fds_[1]; }
  // The writing end is closed first, as the read would otherwise wait for more instead of
  // reporting the end; -1 keeps the destructor from closing it again. Nothing is read before this
  // call, so the output has to fit in the pipe's buffer.
  std::string finish() {
    close(fds_[1]);
    fds_[1] = -1;
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds_[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    return text;
  }

 private:
  int fds_[2] = {-1, -1};
};

TEST(ProgressBar, PositionIsTheFractionTimesTheLengthCutTowardZero) {
  struct Case {
    float fraction;
    std::uint64_t position;
  };
  // Values above one are not capped here: 1.2 gives 120, and render does the capping. 0.005 gives
  // 0.5, which is cut to 0.
  const Case cases[] = {
      {0.0f, 0},
      {0.005f, 0},
      {0.29f, 29},
      {0.5f, 50},
      {0.999f, 99},
      {1.0f, 100},
      {1.2f, 120},
      {-0.1f, 0},
      {-0.0f, 0},
      {std::nanf(""), 0},
      {std::numeric_limits<float>::infinity(), std::numeric_limits<std::uint64_t>::max()},
      {-std::numeric_limits<float>::infinity(), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProgressBar::position_for_fraction(c.fraction), c.position) << c.fraction;
  }
}

TEST(ProgressBar, RenderFillsTheLineWithBarAndPercent) {
  struct Case {
    std::uint64_t position;
    std::size_t columns;
    std::string line;
  };
  // At 99 the frame takes 9 of 20 columns, and 99 * 11 / 100 fills 10 cells, so the head takes the
  // last one. At 120 both the bar and the percentage stop at 100.
  const Case cases[] = {
      {0, 20, "[------------] [0%] "},
      {50, 20, "[#####>-----] [50%] "},
      {100, 20, "[##########] [100%] "},
      {120, 20, "[##########] [100%] "},
      {1, 20, "[>-----------] [1%] "},
      {99, 20, "[##########>] [99%] "},
      {50, 5, "[] [50%] "},  // narrower than the frame: no bar, nothing cut
  };
  for (const Case& c : cases) {
    EXPECT_EQ(visible(ProgressBar::render(c.position, c.columns)), c.line) << c.position << " " << c.columns;
  }
  std::string line = visible(ProgressBar::render(37, 80));
  EXPECT_EQ(line.size(), 80u);
  // 37% of 71 cells: 26 filled, then the head.
  EXPECT_EQ(std::count(line.begin(), line.end(), '#'), 26);
  // The bracket is at index 0 and the filled cells at 1 to 26, so the head is at 27.
  EXPECT_EQ(line[27], '>');
}

TEST(ProgressBar, FilledPartIsGreenAndTheRestCyan) {
  std::string line = ProgressBar::render(50, 20);
  // The raw text is compared here, colour codes included: the head belongs to the green part, and
  // both colours are reset before the closing bracket.
  EXPECT_EQ(line, "[\x1b[32m#####>\x1b[0m\x1b[36m-----\x1b[0m] [50%] ");
}

TEST(ProgressBar, MessagesGoAboveTheBarWhichIsClearedAtTheEnd) {
  Capture capture;
  {
    ProgressBar bar(capture.fd(), true);
    bar.println("Downloading");
    bar.set_fraction(0.5f);
    EXPECT_EQ(bar.position(), 50u);
    // Setting the fraction draws nothing by itself, so "[50%]" can come before the second message
    // only if the thread redraws during this pause.
    std::this_thread::sleep_for(ProgressBar::REDRAW_INTERVAL * 2);
    bar.println("Writing profile");
    bar.finish_and_clear();
    bar.println("after the end");
  }
  std::string text = capture.finish();
  std::string shown = visible(text);
  EXPECT_NE(shown.find("Downloading\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Writing profile\n"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("after the end"), std::string::npos) << shown;
  // The steady redraw showed the new position before the second message.
  EXPECT_LT(shown.find("[50%]"), shown.find("Writing profile")) << shown;
  // The last thing written clears the bar's line.
  ASSERT_GE(text.size(), 5u);
  // Five bytes: carriage return, escape, "[", "2" and "K".
  EXPECT_EQ(text.substr(text.size() - 5), "\r\x1b[2K");
}

// Covers the first draw, the message, the periodic redraw and the final clear; the pause would let
// a running redraw thread show itself.
TEST(ProgressBar, WritesNothingWhenNotDrawn) {
  Capture capture;
  {
    ProgressBar bar(capture.fd(), false);
    bar.println("Downloading");
    bar.set_fraction(1.0f);
    std::this_thread::sleep_for(ProgressBar::REDRAW_INTERVAL * 2);
    bar.finish_and_clear();
  }
  EXPECT_EQ(capture.finish(), "");
}

// Sets an environment variable for the scope and restores it afterwards.
class ScopedEnv {
 public:
  // The old value is copied into a string, since setenv may invalidate the pointer getenv
  // returned. An empty `value` optional unsets the variable, while an empty string sets it to
  // nothing, a difference the NO_COLOR cases depend on. `name` is kept as a pointer and must
  // outlive the object.
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (saved_) {
      setenv(name_, saved_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

TEST(ProgressBar, DrawnOnlyOnAColourTerminal) {
  int master = -1;
  int slave = -1;
  winsize size{};
  // Different from FALLBACK_COLUMNS, so a bar of 60 proves that the width came from the terminal.
  size.ws_col = 60;
  size.ws_row = 20;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
  Capture pipe;
  struct Case {
    std::optional<std::string> term;
    std::optional<std::string> no_color;
    bool terminal;
    bool drawn;
  };
  // NO_COLOR forbids drawing by being set, even to an empty string. The second case has a suitable
  // TERM but a pipe, so only the terminal check can refuse it.
  const Case cases[] = {
      {"xterm-256color", std::nullopt, true, true}, {"xterm-256color", std::nullopt, false, false},
      {"xterm-256color", "", true, false},          {"xterm-256color", "1", true, false},
      {"dumb", std::nullopt, true, false},          {std::nullopt, std::nullopt, true, false},
  };
  for (const Case& c : cases) {
    // Both are restored at the end of each round, so no case sees the settings of the one before.
    ScopedEnv term("TERM", c.term);
    ScopedEnv no_color("NO_COLOR", c.no_color);
    EXPECT_EQ(ProgressBar::drawing_allowed(c.terminal ? slave : pipe.fd()), c.drawn)
        << c.term.value_or("<unset>") << " " << c.no_color.value_or("<unset>") << " " << c.terminal;
  }

  // On the terminal, the bar takes its width.
  {
    ProgressBar bar(slave, true);
    bar.finish_and_clear();
  }
  // The slave side is still open, so a blocking read would hang once the output is used up; now it
  // fails and ends the loop.
  fcntl(master, F_SETFL, O_NONBLOCK);
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(master, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  close(slave);
  close(master);
  std::string shown = visible(text);
  auto start = shown.find('[');
  auto end = shown.find("%] ");
  ASSERT_NE(start, std::string::npos) << shown;
  ASSERT_NE(end, std::string::npos) << shown;
  // `end` is where the three characters "%] " begin, so adding 3 counts the closing space too and
  // gives the full width.
  EXPECT_EQ(end + 3 - start, 60u) << shown;
}

}  // namespace
}  // namespace zalveth::ui::cli
