#include "ui/gui/dialogs.h"

#include <future>
#include <utility>

#include "runtime/runtime.h"
#include "ui/gui/gui_log.h"

namespace zalveth::ui::gui {

runtime::JoinHandle<runtime::Unit> display_dialog(Desktop& desktop, const std::string& title,
                                                  const std::string& text) {
  return display_dialog_ext(desktop, title, text, DialogButtons::Ok, nullptr);
}

runtime::JoinHandle<runtime::Unit> display_dialog_ext(Desktop& desktop, const std::string& title,
                                                      const std::string& text, DialogButtons buttons,
                                                      std::function<void(DialogAnswer)> follow_up) {
  gui_logger().info("Displaying dialog: {}: {}", title, text);
  // The platform shows the dialog and hands back a pending answer at once; the task waits for
  // it, so that no caller does. Shared, because a task's function must be copyable.
  std::shared_future<DialogAnswer> answer = desktop.show_message_dialog(title, text, buttons).share();
  return runtime::spawn([answer = std::move(answer), follow_up = std::move(follow_up)] {
    DialogAnswer given = answer.get();
    if (follow_up) follow_up(given);
  });
}

}  // namespace zalveth::ui::gui
