// The pieces of the installation form that live in files of their own, and the layout helpers
// they share.
#pragma once

#include <imgui.h>

#include <string_view>

#include "ui/gui/app.h"
#include "ui/gui/fonts.h"
#include "ui/gui/metrics.h"

namespace zalveth::ui::gui {

/// The version search box, its drop-down list and the two switches of the version filter.
void draw_version_row(App& app);

/// A check box in a band whose label wraps within `max_width` pixels; true when clicked (it has
/// then flipped `value`).
bool band_checkbox(const char* label, bool* value, float max_width);

/// The width of a band check box whose label stays on one line.
float band_checkbox_width(const char* label);

/// The button that opens the folder chooser for the current mode's directory.
void draw_pick_button(App& app);

/// Strokes the extra outline of a single-line text box just drawn while it is neither hovered
/// nor focused, so that an empty box on the light theme stays visible.
void draw_idle_outline();

/// A form row: a band 31 points high around the cursor (6 above, 25 below) spanning the column,
/// whose widgets `content` lays out left to right, each centred by `centre_in_band`. The column
/// then moves down by exactly 20 points. The band clips its widgets but is no window of its own,
/// so that it never covers the language row it overlaps.
template <class Content>
void row_band(const char* id, Content&& content);

/// Puts the next widget of the current band, `height` pixels high, at the band's vertical centre.
void centre_in_band(float height);

/// The band's height in pixels.
constexpr float BAND_HEIGHT = pt(31.0f);

namespace detail {
/// Top of the band being drawn, in window coordinates.
float& band_top();
}  // namespace detail

template <class Content>
void row_band(const char* id, Content&& content) {
  const ImVec2 start = ImGui::GetCursorPos();
  const ImVec2 screen = ImGui::GetCursorScreenPos();
  const float top = start.y - pt(6.0f);
  const float width = ImGui::GetContentRegionAvail().x;
  detail::band_top() = top;
  ImGui::PushID(id);
  ImGui::PushClipRect(ImVec2(screen.x, screen.y - pt(6.0f)), ImVec2(screen.x + width, screen.y + pt(25.0f)),
                      true);
  ImGui::BeginGroup();
  content();
  ImGui::EndGroup();
  ImGui::PopClipRect();
  ImGui::PopID();
  ImGui::SetCursorPos(ImVec2(start.x, start.y + pt(20.0f)));
}

/// Moves the column down by `points` without the toolkit's item spacing.
void add_space(float points);

/// The width of a button labelled `label` in the current font, at least `minimum` pixels.
float button_width(const char* label, float minimum = 0.0f);

/// The tallest a drop-down list may grow: 130 points of entries and its padding; longer lists
/// scroll.
float popup_max_height();

}  // namespace zalveth::ui::gui
