// Draws the window's form headless, frame after frame, against the services the environment
// names (the bench script points them at the local mirror), and prints the CPU time of each frame
// in microseconds, one a line. The pointer sweeps across the window so that hovering runs too.
// Arguments: the number of frames, and "list" to draw the form with the version list open.
#include <imgui.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "support/frame_harness.h"
#include "ui/gui/app.h"

namespace {

using zalveth::ui::gui::DialogAnswer;
using zalveth::ui::gui::DialogButtons;

// The window's contacts, none of which a frame of the idle form uses.
class QuietDesktop : public zalveth::ui::gui::Desktop {
 public:
  std::future<DialogAnswer> show_message_dialog(const std::string&, const std::string&,
                                                DialogButtons) override {
    std::promise<DialogAnswer> answer;
    answer.set_value(DialogAnswer::None);
    return answer.get_future();
  }
  std::future<std::optional<std::filesystem::path>> pick_folder(const std::filesystem::path&) override {
    std::promise<std::optional<std::filesystem::path>> none;
    none.set_value(std::nullopt);
    return none.get_future();
  }
  zalveth::Result<void> open_browser(const std::string&) override { return {}; }
  void request_repaint() override {}
  std::optional<std::string> os_locale() override { return std::nullopt; }
  std::uint64_t random_u64() override { return UINT64_MAX; }
  std::optional<zalveth::ui::gui::FontFile> find_font(const std::string&) override { return std::nullopt; }
};

double thread_cpu_us() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 2000;
  auto app = zalveth::ui::gui::App::create(std::make_shared<QuietDesktop>());
  if (!app) {
    std::fprintf(stderr, "App::create failed: %s\n", app.error().message().c_str());
    return 1;
  }
  if (argc > 2 && std::string_view(argv[2]) == "list") app->version_search_active = true;
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(630, 490);
  io.DeltaTime = 1.0f / 60.0f;
  zalveth::testing::build_test_fonts();
  unsigned char* pixels = nullptr;
  int width = 0;
  int height = 0;
  io.Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
  for (int i = 0; i < frames + 50; ++i) {
    io.MousePos = ImVec2(static_cast<float>((i * 7) % 630), static_cast<float>((i * 3) % 490));
    const double start = thread_cpu_us();
    ImGui::NewFrame();
    app->update();
    ImGui::Render();
    const double spent = thread_cpu_us() - start;
    if (i >= 50) std::printf("%.2f\n", spent);  // the first frames build the windows
  }
  ImGui::DestroyContext();
  return 0;
}
