#include "ui/gui/gui.h"

#include "log/log.h"

namespace zalveth::ui::gui {

Result<void> create_window() {
  InstallerError error = from_window_error("the window is not available in this build");
  log::logger("zalveth_installer::ui::gui").error("{}", error.message());
  return std::unexpected(std::move(error));
}

}  // namespace zalveth::ui::gui
