#include <imgui.h>

#include "i18n/i18n.h"
#include "ui/gui/app.h"
#include "ui/gui/metrics.h"
#include "ui/gui/pages.h"

namespace zalveth::ui::gui {
namespace {

// The heading font is the second font the shell builds; the body font serves when it is absent.
ImFont* heading_font() {
  ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  return atlas.Fonts.Size > 1 ? atlas.Fonts[1] : ImGui::GetFont();
}

void draw_title() {
  const std::string title = i18n::translate("gui.ui.title");
  ImGui::PushFont(heading_font());
  const float width = ImGui::CalcTextSize(title.c_str()).x;
  ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), (ImGui::GetWindowWidth() - width) / 2));
  ImGui::TextUnformatted(title.c_str());
  ImGui::PopFont();
}

}  // namespace

void App::update() {
  const ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(io.DisplaySize);
  constexpr ImGuiWindowFlags panel = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
  ImGui::Begin("##central", nullptr, panel);
  ImGui::PushTextWrapPos(0.0f);
  ImGui::BeginDisabled(picker_open);

  draw_title();
  ImGui::Dummy(ImVec2(0, pt(15)));
  draw_language_row(*this);

  ImGui::EndDisabled();
  ImGui::PopTextWrapPos();
  ImGui::End();
}

}  // namespace zalveth::ui::gui
