// Test helpers for the real window: a private X server (Xvfb) per test, a program running on it in
// the background, and the X11 tools that find, inspect, photograph and close its windows.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/process.h"

namespace zalveth::testing {

/// An Xvfb server on a free display number, started by the constructor (which throws when it
/// cannot start) and stopped by the destructor, which also ends the X clients still on it.
class Xvfb {
 public:
  explicit Xvfb(const std::string& screen = "1280x1024x24");
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  /// ":N".
  const std::string& display() const { return display_; }
  /// Settings for a program that should run on this server: DISPLAY, and no Wayland.
  std::map<std::string, std::optional<std::string>> env() const;

  /// Runs an X11 tool (xdotool, xprop, import, ...) against this server.
  ProcessResult tool(std::vector<std::string> argv) const;

  /// The ids of the windows whose name matches `pattern` (xdotool search --name), waiting up to
  /// `timeout` for at least one; empty when none appeared.
  std::vector<std::string> wait_for_windows(
      const std::string& pattern, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  /// The same without waiting.
  std::vector<std::string> windows(const std::string& pattern) const;

  /// Saves `window` ("root" for the whole screen) as a PNG file; false when import failed.
  bool screenshot(const std::string& window, const std::filesystem::path& png) const;

  /// Asks `window` to close as a window manager would for its close button (WM_DELETE_WINDOW).
  bool close_window(const std::string& window) const;

 private:
  pid_t pid_ = -1;
  std::string display_;
};

/// A program running in the background with its output kept in files; killed and reaped by the
/// destructor when it is still running.
class Background {
 public:
  /// Starts `argv` with `env` added to the environment, in `cwd` when given.
  Background(const std::vector<std::string>& argv,
             const std::map<std::string, std::optional<std::string>>& env,
             const std::optional<std::filesystem::path>& cwd = std::nullopt);
  ~Background();
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  pid_t pid() const { return pid_; }
  /// Its exit status (128 + signal when killed), once it ends within `timeout`; none while it runs.
  std::optional<int> wait(std::chrono::milliseconds timeout);
  /// What it wrote to standard error so far.
  std::string err() const;
  std::string out() const;
  /// Waits up to `timeout` until its standard error holds `text`.
  bool wait_for_err(const std::string& text,
                    std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

/// Where screenshots of the tests are kept: build/screenshots/, made when missing.
std::filesystem::path screenshot_dir();

}  // namespace zalveth::testing
