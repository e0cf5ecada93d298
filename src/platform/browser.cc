/*
 * Leaves starting, waiting and failure messages to run_tool, which gets the message's opening
 * words.
 */
#include "platform/browser.h"

#include "platform/tool.h"

namespace zalveth::platform {

Result<void> open_in_browser(const std::string& url) {
  return run_tool("Cannot open " + url, {"xdg-open", url}, -1);
}

}  // namespace zalveth::platform
