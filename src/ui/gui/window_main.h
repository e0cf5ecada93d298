// The window module's one entry point, which the executable's loader (gui.cc) finds with dlsym
// after loading the module, and the window road it runs.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "error.h"
#include "ui/gui/app.h"
#include "ui/gui/desktop.h"
#include "ui/gui/shell.h"

/// Runs the window road (see `run_window_road`) with the platform desktop and the real shell, and
/// stores its outcome in `*result`. Success: the window was closed, or no game version was
/// available and the start-up dialog was shown and closed. An error: the window could not run;
/// it has been logged and shown already. The outcome travels through a pointer because the
/// symbol has C linkage (one unmangled name for dlsym); both sides share the executable's core,
/// so the C++ type is the same on both.
extern "C" __attribute__((visibility("default"))) void zalveth_window_main(zalveth::Result<void>* result);

namespace zalveth::ui::gui {

/// The symbol the loader looks up, and its type.
inline constexpr const char WINDOW_MAIN_SYMBOL[] = "zalveth_window_main";
using WindowMainFn = void (*)(Result<void>* result);

/// Opens the window and runs its loop until it is closed: `run_window` of the shell, or a stand-in
/// in tests.
using WindowRunner = std::function<std::expected<void, std::string>(const WindowOptions& options, App app,
                                                                    const AppCreator& creator)>;

/// What the window road talks to.
struct WindowRoad {
  std::shared_ptr<Desktop> desktop;
  WindowRunner run;
  /// Called once inside the app creator, when the ImGui context exists: loads the system fonts.
  std::function<void(Desktop& desktop)> load_fonts;
};

/// The window options: title "Zalveth Installer <VERSION>", 630 x 490, not resizable, the icon.
WindowOptions window_options();

/// The window road, on the main thread. The operating system's locale, when it names one, is the
/// active locale from here on. On success the window has been closed, or there was nothing to
/// offer (no game version could be fetched): that error has been logged and shown in the start-up
/// dialog, and the call returns once the user has closed it. On failure the window could not run:
/// the error has been logged and shown the same way, so the caller only goes on to its fallback.
Result<void> run_window_road(const WindowRoad& road);

}  // namespace zalveth::ui::gui
