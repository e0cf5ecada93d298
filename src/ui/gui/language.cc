#include "ui/gui/language.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>

#include "i18n/i18n.h"
#include "ui/gui/metrics.h"
#include "ui/gui/pages.h"

namespace zalveth::ui::gui {
namespace {

constexpr std::string_view NAME_KEY = "language_name";

std::string_view name_or_key(const std::optional<std::string_view>& name) { return name.value_or(NAME_KEY); }

}  // namespace

std::vector<LanguageEntry> language_entries(std::span<const std::string> locales,
                                            const LanguageNameLookup& name_of) {
  std::vector<std::string> codes(locales.begin(), locales.end());
  std::ranges::stable_sort(codes);
  const std::string_view english = name_or_key(name_of("en"));
  std::vector<LanguageEntry> entries;
  entries.reserve(codes.size());
  for (std::string& code : codes) {
    const std::string_view own = name_or_key(name_of(code));
    std::string label(own == english && code != "en" ? std::string_view(code) : own);
    entries.push_back({std::move(code), std::move(label)});
  }
  return entries;
}

void draw_language_row(App&) {
  // The row compares against the locale as it was when the row began, so a click shows the new
  // name from the next frame on while the rest of this frame is already translated anew.
  const std::shared_ptr<const std::string> snapshot = i18n::active_locale();
  const std::string preview(name_or_key(i18n::language_name(*snapshot)));
  const std::string label = i18n::translate("gui.ui.language");

  const ImGuiStyle& style = ImGui::GetStyle();
  const float combo_width = std::max(
      pt(20), ImGui::CalcTextSize(preview.c_str()).x + style.FramePadding.x * 2 + ImGui::GetFrameHeight());
  const float row_width = ImGui::CalcTextSize(label.c_str()).x + style.ItemSpacing.x + combo_width;

  // Drawn at the right edge of the current line; the caller's layout goes on below as if the row
  // took no room, so the form's first line shares its height with it.
  const ImVec2 saved = ImGui::GetCursorPos();
  ImGui::SetCursorPosX(std::max(saved.x, ImGui::GetWindowContentRegionMax().x - row_width));
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(label.c_str());
  ImGui::SameLine();
  ImGui::SetNextItemWidth(combo_width);
  ImGui::SetNextWindowSizeConstraints(ImVec2(combo_width, 0), ImVec2(FLT_MAX, pt(130)));
  if (ImGui::BeginCombo("##language", preview.c_str())) {
    for (const LanguageEntry& entry : language_entries(i18n::catalogue_locales(), i18n::language_name)) {
      ImGui::PushID(entry.code.c_str());
      if (ImGui::Selectable(entry.label.c_str(), entry.code == *snapshot))
        i18n::set_active_locale(entry.code);
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  ImGui::SetCursorPos(saved);
}

}  // namespace zalveth::ui::gui
