// A Desktop for frame tests: it shows nothing, records every dialog, folder pick, browser call
// and repaint request, and answers them when the test says so.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ui/gui/desktop.h"

namespace zalveth::testing {

/// A message dialog as the window asked for it.
struct ShownDialog {
  std::string title;
  std::string text;
  ui::gui::DialogButtons buttons = ui::gui::DialogButtons::Ok;

  bool operator==(const ShownDialog&) const = default;
};

/// Safe for concurrent access: dialogs come from worker threads, frames from the test's thread.
/// Dialogs and picks that are still open when the desktop goes are answered with None, so no
/// task waits for ever.
class FakeDesktop : public ui::gui::Desktop {
 public:
  FakeDesktop() = default;
  ~FakeDesktop() override;

  // --- what the desktop answers (set before use) ---
  /// The operating system's locale identifier; none: it cannot be read.
  void set_os_locale(std::optional<std::string> locale);
  /// The value of every random draw (default: the largest, which never sets the easter egg).
  void set_random(std::uint64_t value);
  /// Installs a font file under `family` for find_font.
  void add_font(const std::string& family, ui::gui::FontFile file);
  /// The result of every later open_browser.
  void set_browser_result(Result<void> result);
  /// Answers every later dialog at once with `answer`; nullopt (the default): dialogs stay open
  /// until answer_dialog.
  void set_auto_answer(std::optional<ui::gui::DialogAnswer> answer);

  // --- what the window did ---
  std::vector<ShownDialog> dialogs() const;
  /// Waits until at least `count` dialogs were shown; false on time-out.
  bool wait_for_dialogs(std::size_t count,
                        std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  /// Closes dialog number `index` (in the order shown) with `answer`; false when it is not open.
  bool answer_dialog(std::size_t index, ui::gui::DialogAnswer answer);
  /// The start folders of every folder pick, in order.
  std::vector<std::filesystem::path> picks() const;
  /// Closes the oldest open folder pick with `folder` (none: cancelled); false when none is open.
  bool answer_pick(std::optional<std::filesystem::path> folder);
  std::vector<std::string> opened_urls() const;
  /// Repaint requests so far.
  int repaints() const;
  /// Waits until more than `seen` repaints were requested; false on time-out.
  bool wait_for_repaint(int seen, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  /// Families asked for with find_font, in order.
  std::vector<std::string> font_lookups() const;

  // --- Desktop ---
  std::future<ui::gui::DialogAnswer> show_message_dialog(const std::string& title, const std::string& text,
                                                         ui::gui::DialogButtons buttons) override;
  std::future<std::optional<std::filesystem::path>> pick_folder(const std::filesystem::path& start) override;
  Result<void> open_browser(const std::string& url) override;
  void request_repaint() override;
  std::optional<std::string> os_locale() override;
  std::uint64_t random_u64() override;
  std::optional<ui::gui::FontFile> find_font(const std::string& family) override;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;  // signalled when a dialog, pick or repaint is recorded
  // State below is protected by mutex_.
  std::optional<std::string> os_locale_;
  std::uint64_t random_ = UINT64_MAX;
  std::map<std::string, ui::gui::FontFile> fonts_;
  Result<void> browser_result_;
  std::optional<ui::gui::DialogAnswer> auto_answer_;
  std::vector<ShownDialog> dialogs_;
  std::map<std::size_t, std::promise<ui::gui::DialogAnswer>> open_dialogs_;
  std::vector<std::filesystem::path> picks_;
  std::vector<std::promise<std::optional<std::filesystem::path>>> open_picks_;
  std::vector<std::string> urls_;
  std::vector<std::string> font_lookups_;
  int repaints_ = 0;
};

}  // namespace zalveth::testing
