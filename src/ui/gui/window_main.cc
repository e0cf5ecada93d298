#include "ui/gui/window_main.h"

#include <algorithm>
#include <utility>

#include "assets.h"
#include "i18n/i18n.h"
#include "ui/gui/dialogs.h"
#include "ui/gui/gui_log.h"
#include "version.h"

namespace zalveth::ui::gui {
namespace {

// Logs the failure and shows it in the start-up error dialog; returns once the user has closed
// it, since nothing else would keep the process alive for the user to read it.
void report_startup_error(Desktop& desktop, const InstallerError& error) {
  gui_logger().error("{}", error.message());
  display_dialog(desktop, i18n::translate("gui.error.generic"), error.message()).join();
}

}  // namespace

WindowOptions window_options() {
  WindowOptions options;
  options.title = "Zalveth Installer " + std::string(VERSION);
  options.width = 630;
  options.height = 490;
  options.resizable = false;
  options.icon_png = assets::ICON_PNG;
  return options;
}

Result<void> run_window_road(const WindowRoad& road) {
  gui_logger().info("Starting GUI installer...");
  if (std::optional<std::string> locale = road.desktop->os_locale()) {
    std::string code = std::move(*locale);
    std::ranges::replace(code, '_', '-');
    i18n::set_active_locale(code);
    gui_logger().info("Trying to adjust language to user locale: {}", code);
  }
  const WindowOptions options = window_options();

  Result<App> app = App::create(road.desktop);
  if (!app) {
    report_startup_error(*road.desktop, app.error());
    return {};
  }

  AppCreator creator = [desktop = road.desktop, load_fonts = road.load_fonts](App&) {
    if (load_fonts) load_fonts(*desktop);
  };
  std::expected<void, std::string> ran = road.run(options, std::move(*app), creator);
  if (ran) return {};

  InstallerError error = from_window_error(std::move(ran.error()));
  report_startup_error(*road.desktop, error);
  return std::unexpected(std::move(error));
}

}  // namespace zalveth::ui::gui
