// The module's exported entry, kept apart from the window road so that tests, which link the
// window library without a display, never pull in the real shell.
#include "ui/font_loader.h"
#include "ui/gui/window_main.h"

extern "C" void zalveth_window_main(zalveth::Result<void>* result) {
  using namespace zalveth::ui::gui;
  WindowRoad road{.desktop = make_platform_desktop(),
                  .run = run_window,
                  .load_fonts = zalveth::ui::font_loader::load_system_font};
  *result = run_window_road(road);
}
