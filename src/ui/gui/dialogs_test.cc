/*
 * Drives the dialog functions against a fake desktop that holds each dialog open until the test
 * answers it or destroys the desktop. The caller gets a task handle back while the dialog is still
 * pending; the answer then travels through the future to the task, which runs the follow-up before
 * it finishes. Waiting for the handle to finish is therefore what makes the follow-up's results
 * ready to check.
 */
#include "ui/gui/dialogs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/fake_desktop.h"
#include "support/log_capture.h"

namespace zalveth::ui::gui {
namespace {

using ::testing::ElementsAre;
using testing::FakeDesktop;
using testing::LogCapture;
using testing::ShownDialog;

// Polls up to 500 times at 10 ms, about 5 seconds, so a stuck task fails the expectation instead
// of hanging the test in a join.
bool finishes(runtime::JoinHandle<runtime::Unit>& handle) {
  for (int i = 0; i < 500 && !handle.is_finished(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return handle.is_finished();
}

TEST(DisplayDialog, LogsShowsAndReturnsBeforeTheUserAnswers) {
  FakeDesktop desktop;
  LogCapture log;
  runtime::JoinHandle<runtime::Unit> handle = display_dialog(desktop, "Title", "line one\nline two");
  EXPECT_THAT(log.texts(), ElementsAre("Displaying dialog: Title: line one\nline two"));
  EXPECT_THAT(desktop.dialogs(), ElementsAre(ShownDialog{"Title", "line one\nline two", DialogButtons::Ok}));
  // Gives the task time to start; it must still be unfinished because no answer was given, not
  // because it has yet to run.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(handle.is_finished());
  ASSERT_TRUE(desktop.answer_dialog(0, DialogAnswer::Ok));
  EXPECT_TRUE(finishes(handle));
  EXPECT_TRUE(handle.join().has_value());
}

TEST(DisplayDialog, TheFollowUpGetsTheAnswerInsideTheDialogTask) {
  FakeDesktop desktop;
  const std::thread::id caller = std::this_thread::get_id();
  struct Seen {
    DialogAnswer answer = DialogAnswer::None;
    std::thread::id thread;
  };
  auto seen = std::make_shared<Seen>();
  auto handle =
      display_dialog_ext(desktop, "Question", "Yes?", DialogButtons::YesNo, [seen](DialogAnswer answer) {
        seen->answer = answer;
        seen->thread = std::this_thread::get_id();
      });
  EXPECT_EQ(desktop.dialogs().at(0).buttons, DialogButtons::YesNo);
  ASSERT_TRUE(desktop.answer_dialog(0, DialogAnswer::Yes));
  ASSERT_TRUE(finishes(handle));
  EXPECT_EQ(seen->answer, DialogAnswer::Yes);
  EXPECT_NE(seen->thread, caller);
}

TEST(DisplayDialog, ADialogThatCannotBeShownCountsAsClosedWithoutAnAnswer) {
  auto desktop = std::make_unique<FakeDesktop>();
  // Starts as Yes so that None at the end proves the follow-up ran.
  DialogAnswer seen = DialogAnswer::Yes;
  auto handle =
      display_dialog_ext(*desktop, "T", "x", DialogButtons::YesNo, [&](DialogAnswer a) { seen = a; });
  desktop.reset();  // a dialog still open when the platform goes is answered with None
  ASSERT_TRUE(finishes(handle));
  EXPECT_EQ(seen, DialogAnswer::None);
}

}  // namespace
}  // namespace zalveth::ui::gui
