// Sizes of the window's design, given in points of the zoomed toolkit.
#pragma once

namespace zalveth::ui::gui {

/// The window draws everything 1.5 times larger than the toolkit's defaults: the shell builds the
/// fonts at this factor and scales the style by it, so ImGui's pixels are points times ZOOM.
inline constexpr float ZOOM = 1.5f;

/// ImGui pixels of a size given in points.
constexpr float pt(float points) { return points * ZOOM; }

}  // namespace zalveth::ui::gui
