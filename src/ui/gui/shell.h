// The window shell: an SDL2 window with an OpenGL 3 context and Dear ImGui, running the event
// loop on the calling (main) thread until the window is closed.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "error.h"
#include "ui/gui/app.h"
#include "ui/gui/desktop.h"

namespace zalveth::ui::gui {

struct WindowOptions {
  std::string title;  // "Zalveth Installer <VERSION>"
  int width = 630;    // inner size in points
  int height = 490;
  bool resizable = false;
  std::string_view icon_png;  // decoded by the shell
};

/// Called once on the main thread when the window and the ImGui context exist, before the first
/// frame: it loads the system fonts into the context. The shell then calls `app.update()` once
/// per frame until the window is closed.
using AppCreator = std::function<void(App& app)>;

/// Sets the current ImGui context up as the window draws it: a steady caret, the light theme (the
/// dark one when `dark`) and the style's sizes scaled by ZOOM. Frame tests draw with the same.
void set_up_context(bool dark);

/// The platform implementation of Desktop used by the real window (GTK dialogs and folder
/// chooser, xdg-open, fontconfig, the environment's locale, a random device). Its repaint
/// request reaches the running shell's event loop.
std::shared_ptr<Desktop> make_platform_desktop();

/// Opens the window and runs its event loop until the window is closed. A frame is drawn after
/// input and after a repaint request (Desktop::request_repaint, from any thread; an animated
/// widget asks for its next frame that way), at most 60 a second; otherwise the loop sleeps.
/// Dialogs of the platform desktop still open when the window closes are dismissed. An error:
/// the window could not be opened (no X11/Wayland display, no GL context) or the loop failed;
/// the message is the window layer's own text, converted by the caller with `from_window_error`.
std::expected<void, std::string> run_window(const WindowOptions& options, App app, const AppCreator& creator);

}  // namespace zalveth::ui::gui
