/*
 * Draws a one-line bar on a file descriptor and keeps it fresh from a background thread. Setters
 * only store the position under the mutex; the thread, and println for its message, draw it
 * through draw_locked, which needs the mutex held. finish_and_clear ends drawing for good: it sets
 * the flag, joins the thread, then erases the line.
 */
#include "ui/cli/progress_bar.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "fd_io.h"

namespace zalveth::ui::cli {

namespace {

// Back to the first column, then erase the whole line; the cursor stays on that line, so the next
// bar replaces the old one.
constexpr std::string_view CLEAR_LINE = "\r\x1b[2K";
constexpr std::string_view GREEN = "\x1b[32m";
constexpr std::string_view CYAN = "\x1b[36m";
constexpr std::string_view RESET = "\x1b[0m";

}  // namespace

ProgressBar::ProgressBar() : ProgressBar(STDERR_FILENO, drawing_allowed(STDERR_FILENO)) {}

ProgressBar::ProgressBar(int fd, bool enabled) : fd_(fd), drawn_(enabled) {
  if (!drawn_) return;
  {
    std::lock_guard lock(mutex_);
    draw_locked("");
  }
  // Started after the first draw, when all members the thread uses are initialised.
  redraw_ = std::jthread([this](std::stop_token stop) { redraw_loop(std::move(stop)); });
}

ProgressBar::~ProgressBar() { finish_and_clear(); }

void ProgressBar::println(std::string_view message) {
  std::lock_guard lock(mutex_);
  if (!drawn_ || finished_) return;
  std::string before(CLEAR_LINE);
  before.append(message);
  before.push_back('\n');
  draw_locked(before);
}

void ProgressBar::set_position(std::uint64_t position) {
  std::lock_guard lock(mutex_);
  position_ = position;
}

void ProgressBar::set_fraction(float fraction) { set_position(position_for_fraction(fraction)); }

std::uint64_t ProgressBar::position() const {
  std::lock_guard lock(mutex_);
  return position_;
}

void ProgressBar::finish_and_clear() {
  {
    std::lock_guard lock(mutex_);
    if (finished_) return;
    finished_ = true;
  }
  // Joined with the mutex released: the thread must take it again to leave its wait, so holding it
  // here would deadlock.
  if (redraw_.joinable()) {
    redraw_.request_stop();
    redraw_.join();
  }
  if (drawn_) write_all(CLEAR_LINE);
}

std::uint64_t ProgressBar::position_for_fraction(float fraction) {
  // Multiplied in single precision, as the fraction arrives: 0.29f gives 29, not 28.
  float scaled = fraction * static_cast<float>(LENGTH);
  if (std::isnan(scaled) || scaled <= 0.0f) return 0;
  // This is 2^64, one above the largest position; casting a float that large to the integer would
  // be undefined.
  if (scaled >= 18446744073709551616.0f) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(scaled);
}

bool ProgressBar::drawing_allowed(int fd) {
  if (isatty(fd) == 0) return false;
  if (std::getenv("NO_COLOR") != nullptr) return false;
  const char* term = std::getenv("TERM");
  return term != nullptr && std::strcmp(term, "dumb") != 0;
}

std::string ProgressBar::render(std::uint64_t position, std::size_t columns) {
  std::uint64_t shown = std::min(position, LENGTH);
  std::string percent = std::to_string(shown * 100 / LENGTH);
  std::size_t frame = std::string_view("[] [%] ").size() + percent.size();
  std::size_t width = columns > frame ? columns - frame : 0;
  std::size_t filled = static_cast<std::size_t>(shown * width / LENGTH);
  // Position 50 in 20 columns: the frame takes 9, the width is 11, 5 cells are filled, 1 is the
  // head and 5 are left. The head needs a free cell, which also keeps `rest` from wrapping below
  // zero.
  std::size_t head = position > 0 && filled < width ? 1 : 0;
  std::size_t rest = width - filled - head;

  std::string line = "[";
  line.append(GREEN).append(filled, '#').append(head, '>').append(RESET);
  line.append(CYAN).append(rest, '-').append(RESET);
  line.append("] [").append(percent).append("%] ");
  return line;
}

void ProgressBar::redraw_loop(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  // The predicate stays false, so a timeout and a stop both return false and the stop has to be
  // asked for separately. The wait releases the mutex, and a stop request ends it early.
  while (!wake_.wait_for(lock, stop, REDRAW_INTERVAL, [] { return false; }) && !stop.stop_requested()) {
    draw_locked("");
  }
}

void ProgressBar::draw_locked(std::string_view before) {
  std::string text(before);
  text.append(CLEAR_LINE);
  text.append(render(position_, columns()));
  write_all(text);
}

void ProgressBar::write_all(std::string_view text) const {
  // A terminal that went away takes no progress; the installation goes on.
  static_cast<void>(zalveth::write_all(fd_, text));
}

// Asked at each draw, so the bar follows a resized terminal.
std::size_t ProgressBar::columns() const {
  winsize size{};
  if (ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return FALLBACK_COLUMNS;
}

}  // namespace zalveth::ui::cli
