// The pieces of the window's page, each drawn by `App::update` in its order.
#pragma once

#include "ui/gui/app.h"

namespace zalveth::ui::gui {

/// The language combo box and its menu, at the right edge of the form's first line.
void draw_language_row(App& app);

/// The form's four labelled rows and the options band (environment, version, loader, location).
void draw_form(App& app);

/// The install button; a click starts the installation of the chosen mode.
void draw_install_button(App& app);

/// The output box and the progress bar of the installation in `app.installation`.
void draw_progress_view(App& app);

/// The back button under the progress view: inert while the installation runs.
void draw_back_button(App& app);

/// After the central panel: hands a finished installation to its result task.
void hand_off_installation(App& app);

}  // namespace zalveth::ui::gui
