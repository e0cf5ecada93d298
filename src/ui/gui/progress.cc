// The progress view of a running or finished installation, the back button under it, and the
// hand-off of a finished installation to its result task.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <thread>

#include "i18n/i18n.h"
#include "runtime/runtime.h"
#include "ui/gui/app.h"
#include "ui/gui/fonts.h"
#include "ui/gui/gui_log.h"
#include "ui/gui/metrics.h"
#include "ui/gui/pages.h"

namespace zalveth::ui::gui {

namespace {

const ImVec4 OUTPUT_FILL = ImVec4(220 / 255.0f, 220 / 255.0f, 220 / 255.0f, 1.0f);
const ImVec4 BAR_BLUE = ImVec4(173 / 255.0f, 216 / 255.0f, 230 / 255.0f, 1.0f);

// The percentage of a fraction as the log and the bar show it: computed in 32-bit floating
// point, cut toward zero, saturating at the ends of the 32-bit range (not a number gives 0).
int percent_of(float fraction) {
  const float percent = fraction * 100.0f;
  if (std::isnan(percent)) return 0;
  if (percent >= 2147483648.0f) return std::numeric_limits<int>::max();
  if (percent <= -2147483648.0f) return std::numeric_limits<int>::min();
  return static_cast<int>(percent);
}

// What the bar fills: the fraction within 0 to 1 (not a number shows as empty).
float clamped_fraction(float fraction) {
  if (std::isnan(fraction)) return 0.0f;
  return std::clamp(fraction, 0.0f, 1.0f);
}

// Room under the output box for the progress bar and the back button.
constexpr float BELOW_OUTPUT = 60.0f;

// Takes one pair when one is queued; false when the channel is empty or closed.
bool take_one(InstallationProgress& progress) {
  if (!progress.task) return false;
  auto report = progress.task->receiver.try_recv();
  if (!report) return false;
  gui_logger().info("{}% - {}", percent_of(report->fraction), report->message);
  progress.progress = report->fraction;
  progress.messages.push_back(std::move(report->message));
  return true;
}

bool task_running(const InstallationProgress& progress) {
  return progress.task && !progress.task->handle.is_finished();
}

// The messages joined by "\n", each broken at its last blank that fits (or, in a word longer
// than the line, at the last character that fits) so that no line is wider than `width`: the
// field scrolls only vertically, and a path in a message must not run out of sight.
std::string wrapped(const std::vector<std::string>& lines, ImFont* font, float width) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += '\n';
    const char* at = lines[i].data();
    const char* end = at + lines[i].size();
    while (at < end) {
      float used = 0;
      const char* p = at;
      const char* blank = nullptr;
      while (p < end) {
        unsigned int c = 0;
        const int length = std::max(ImTextCharFromUtf8(&c, p, end), 1);
        const float advance = font->GetCharAdvance(static_cast<ImWchar>(c));
        if (used + advance > width && p > at) break;
        if (c == ' ') blank = p;
        used += advance;
        p += length;
      }
      const char* cut = p < end && blank != nullptr && blank > at ? blank : p;
      text.append(at, cut);
      at = cut;
      while (at < end && *at == ' ') ++at;
      if (at < end) text += '\n';
    }
  }
  return text;
}

// The messages in a read-only text field inside a scroll area of fixed size that follows the
// end while the user has not scrolled away from it.
void draw_output_box(const InstallationProgress& progress, App& app) {
  const float height = std::max(ImGui::GetContentRegionAvail().y - pt(BELOW_OUTPUT), 0.0f);
  const float width = ImGui::GetContentRegionAvail().x;

  ImGui::PushStyleColor(ImGuiCol_ChildBg, OUTPUT_FILL);
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, pt(8));
  ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 0.0f);
  // ImGui pads a child the same on both sides: the frame carries the top and bottom margin, the
  // scroll area inside it leaves the right margin free (and none on the left).
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, pt(6)));
  ImGui::BeginChild("##output_frame", ImVec2(width, height + 2 * pt(6)), false,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  ImGui::PopStyleVar();

  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::BeginChild("##output_scroll", ImVec2(std::max(width - pt(2), 1.0f), height), false,
                    ImGuiWindowFlags_None);
  ImGui::PopStyleVar();
  const bool at_end = ImGui::GetScrollY() >= ImGui::GetScrollMaxY() - 0.5f;

  ImGui::PushFont(monospace_font());
  const ImGuiStyle& style = ImGui::GetStyle();
  std::string text = wrapped(progress.messages, ImGui::GetFont(),
                             ImGui::GetContentRegionAvail().x - 2 * style.FramePadding.x);
  // One pixel more than the field's content, so that its own scrolling never starts.
  const float field_height =
      ImGui::CalcTextSize(text.empty() ? " " : text.c_str()).y + 2 * style.FramePadding.y + 1;
  const float field_width = ImGui::GetContentRegionAvail().x;
  // Made as high as its text so that the scroll area around it scrolls, not the field.
  ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0, 0, 0, 0));
  ImGui::InputTextMultiline("##output", text.data(), text.size() + 1,
                            ImVec2(field_width, std::max(field_height, height)),
                            ImGuiInputTextFlags_ReadOnly | ImGuiInputTextFlags_NoHorizontalScroll);
  ImGui::PopStyleColor();
  ImGui::PopFont();

  // Scrolling set now takes effect when the area is next begun: ask for that frame.
  const float end = std::max(field_height - height, 0.0f);
  if (at_end && ImGui::GetScrollY() < end - 0.5f) {
    ImGui::SetScrollY(end);
    app.desktop->request_repaint();
  }
  ImGui::EndChild();
  ImGui::PopStyleColor();

  ImGui::EndChild();
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor();
}

// The pulse needs a new frame now and then, not every 16 ms: under a software renderer a frame
// of the window costs several milliseconds of CPU, and the brightness changes slowly.
constexpr std::chrono::milliseconds PULSE_FRAME_INTERVAL{200};

// Asks for the pulse's next frame, unless one is on its way; the time it is due is kept in the
// toolkit's state storage, like any widget's state.
void ask_for_pulse_frame(App& app) {
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID due_id = ImGui::GetID("##pulse_due");
  const float now = static_cast<float>(ImGui::GetTime());
  if (now < storage->GetFloat(due_id, -1.0f)) return;
  storage->SetFloat(due_id, now + std::chrono::duration<float>(PULSE_FRAME_INTERVAL).count());
  runtime::spawn([desktop = app.desktop] {
    std::this_thread::sleep_for(PULSE_FRAME_INTERVAL);
    desktop->request_repaint();
  });
}

// The standard bar in light blue, its percentage on a highlight of the same blue, pulsing while
// the installation runs and has not reached the end. A failed installation stops short of the
// end: once it is handed over its bar stands still, or the window would draw 60 frames a second
// until the user goes back.
void draw_progress_bar(const InstallationProgress& progress, App& app) {
  const float fraction = clamped_fraction(progress.progress);
  const bool animate = fraction < 1.0f && progress.task.has_value();
  ImVec4 fill = BAR_BLUE;
  if (animate) {
    // Brightness between 0.8 and 1.0, a beat every two seconds or so.
    const float beat = std::abs(std::cos(static_cast<float>(ImGui::GetTime()) * 1.5f));
    const float factor = 0.8f + 0.2f * beat;
    fill = ImVec4(BAR_BLUE.x * factor, BAR_BLUE.y * factor, BAR_BLUE.z * factor, 1.0f);
  }
  ImGui::PushStyleColor(ImGuiCol_PlotHistogram, fill);
  const ImVec2 top_left = ImGui::GetCursorScreenPos();
  ImGui::ProgressBar(fraction, ImVec2(ImGui::GetContentRegionAvail().x, 0), "");
  ImGui::PopStyleColor();

  const std::string label = std::to_string(percent_of(progress.progress)) + "%";
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImVec2 size = ImGui::CalcTextSize(label.c_str());
  const float bar_height = ImGui::GetItemRectSize().y;
  const ImVec2 at(top_left.x + style.FramePadding.x, top_left.y + (bar_height - size.y) / 2);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->AddRectFilled(at, ImVec2(at.x + size.x, at.y + size.y), ImGui::GetColorU32(BAR_BLUE));
  draw->AddText(at, ImGui::GetColorU32(ImGuiCol_Text), label.c_str());

  if (animate) ask_for_pulse_frame(app);
}

}  // namespace

void InstallationProgress::poll() { take_one(*this); }

void draw_progress_view(App& app) {
  if (!app.installation) return;
  InstallationProgress& progress = *app.installation;
  progress.poll();
  ImGui::TextUnformatted(i18n::translate("gui.ui.output").c_str());
  draw_output_box(progress, app);
  draw_progress_bar(progress, app);
}

void draw_back_button(App& app) {
  if (!app.installation) return;
  const bool inert = task_running(*app.installation);
  const std::string label = i18n::translate("gui.button.back");
  ImGui::PushFont(heading_font());
  // Drawn as usual while the installation runs, but without a highlight, and a click that ends
  // then is ignored. A click counts when it ends, so a press made while the task was running
  // and released once it has finished goes back, as it would on any other button.
  if (inert) {
    const ImVec4 plain = ImGui::GetStyle().Colors[ImGuiCol_Button];
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, plain);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, plain);
  }
  const bool clicked = ImGui::Button(label.c_str());
  if (inert) ImGui::PopStyleColor(2);
  ImGui::PopFont();
  if (clicked && !inert) app.installation.reset();
}

void hand_off_installation(App& app) {
  if (!app.installation || !app.installation->task) return;
  InstallationProgress& progress = *app.installation;
  if (!progress.task->handle.is_finished()) return;
  // The task has ended, so everything it sent is queued by now.
  while (take_one(progress)) {
  }
  runtime::JoinHandle<Result<void>> handle = std::move(progress.task->handle);
  progress.task.reset();
  // This frame's view was drawn before the last pairs were taken: the next one shows them, and
  // a stopped bar would ask for none.
  app.desktop->request_repaint();
  runtime::spawn([desktop = app.desktop, handle = std::move(handle)]() mutable {
    App::monitor_installation(desktop, std::move(handle));
  });
}

}  // namespace zalveth::ui::gui
