// The window front end.
#pragma once

#include "error.h"

namespace zalveth::ui::gui {

/// Runs the window road. Success: the window was closed, or no game version was available and
/// the start-up dialog was shown. An error means the window could not run (already logged).
Result<void> create_window();

}  // namespace zalveth::ui::gui
