// One frame of the window: the pick result, the central panel with the title and either the form
// or the progress view, then the hand-off of a finished installation.
#include <imgui.h>

#include <algorithm>
#include <string>

#include "i18n/i18n.h"
#include "ui/gui/app.h"
#include "ui/gui/form_parts.h"
#include "ui/gui/pages.h"

namespace zalveth::ui::gui {

namespace {

// A picker answers once; whatever it answered, the page is usable again.
void take_pick_result(App& app) {
  auto message = app.pick_receiver.try_recv();
  if (!message) return;
  app.picker_open = false;
  if (*message) app.directory((*message)->target) = std::move((*message)->path);
}

void centre_next(float width) {
  const float free = ImGui::GetContentRegionAvail().x - width;
  if (free > 0.0f) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + free * 0.5f);
}

void draw_title() {
  ImGui::PushFont(heading_font());
  const std::string title = i18n::translate("gui.ui.title");
  centre_next(ImGui::CalcTextSize(title.c_str()).x);
  ImGui::TextUnformatted(title.c_str());
  ImGui::PopFont();
}

// The language row shares the form's first line at the right edge; the form is drawn from the
// same height, so the row must not move the cursor.
void draw_language_corner(App& app) {
  const ImVec2 start = ImGui::GetCursorPos();
  draw_language_row(app);
  ImGui::SetCursorPos(start);
}

void draw_page(App& app) {
  draw_title();
  add_space(15.0f);
  if (app.installation) {
    draw_progress_view(app);
    ImGui::PushFont(heading_font());
    centre_next(button_width(i18n::translate("gui.button.back").c_str(), 0.0f));
    ImGui::PopFont();
    draw_back_button(app);
    return;
  }
  draw_language_corner(app);
  draw_form(app);
  ImGui::PushFont(heading_font());
  centre_next(button_width(i18n::translate("gui.button.install").c_str(), pt(100.0f)));
  ImGui::PopFont();
  draw_install_button(app);
}

}  // namespace

void add_space(float points) { ImGui::SetCursorPosY(ImGui::GetCursorPosY() + pt(points)); }

float button_width(const char* label, float minimum) {
  const float text = ImGui::CalcTextSize(label, nullptr, true).x;
  return std::max(minimum, text + ImGui::GetStyle().FramePadding.x * 2.0f);
}

float popup_max_height() { return pt(130.0f) + ImGui::GetStyle().WindowPadding.y * 2.0f; }

void App::update() {
  // The zoom (fonts built at 1.5 times, sizes scaled) and the theme are set by the shell once,
  // before the first frame: the toolkit keeps them, so there is nothing to redo here.
  take_pick_result(*this);

  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->WorkPos);
  ImGui::SetNextWindowSize(viewport->WorkSize);
  ImGui::Begin("central_panel", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus);
  ImGui::PushTextWrapPos(0.0f);
  ImGui::BeginDisabled(picker_open);
  draw_page(*this);
  ImGui::EndDisabled();
  ImGui::PopTextWrapPos();
  ImGui::End();

  hand_off_installation(*this);
}

}  // namespace zalveth::ui::gui
