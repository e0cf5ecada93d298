// Native message dialogs shown from tasks of their own, so that no caller waits.
#pragma once

#include <functional>
#include <string>

#include "runtime/task.h"
#include "ui/gui/desktop.h"

namespace zalveth::ui::gui {

/// Logs "Displaying dialog: {title}: {text}", shows an information dialog with OK and returns
/// the handle of the task that waits for it to close.
runtime::JoinHandle<runtime::Unit> display_dialog(Desktop& desktop, const std::string& title,
                                                  const std::string& text);

/// The same with `buttons`; `follow_up` is called with the answer inside the dialog task.
runtime::JoinHandle<runtime::Unit> display_dialog_ext(Desktop& desktop, const std::string& title,
                                                      const std::string& text, DialogButtons buttons,
                                                      std::function<void(DialogAnswer)> follow_up);

}  // namespace zalveth::ui::gui
