// The game version row: a search box whose drop-down list offers the filtered versions, and the
// two switches of the filter.
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "i18n/i18n.h"
#include "ui/gui/form_parts.h"
#include "utf8.h"

namespace zalveth::ui::gui {

namespace {

// The offered ids that contain the typed text, ignoring letter case; all of them for no text.
std::vector<int> matching_versions(const App& app) {
  std::vector<int> rows;
  rows.reserve(app.displayed_versions.size());
  const std::string needle = to_lower_unicode(app.version_input);
  for (int i = 0; i < static_cast<int>(app.displayed_versions.size()); ++i) {
    if (needle.empty() || to_lower_unicode(app.displayed_versions[i]).find(needle) != std::string::npos) {
      rows.push_back(i);
    }
  }
  return rows;
}

// The list under the search box. It is a window of its own rather than a toolkit popup, whose
// rules would close it on a click into the box and take the keyboard from the box. Returns
// whether it holds the focus: it is focused, or is being clicked (the toolkit moves the focus
// at the end of the frame).
bool draw_version_list(App& app, ImVec2 box_min, ImVec2 box_max) {
  const ImGuiStyle& style = ImGui::GetStyle();
  ImGui::SetNextWindowPos(ImVec2(box_min.x, box_max.y + style.ItemSpacing.y));
  ImGui::SetNextWindowSizeConstraints(ImVec2(0.0f, 0.0f), ImVec2(FLT_MAX, popup_max_height()));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, style.Colors[ImGuiCol_PopupBg]);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, style.PopupBorderSize);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, style.PopupRounding);
  ImGui::Begin("minecraft_version", nullptr,
               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse);
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor();
  // The toolkit puts a window it has just created behind older ones until it is focused.
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());

  const float row_width = pt(170.0f) - style.WindowPadding.x;
  const std::vector<int> rows = matching_versions(app);
  if (rows.empty()) ImGui::Dummy(ImVec2(row_width, 0.0f));
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(rows.size()));
  while (clipper.Step()) {
    for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) {
      const std::string& id = app.displayed_versions[rows[r]];
      ImGui::PushID(rows[r]);
      if (ImGui::Selectable(id.c_str(), false, 0, ImVec2(row_width, 0.0f))) {
        app.version_input = id;
        app.version_search_active = false;
      }
      if (ImGui::IsItemFocused() && !ImGui::IsItemVisible()) ImGui::SetScrollHereY();
      ImGui::PopID();
    }
  }
  const bool focused =
      ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) ||
      (ImGui::IsWindowHovered(ImGuiHoveredFlags_RootAndChildWindows) && ImGui::IsMouseDown(0));
  ImGui::End();
  return focused;
}

// The box is 170 points wide; when a translation of the switches would then run past the
// window's edge, the box gives up the difference (its hint is cut off inside it anyway).
float search_box_width(const std::string& snapshots, const std::string& historical) {
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  const float room = ImGui::GetContentRegionAvail().x - 2.0f * spacing -
                     band_checkbox_width(snapshots.c_str()) - band_checkbox_width(historical.c_str());
  return std::max(pt(100.0f), std::min(pt(170.0f), room));
}

}  // namespace

void draw_version_row(App& app) {
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID box_focus_key = ImGui::GetID("box_had_focus");
  const ImGuiID list_focus_key = ImGui::GetID("list_had_focus");
  const bool box_had_focus = storage->GetBool(box_focus_key);
  const bool list_had_focus = storage->GetBool(list_focus_key);

  const std::string snapshots_label = i18n::translate("gui.ui.checkbox.snapshots");
  const std::string historical_label = i18n::translate("gui.ui.checkbox.historical");
  centre_in_band(ImGui::GetFrameHeight());
  ImGui::SetNextItemWidth(search_box_width(snapshots_label, historical_label));
  const std::string hint = i18n::translate("gui.ui.search_available_versions");
  // Selecting everything on activation lets a new search replace the picked id.
  ImGui::InputTextWithHint("##version_search", hint.c_str(), &app.version_input,
                           ImGuiInputTextFlags_AutoSelectAll);
  const bool box_focus = ImGui::IsItemActive();
  const ImVec2 box_min = ImGui::GetItemRectMin();
  const ImVec2 box_max = ImGui::GetItemRectMax();
  draw_idle_outline();
  if (box_focus && !box_had_focus) app.version_search_active = true;

  bool list_focus = false;
  if (app.version_search_active) list_focus = draw_version_list(app, box_min, box_max);
  // The search ends when the focus leaves both the box and its list (a click elsewhere, the
  // escape key); a click on the list's scroll bar keeps it.
  if ((box_had_focus || list_had_focus) && !box_focus && !list_focus) app.version_search_active = false;
  storage->SetBool(box_focus_key, box_focus);
  storage->SetBool(list_focus_key, list_focus);

  ImGui::SameLine();
  const bool snapshots = band_checkbox(snapshots_label.c_str(), &app.show_snapshots,
                                       band_checkbox_width(snapshots_label.c_str()));
  ImGui::SameLine();
  const bool historical =
      band_checkbox(historical_label.c_str(), &app.show_historical, ImGui::GetContentRegionAvail().x);
  if (snapshots || historical) app.filter_minecraft_versions();
}

}  // namespace zalveth::ui::gui
