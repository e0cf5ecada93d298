#include <memory>

#include "ui/gui/shell.h"

namespace zalveth::ui::gui {
namespace {

// Until the GTK desktop lands: nothing can be shown, so every dialog counts as closed.
class NoDesktop : public Desktop {
 public:
  std::future<DialogAnswer> show_message_dialog(const std::string&, const std::string&, DialogButtons) override {
    std::promise<DialogAnswer> answer;
    answer.set_value(DialogAnswer::None);
    return answer.get_future();
  }
  std::future<std::optional<std::filesystem::path>> pick_folder(const std::filesystem::path&) override {
    std::promise<std::optional<std::filesystem::path>> folder;
    folder.set_value(std::nullopt);
    return folder.get_future();
  }
  Result<void> open_browser(const std::string&) override { return std::unexpected(from_message("no browser")); }
  void request_repaint() override {}
  std::optional<std::string> os_locale() override { return std::nullopt; }
  std::uint64_t random_u64() override { return UINT64_MAX; }
  std::optional<FontFile> find_font(const std::string&) override { return std::nullopt; }
};

}  // namespace

std::shared_ptr<Desktop> make_platform_desktop() { return std::make_shared<NoDesktop>(); }

}  // namespace zalveth::ui::gui
