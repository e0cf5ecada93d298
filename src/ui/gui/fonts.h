// The window's three fonts. The font loader (ui/font_loader.h) builds them into the ImGui atlas
// before the first frame, in this order, so that a frame finds each by its place in the atlas.
#pragma once

#include <imgui.h>

namespace zalveth::ui::gui {

/// Sizes in points; the fonts are built at ZOOM times these (ui/gui/metrics.h), not scaled later,
/// so that their glyphs stay sharp.
inline constexpr float BODY_FONT_POINTS = 13.0f;       // labels, buttons, text boxes
inline constexpr float HEADING_FONT_POINTS = 20.0f;    // the title and the heading-style buttons
inline constexpr float MONOSPACE_FONT_POINTS = 10.0f;  // the installation's output

enum class WindowFont { Body = 0, Heading = 1, Monospace = 2 };

/// The font `which` of the current context; the context's default font when the window's fonts
/// were not built into it (a test context with fonts of its own).
inline ImFont* window_font(WindowFont which) {
  const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  const int index = static_cast<int>(which);
  return index < atlas.Fonts.Size ? atlas.Fonts[index] : ImGui::GetFont();
}

inline ImFont* heading_font() { return window_font(WindowFont::Heading); }
inline ImFont* monospace_font() { return window_font(WindowFont::Monospace); }

}  // namespace zalveth::ui::gui
