/*
 * Plays the desktop from both sides under one mutex: window code makes requests, and the test
 * answers and inspects them. A dialog or folder pick is recorded and returns a future, while its
 * promise waits in open_dialogs_ or open_picks_ until the test answers. With an automatic answer
 * set, a dialog is resolved at once instead. New requests signal changed_, on which the wait
 * methods sleep, so a test usually triggers, waits, answers and then checks the records.
 */
#include "support/fake_desktop.h"

#include <utility>

namespace zalveth::testing {

using ui::gui::DialogAnswer;
using ui::gui::DialogButtons;

// A promise destroyed without a value would make the waiting get() throw broken_promise. Answered
// promises have been erased already, so none is set twice.
FakeDesktop::~FakeDesktop() {
  std::lock_guard lock(mutex_);
  for (auto& [index, promise] : open_dialogs_) promise.set_value(DialogAnswer::None);
  for (auto& promise : open_picks_) promise.set_value(std::nullopt);
}

void FakeDesktop::set_os_locale(std::optional<std::string> locale) {
  std::lock_guard lock(mutex_);
  os_locale_ = std::move(locale);
}

void FakeDesktop::set_random(std::uint64_t value) {
  std::lock_guard lock(mutex_);
  random_ = value;
}

void FakeDesktop::add_font(const std::string& family, ui::gui::FontFile file) {
  std::lock_guard lock(mutex_);
  fonts_[family] = std::move(file);
}

void FakeDesktop::set_browser_result(Result<void> result) {
  std::lock_guard lock(mutex_);
  browser_result_ = std::move(result);
}

// Dialogs that are already open are not touched and still need answer_dialog.
void FakeDesktop::set_auto_answer(std::optional<DialogAnswer> answer) {
  std::lock_guard lock(mutex_);
  auto_answer_ = answer;
}

std::vector<ShownDialog> FakeDesktop::dialogs() const {
  std::lock_guard lock(mutex_);
  return dialogs_;
}

// The count covers all dialogs shown so far, closed ones included: to wait for the second, pass 2
// even if the first was answered. Dialogs shown before the call count too.
bool FakeDesktop::wait_for_dialogs(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return dialogs_.size() >= count; });
}

bool FakeDesktop::answer_dialog(std::size_t index, DialogAnswer answer) {
  std::lock_guard lock(mutex_);
  // The index is the dialog's place in dialogs_, not among the open ones. The entry is erased once
  // answered, so a second answer returns false.
  auto open = open_dialogs_.find(index);
  if (open == open_dialogs_.end()) return false;
  open->second.set_value(answer);
  open_dialogs_.erase(open);
  return true;
}

std::vector<std::filesystem::path> FakeDesktop::picks() const {
  std::lock_guard lock(mutex_);
  return picks_;
}

bool FakeDesktop::answer_pick(std::optional<std::filesystem::path> folder) {
  std::lock_guard lock(mutex_);
  if (open_picks_.empty()) return false;
  open_picks_.front().set_value(std::move(folder));
  open_picks_.erase(open_picks_.begin());
  return true;
}

std::vector<std::string> FakeDesktop::opened_urls() const {
  std::lock_guard lock(mutex_);
  return urls_;
}

int FakeDesktop::repaints() const {
  std::lock_guard lock(mutex_);
  return repaints_;
}

// Read repaints() before the action and pass it as seen. With seen 3, a fourth request that came
// before this call makes it return at once, so none is missed.
bool FakeDesktop::wait_for_repaint(int seen, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return repaints_ > seen; });
}

std::vector<std::string> FakeDesktop::font_lookups() const {
  std::lock_guard lock(mutex_);
  return font_lookups_;
}

std::future<DialogAnswer> FakeDesktop::show_message_dialog(const std::string& title, const std::string& text,
                                                           DialogButtons buttons) {
  std::promise<DialogAnswer> promise;
  std::future<DialogAnswer> answer = promise.get_future();
  {
    std::lock_guard lock(mutex_);
    dialogs_.push_back({title, text, buttons});
    if (auto_answer_) {
      promise.set_value(*auto_answer_);
    } else {
      // The new dialog is the last entry, so the first one gets index 0. Record and promise are
      // stored under one lock, so a woken waiter can answer straight away.
      open_dialogs_.emplace(dialogs_.size() - 1, std::move(promise));
    }
  }
  changed_.notify_all();
  return answer;
}

std::future<std::optional<std::filesystem::path>> FakeDesktop::pick_folder(
    const std::filesystem::path& start) {
  std::promise<std::optional<std::filesystem::path>> promise;
  auto folder = promise.get_future();
  {
    std::lock_guard lock(mutex_);
    picks_.push_back(start);
    // Picks have no automatic answer; each stays open until answer_pick or the destructor.
    open_picks_.push_back(std::move(promise));
  }
  changed_.notify_all();
  return folder;
}

Result<void> FakeDesktop::open_browser(const std::string& url) {
  std::lock_guard lock(mutex_);
  // The address is recorded even when the set result is an error.
  urls_.push_back(url);
  return browser_result_;
}

void FakeDesktop::request_repaint() {
  {
    std::lock_guard lock(mutex_);
    ++repaints_;
  }
  changed_.notify_all();
}

std::optional<std::string> FakeDesktop::os_locale() {
  std::lock_guard lock(mutex_);
  return os_locale_;
}

std::uint64_t FakeDesktop::random_u64() {
  std::lock_guard lock(mutex_);
  return random_;
}

std::optional<ui::gui::FontFile> FakeDesktop::find_font(const std::string& family) {
  std::lock_guard lock(mutex_);
  // Recorded before the search, so families that are not found are listed too.
  font_lookups_.push_back(family);
  auto found = fonts_.find(family);
  if (found == fonts_.end()) return std::nullopt;
  return found->second;
}

}  // namespace zalveth::testing
