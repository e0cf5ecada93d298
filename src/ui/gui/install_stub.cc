// Stand-ins for the installation's page pieces until they land: the install button is drawn in
// its place and does nothing, and there is no progress view to show.
#include <algorithm>
#include <string>

#include <imgui.h>

#include "i18n/i18n.h"
#include "ui/gui/form_parts.h"
#include "ui/gui/pages.h"

namespace zalveth::ui::gui {

void draw_install_button(App&) {
  ImGui::PushFont(heading_font());
  const std::string label = i18n::translate("gui.button.install");
  const float width = std::max(pt(100.0f), ImGui::CalcTextSize(label.c_str()).x + ImGui::GetStyle().FramePadding.x * 2);
  ImGui::Button(label.c_str(), ImVec2(width, 0.0f));
  ImGui::PopFont();
}

void draw_progress_view(App&) {}

void draw_back_button(App&) {}

void hand_off_installation(App&) {}

}  // namespace zalveth::ui::gui
