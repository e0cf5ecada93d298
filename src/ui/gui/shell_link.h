// What the platform desktop reaches of the running window shell: waking its event loop, and its
// window as the parent of the folder chooser.
#pragma once

namespace zalveth::ui::gui::shell_link {

// Every function here is safe from any thread: the shell's side is guarded by the lock (and the
// atomics) of its loop link in shell.cc.

/// Makes the running event loop draw a frame soon. Any thread; does nothing while no window runs.
/// Requests made before that frame is drawn count as one.
void request_repaint();

/// Frames drawn by the running shell since it started; what the window's tests watch.
long frames_drawn();

/// The X11 id of the open window; 0 while none is open or when it is not an X11 window.
unsigned long x11_window();

}  // namespace zalveth::ui::gui::shell_link
