// The default web browser.
#pragma once

#include <string>

#include "error.h"

namespace zalveth::platform {

/// Hands `url` to `xdg-open` and waits for its answer: no xdg-open, or an exit status other than
/// 0, is a failure. (Asking the desktop through SDL cannot fail visibly, so it is not used.)
Result<void> open_in_browser(const std::string& url);

}  // namespace zalveth::platform
