// Where the real window's widgets are, for the tests that drive it under Xvfb, and the pointer
// and keyboard input that reaches them. A change to the form's layout moves these points once.
#pragma once

#include <string>

#include "support/xvfb.h"

namespace zalveth::testing {

/// A point of the window's content, from its top left.
struct Point {
  int x;
  int y;
};

/// The content's size: the window opens at 630 x 490.
inline constexpr Point WINDOW_SIZE{630, 490};

inline constexpr Point CLIENT_BUTTON{140, 110};
inline constexpr Point MMC_BUTTON{385, 110};
inline constexpr Point SERVER_BUTTON{552, 110};
inline constexpr Point SEARCH_BOX{135, 188};
/// The first row of the version list that opens under the search box.
inline constexpr Point FIRST_LIST_ROW{100, 234};
inline constexpr Point LOADER_TYPE_BOX{75, 266};
/// The second entry of the open loader type list.
inline constexpr Point SECOND_LOADER_TYPE{75, 326};
inline constexpr Point PICK_BUTTON{505, 344};
inline constexpr Point INSTALL_BUTTON{315, 454};

/// Moves the pointer to `at` in `window` and clicks the left button there. Waiting for the frames
/// that follow is the caller's.
inline void click_at(const Xvfb& display, const std::string& window, Point at) {
  // Without --sync, which waits for the pointer to leave where it was: on a second click at the
  // same point it never does, and xdotool waits seconds before giving up.
  display.tool(
      {"xdotool", "mousemove", "--window", window, std::to_string(at.x), std::to_string(at.y), "click", "1"});
}

/// Focuses `window` and types `text` into it, a key every 40 ms.
inline void type_into(const Xvfb& display, const std::string& window, const std::string& text) {
  display.tool({"xdotool", "windowfocus", "--sync", window});
  display.tool({"xdotool", "type", "--delay", "40", text});
}

}  // namespace zalveth::testing
