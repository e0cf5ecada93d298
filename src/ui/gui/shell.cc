#include "ui/gui/shell.h"

namespace zalveth::ui::gui {

std::expected<void, std::string> run_window(const WindowOptions&, App, const AppCreator&) {
  return std::unexpected(std::string("the window shell is not built yet"));
}

}  // namespace zalveth::ui::gui
