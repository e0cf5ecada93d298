// The Desktop of the real window: GTK dialogs and folder chooser, xdg-open, fontconfig, the
// environment's locale, a random device, and the shell's event loop for repaints.
#include <future>
#include <memory>
#include <random>
#include <utility>

#include "platform/browser.h"
#include "platform/fontconfig_fonts.h"
#include "platform/gtk_dialogs.h"
#include "platform/locale.h"
#include "ui/gui/gui_log.h"
#include "ui/gui/shell.h"
#include "ui/gui/shell_link.h"

// From Xlib, declared here because its header's macros (None among them) clash with our names.
extern "C" int XInitThreads();

namespace zalveth::ui::gui {
namespace {

DialogAnswer answer_of(platform::MessageAnswer answer) {
  switch (answer) {
    case platform::MessageAnswer::Ok:
      return DialogAnswer::Ok;
    case platform::MessageAnswer::Yes:
      return DialogAnswer::Yes;
    case platform::MessageAnswer::No:
      return DialogAnswer::No;
    case platform::MessageAnswer::Cancel:
      return DialogAnswer::Cancel;
    case platform::MessageAnswer::None:
      break;
  }
  return DialogAnswer::None;
}

class PlatformDesktop final : public Desktop {
 public:
  std::future<DialogAnswer> show_message_dialog(const std::string& title, const std::string& text,
                                                DialogButtons buttons) override {
    std::future<platform::MessageAnswer> shown = platform::show_message(
        title, text,
        buttons == DialogButtons::YesNo ? platform::MessageButtons::YesNo : platform::MessageButtons::Ok);
    if (platform::gtk_unavailable()) {
      gui_logger().warn("Cannot show the dialog \"{}\": GTK cannot open a display", title);
    }
    // Translated where the answer is awaited, so no thread of its own is needed.
    return std::async(std::launch::deferred,
                      [shown = std::move(shown)]() mutable { return answer_of(shown.get()); });
  }

  std::future<std::optional<std::filesystem::path>> pick_folder(const std::filesystem::path& start) override {
    return platform::choose_folder(start, shell_link::x11_window());
  }

  Result<void> open_browser(const std::string& url) override { return platform::open_in_browser(url); }

  void request_repaint() override { shell_link::request_repaint(); }

  std::optional<std::string> os_locale() override { return platform::os_locale(); }

  std::uint64_t random_u64() override {
    // One generator per thread: the window and its tasks draw without sharing one.
    thread_local std::mt19937_64 generator{[] {
      std::random_device device;
      return (std::uint64_t{device()} << 32) | device();
    }()};
    return generator();
  }

  std::optional<FontFile> find_font(const std::string& family) override {
    std::optional<platform::FontMatch> match = platform::find_font_family(family);
    if (!match) return std::nullopt;
    return FontFile{std::move(match->file), match->index};
  }
};

}  // namespace

std::shared_ptr<Desktop> make_platform_desktop() {
  // SDL and GTK both talk to the X server, from different threads.
  XInitThreads();
  platform::prepare_gtk_environment();
  return std::make_shared<PlatformDesktop>();
}

}  // namespace zalveth::ui::gui
