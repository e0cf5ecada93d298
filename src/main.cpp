// Entry point: builds the task runtime, runs the entry task on the main thread, picks the front
// end from the number of arguments, and shuts the runtime down.
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <system_error>

#include "i18n/i18n.h"
#include "log/log.h"
#include "net/client.h"
#include "runtime/runtime.h"
#include "ui/cli/cli.h"
#include "ui/gui/gui.h"
#include "version.h"

namespace {

// The entry task. It runs on the main thread, which is not a worker: the window's event loop
// must own the main thread.
void entry(std::span<char* const> args) {
  zalveth::log::init();
  zalveth::i18n::set_active_locale("en");
  zalveth::log::logger().info("Zalveth Installer v{}", zalveth::VERSION);

  // Arguments are counted, not read: an empty one or one that is not UTF-8 still counts.
  if (args.size() > 1) {
    zalveth::ui::cli::run(args);
    return;
  }
  if (!zalveth::ui::gui::create_window()) {
    // Logged and shown by the window road already; the command line prints its usage help.
    zalveth::ui::cli::run(args);
  }
}

}  // namespace

int main(int argc, char** argv) {
  auto workers = zalveth::runtime::worker_count_from_env();
  if (!workers) {
    std::fprintf(stderr, "%s\n", workers.error().c_str());
    return 1;
  }
  if (auto bad = zalveth::net::transfer_settings_error()) {
    std::fprintf(stderr, "%s\n", bad->c_str());
    return 1;
  }
  std::optional<zalveth::runtime::Runtime> runtime;
  try {
    runtime.emplace(*workers);
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "Failed building the Runtime: %s\n", e.what());
    return 1;
  }
  entry(std::span<char* const>(argv, static_cast<std::size_t>(argc)));
  runtime->shutdown();
  return 0;
}
