// The installation form: environment, game version, loader and location rows, and the options
// of the chosen mode.
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "i18n/i18n.h"
#include "ui/gui/form_parts.h"
#include "ui/gui/pages.h"

namespace zalveth::ui::gui {

namespace {

using net::meta::LoaderType;
using net::meta::LoaderVersion;

// A radio button or check box whose label wraps inside `max_width`, so that a long translation
// takes a second line in its band instead of running into its neighbour or off the window.
bool wrapped_toggle(const char* label, bool on, float max_width, bool radio) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return false;
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImGuiID id = window->GetID(label);
  // The radio's circle is 4 points smaller than the toolkit's box.
  const float icon = ImGui::GetFrameHeight() - (radio ? pt(4.0f) : 0.0f);
  const float wrap = std::max(1.0f, max_width - icon - style.ItemInnerSpacing.x);
  const ImVec2 text = ImGui::CalcTextSize(label, nullptr, false, wrap);
  const float height = std::max(icon, text.y);
  centre_in_band(height);
  const ImVec2 pos = window->DC.CursorPos;
  const ImRect total(pos, ImVec2(pos.x + icon + style.ItemInnerSpacing.x + text.x, pos.y + height));
  ImGui::ItemSize(total, 0.0f);
  if (!ImGui::ItemAdd(total, id)) return false;
  bool hovered = false;
  bool held = false;
  const bool pressed = ImGui::ButtonBehavior(total, id, &hovered, &held);
  if (pressed) ImGui::MarkItemEdited(id);
  ImGui::RenderNavHighlight(total, id);
  const ImU32 fill = ImGui::GetColorU32(held && hovered ? ImGuiCol_FrameBgActive
                                        : hovered       ? ImGuiCol_FrameBgHovered
                                                        : ImGuiCol_FrameBg);
  const ImU32 mark = ImGui::GetColorU32(ImGuiCol_CheckMark);
  const float pad = std::max(1.0f, IM_FLOOR(icon / 6.0f));
  const ImVec2 icon_min(pos.x, IM_ROUND(pos.y + (height - icon) * 0.5f));
  if (radio) {
    const ImVec2 centre(IM_ROUND(icon_min.x + icon * 0.5f), IM_ROUND(icon_min.y + icon * 0.5f));
    const float radius = (icon - 1.0f) * 0.5f;
    window->DrawList->AddCircleFilled(centre, radius, fill, 16);
    if (on) window->DrawList->AddCircleFilled(centre, radius - pad, mark, 16);
    if (style.FrameBorderSize > 0.0f) {
      window->DrawList->AddCircle(centre, radius, ImGui::GetColorU32(ImGuiCol_Border), 16,
                                  style.FrameBorderSize);
    }
  } else {
    ImGui::RenderFrame(icon_min, ImVec2(icon_min.x + icon, icon_min.y + icon), fill, true,
                       style.FrameRounding);
    if (on) {
      ImGui::RenderCheckMark(window->DrawList, ImVec2(icon_min.x + pad, icon_min.y + pad), mark,
                             icon - pad * 2.0f);
    }
  }
  const ImVec2 text_pos(pos.x + icon + style.ItemInnerSpacing.x, pos.y + (height - text.y) * 0.5f);
  ImGui::RenderTextWrapped(text_pos, label, nullptr, wrap);
  return pressed;
}

bool wrapped_radio(const char* label, bool active, float max_width) {
  return wrapped_toggle(label, active, max_width, true);
}

bool checkbox(const char* key, bool* value, float max_width) {
  return band_checkbox(i18n::translate(key).c_str(), value, max_width);
}

void draw_environment(App& app) {
  const float max_width = ImGui::GetContentRegionAvail().x / 2.5f;
  const InstallMode before = app.mode;
  bool clicked = false;
  struct Choice {
    InstallMode mode;
    const char* key;
  };
  static constexpr Choice CHOICES[] = {{InstallMode::Client, "gui.mode.client"},
                                       {InstallMode::Mmc, "gui.mode.mmc"},
                                       {InstallMode::Server, "gui.mode.server"}};
  bool first = true;
  for (const Choice& choice : CHOICES) {
    if (!first) ImGui::SameLine();
    first = false;
    const std::string label = i18n::translate(choice.key);
    ImGui::PushID(static_cast<int>(choice.mode));
    if (wrapped_radio(label.c_str(), app.mode == choice.mode, max_width)) {
      app.mode = choice.mode;
      clicked = true;
    }
    ImGui::PopID();
  }
  if (clicked && app.mode != before) app.filter_minecraft_versions();
}

std::string loader_label(LoaderType type) {
  return i18n::translate("gui.ui.selection.loader.name",
                         {{"name", std::string(net::meta::loader_facts(type).display_name)}});
}

bool eligible(const LoaderVersion& version, bool show_betas) { return show_betas || version.is_stable(); }

// Limits the next combo box's popup to 130 points of entries; longer lists scroll.
void limit_combo_popup() {
  ImGui::SetNextWindowSizeConstraints(ImVec2(0.0f, 0.0f), ImVec2(FLT_MAX, popup_max_height()));
}

// Returns true when a click changed the loader type.
bool draw_loader_type(App& app) {
  bool changed = false;
  centre_in_band(ImGui::GetFrameHeight());
  ImGui::SetNextItemWidth(pt(100.0f));
  limit_combo_popup();
  if (ImGui::BeginCombo("##loader_type", loader_label(app.loader_type).c_str())) {
    for (const net::meta::LoaderFacts& loader : net::meta::LOADERS) {
      const LoaderType type = loader.type;
      if (ImGui::Selectable(loader_label(type).c_str(), app.loader_type == type) && app.loader_type != type) {
        app.loader_type = type;
        changed = true;
      }
    }
    ImGui::EndCombo();
  }
  return changed;
}

void draw_loader_version(App& app, const std::vector<LoaderVersion>* list) {
  const bool any_eligible = list != nullptr && std::ranges::any_of(*list, [&](const LoaderVersion& version) {
                              return eligible(version, app.show_betas);
                            });
  centre_in_band(ImGui::GetFrameHeight());
  ImGui::SetNextItemWidth(pt(100.0f));
  limit_combo_popup();
  // With nothing to offer the box is drawn inert, so that it reads as unavailable rather than
  // as an empty list that opens.
  ImGui::BeginDisabled(!any_eligible);
  if (ImGui::BeginCombo("##loader_version", app.selected_loader_version.c_str())) {
    int index = 0;
    for (const LoaderVersion& version : *list) {
      if (!eligible(version, app.show_betas)) continue;
      ImGui::PushID(index++);
      if (ImGui::Selectable(version.version.c_str(), version.version == app.selected_loader_version)) {
        app.selected_loader_version = version.version;
      }
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  ImGui::EndDisabled();
}

// A selection missing from the type's whole list, a new type or a flip of the betas switch takes
// the list's first eligible entry. Nothing eligible (no list, an empty list, only betas while
// they are hidden): no selection, so the install button finds no loader version.
void reselect_loader_version(App& app, const std::vector<LoaderVersion>* list, bool triggered) {
  const bool known = list != nullptr && std::ranges::any_of(*list, [&](const LoaderVersion& version) {
                       return version.version == app.selected_loader_version;
                     });
  if (known && !triggered) return;
  app.selected_loader_version.clear();
  if (list == nullptr) return;
  auto first = std::ranges::find_if(
      *list, [&](const LoaderVersion& version) { return eligible(version, app.show_betas); });
  if (first != list->end()) app.selected_loader_version = first->version;
}

void draw_loader(App& app) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const std::string version_label = i18n::translate("gui.ui.loader_version");
  const std::string betas_label = i18n::translate("gui.ui.show_loader_betas");
  // A label belongs to the box after it, so it sits at the narrow spacing of a widget's own
  // parts; the other gaps narrow too when a long translation would not fit the row otherwise.
  const float inner = style.ItemInnerSpacing.x;
  const float fixed = pt(100.0f) * 2.0f + ImGui::CalcTextSize(version_label.c_str()).x + inner +
                      band_checkbox_width(betas_label.c_str());
  const float gap =
      fixed + style.ItemSpacing.x * 2.0f <= ImGui::GetContentRegionAvail().x ? style.ItemSpacing.x : inner;

  const bool type_changed = draw_loader_type(app);
  const auto found = app.loader_versions.find(app.loader_type);
  const std::vector<LoaderVersion>* list = found == app.loader_versions.end() ? nullptr : &found->second;
  ImGui::SameLine(0.0f, gap);
  // A label on a line of framed widgets takes their text's baseline by itself.
  centre_in_band(ImGui::GetFrameHeight());
  ImGui::TextUnformatted(version_label.c_str());
  ImGui::SameLine(0.0f, inner);
  draw_loader_version(app, list);
  ImGui::SameLine(0.0f, gap);
  const bool betas_clicked =
      band_checkbox(betas_label.c_str(), &app.show_betas, ImGui::GetContentRegionAvail().x);
  reselect_loader_version(app, list, type_changed || betas_clicked);
}

std::string location_label(const App& app) {
  if (app.mode != InstallMode::Mmc || !app.generate_zip) return i18n::translate("gui.ui.install_location");
  if (app.easter_egg && *i18n::active_locale() == "fr") return "Emplacement de detonation";
  return i18n::translate("gui.ui.output_location");
}

void draw_location(App& app) {
  // The box keeps its usual 280 points unless a long translation of the pick button needs the
  // room: the button must stay whole inside the window.
  const ImGuiStyle& style = ImGui::GetStyle();
  const std::string pick = i18n::translate("gui.ui.button.pick_location");
  const float button = button_width(pick.c_str());
  const float room = ImGui::GetContentRegionAvail().x - button - style.ItemSpacing.x;
  centre_in_band(ImGui::GetFrameHeight());
  ImGui::SetNextItemWidth(std::max(pt(100.0f), std::min(pt(280.0f), room)));
  ImGui::InputText("##location", &app.directory(app.mode));
  draw_idle_outline();
  ImGui::SameLine();
  draw_pick_button(app);
}

void draw_options(App& app) {
  switch (app.mode) {
    case InstallMode::Client:
      checkbox("gui.checkbox.generate_profile", &app.generate_profile, ImGui::GetContentRegionAvail().x);
      break;
    case InstallMode::Server:
      checkbox("gui.checkbox.download_minecraft_server", &app.download_minecraft,
               ImGui::GetContentRegionAvail().x);
      break;
    case InstallMode::Mmc: {
      // The copy switch sits in a cell half the row wide; the zip switch starts where the cell
      // ends, or after the first box should a translation be wider than the cell.
      const float cell_start = ImGui::GetCursorPosX();
      const float cell_width = ImGui::GetContentRegionAvail().x * 0.5f;
      checkbox("gui.checkbox.copy_profile_path", &app.copy_profile_path,
               cell_width - ImGui::GetStyle().ItemSpacing.x);
      ImGui::SameLine();
      const float after = ImGui::GetCursorPosX();
      ImGui::SetCursorPosX(std::max(after, cell_start + cell_width));
      checkbox("gui.checkbox.generate_instance_zip", &app.generate_zip, ImGui::GetContentRegionAvail().x);
      break;
    }
  }
}

void label(const std::string& text) { ImGui::TextUnformatted(text.c_str()); }

}  // namespace

bool band_checkbox(const char* label, bool* value, float max_width) {
  if (!wrapped_toggle(label, *value, max_width, false)) return false;
  *value = !*value;
  return true;
}

float band_checkbox_width(const char* label) {
  return ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x +
         ImGui::CalcTextSize(label, nullptr, true).x;
}

float& detail::band_top() {
  static float top = 0.0f;
  return top;
}

void centre_in_band(float height) {
  ImGui::SetCursorPosY(detail::band_top() + (BAND_HEIGHT - height) * 0.5f);
}

void draw_idle_outline() {
  if (ImGui::IsItemHovered() || ImGui::IsItemActive()) return;
  // The toolkit's hovered look, without its fill: the frame grown by a point and stroked inside.
  const float grow = pt(1.0f);
  const float thickness = pt(1.0f);
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  const float inset = thickness * 0.5f;
  ImGui::GetWindowDrawList()->AddRect(
      ImVec2(min.x - grow + inset, min.y - grow + inset), ImVec2(max.x + grow - inset, max.y + grow - inset),
      ImGui::GetColorU32(ImGuiCol_TextDisabled), ImGui::GetStyle().FrameRounding, 0, thickness);
}

void draw_form(App& app) {
  label(i18n::translate("gui.ui.environment"));
  row_band("environment", [&] { draw_environment(app); });
  add_space(15.0f);
  label(i18n::translate("gui.ui.minecraft_version"));
  row_band("version", [&] { draw_version_row(app); });
  add_space(15.0f);
  label(i18n::translate("gui.ui.loader"));
  row_band("loader", [&] { draw_loader(app); });
  add_space(15.0f);
  label(location_label(app));
  row_band("location", [&] { draw_location(app); });
  add_space(15.0f);
  row_band("options", [&] { draw_options(app); });
  add_space(15.0f);
}

}  // namespace zalveth::ui::gui
