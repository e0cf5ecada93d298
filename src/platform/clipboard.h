// The desktop clipboard. On X11 and Wayland the clipboard is served by the program that set it, so
// the text is handed to a helper tool that keeps serving it after this program has ended.
#pragma once

#include <string_view>

#include "error.h"

namespace zalveth::platform {

/// Puts `text` on the clipboard through `wl-copy` when WAYLAND_DISPLAY is set, else through
/// `xclip -selection clipboard -i` when DISPLAY is set. No display, a tool that cannot be started
/// and a tool that ends with a status other than 0 are failures.
Result<void> copy_to_clipboard(std::string_view text);

}  // namespace zalveth::platform
