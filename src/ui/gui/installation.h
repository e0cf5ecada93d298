// The start of an installation task from the window, shared by the install button and the tests
// that drive the progress view with installers of their own.
#pragma once

#include <functional>

#include "actions/progress.h"
#include "error.h"
#include "ui/gui/app.h"

namespace zalveth::ui::gui {

/// Runs `body` as the installation task with a new progress channel, whose sending end it gets,
/// and puts its record into `app.installation`. The task's end asks the window for a frame.
void start_installation_task(App& app, std::function<Result<void>(const actions::ProgressSender&)> body);

}  // namespace zalveth::ui::gui
