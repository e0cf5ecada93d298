// The result task of a finished installation: the success dialog with its offer to open the
// standard-libraries page, or the failure record and dialog.
#include <memory>
#include <string>

#include "i18n/i18n.h"
#include "net/services.h"
#include "ui/gui/app.h"
#include "ui/gui/dialogs.h"
#include "ui/gui/gui_log.h"

namespace zalveth::ui::gui {

namespace {

void open_library_page(Desktop& desktop) {
  if (desktop.open_browser(net::TIVU_URL)) return;
  // The browser's own complaint means nothing to the user; the address lets them go there.
  display_dialog(desktop, i18n::translate("gui.error.failed_to_open_modrinth"),
                 i18n::translate("gui.error.failed_to_open_modrinth.message", {{"tivu_url", net::TIVU_URL}}));
}

}  // namespace

void App::monitor_installation(std::shared_ptr<Desktop> desktop, runtime::JoinHandle<Result<void>> handle) {
  // The task has ended before it is handed over: this does not wait.
  runtime::TaskResult<Result<void>> outcome = handle.join();
  if (outcome && *outcome) {
    display_dialog_ext(*desktop, i18n::translate("gui.dialog.installation_successful"),
                       i18n::translate("gui.dialog.installation_successful.message"), DialogButtons::YesNo,
                       [desktop](DialogAnswer answer) {
                         if (answer == DialogAnswer::Yes) open_library_page(*desktop);
                       });
    return;
  }
  const std::string message = outcome
                                  ? outcome->error().message()
                                  : "The installation stopped without a result: " + outcome.error().message;
  gui_logger().error("{}", message);
  display_dialog(*desktop, i18n::translate("gui.error.installation_failed"),
                 i18n::translate("gui.error.failed_to_install", {{"error", message}}));
}

}  // namespace zalveth::ui::gui
