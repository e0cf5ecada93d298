// The terminal progress bar of a command-line installation: a bar over the terminal's width with
// the percentage, redrawn on a thread of its own, and messages printed above it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

namespace zalveth::ui::cli {

/// Safe for concurrent use from any thread: its own thread redraws it while its owner prints and
/// moves it. Constructing and destroying it belong to the owner.
class ProgressBar {
 public:
  /// The position of a full bar.
  static constexpr std::uint64_t LENGTH = 100;
  static constexpr std::chrono::milliseconds REDRAW_INTERVAL{100};
  /// Used when the output is not a terminal that reports its size.
  static constexpr std::size_t FALLBACK_COLUMNS = 80;

  /// A bar on standard error, drawn only when `drawing_allowed(STDERR_FILENO)`.
  ProgressBar();
  /// A bar on `fd` (not owned), drawn only when `enabled`. A bar that is not drawn writes
  /// nothing at all, its messages included.
  ProgressBar(int fd, bool enabled);
  /// Clears the bar if that has not happened yet.
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  /// Prints `message` on a line of its own above the bar; the line stays when the bar goes.
  void println(std::string_view message);
  /// Moves the bar; positions above LENGTH draw a full bar.
  void set_position(std::uint64_t position);
  /// Moves the bar to `position_for_fraction(fraction)`.
  void set_fraction(float fraction);
  std::uint64_t position() const;
  /// Stops the redraw and removes the bar from the terminal. Later calls do nothing.
  void finish_and_clear();

  /// The fraction times LENGTH, cut toward zero: negative or not a number gives 0; too large a
  /// value gives the largest position.
  static std::uint64_t position_for_fraction(float fraction);
  /// True when `fd` is a terminal, NO_COLOR is not set, and TERM is set and not "dumb".
  static bool drawing_allowed(int fd);
  /// One line of the bar, `columns` characters wide without its colour codes:
  /// "[" bar "] [" percent "%] ", the filled cells "#" and the head ">" in green, the rest "-"
  /// in cyan.
  static std::string render(std::uint64_t position, std::size_t columns);

 private:
  void redraw_loop(std::stop_token stop);
  void draw_locked(std::string_view before);
  void write_all(std::string_view text) const;
  std::size_t columns() const;

  // Set at construction and never changed: read without a lock.
  int fd_;
  bool drawn_;
  // State below is protected by mutex_, which also keeps writes to fd_ whole lines (the final
  // clear comes after the redraw thread is joined); wake_ waits on it.
  bool finished_ = false;
  std::uint64_t position_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable_any wake_;
  // Started by the constructor; stopped and joined by the first finish_and_clear.
  std::jthread redraw_;
};

}  // namespace zalveth::ui::cli
