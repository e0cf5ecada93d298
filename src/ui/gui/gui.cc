// The door to the window. The window's code and its libraries (SDL2, OpenGL, ImGui, GTK,
// fontconfig) live in a module beside the executable, opened here and only on the window road,
// so that the command line starts without loading any of them.
#include "ui/gui/gui.h"

#include <dlfcn.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>

#include "ui/gui/gui_log.h"
#include "ui/gui/window_main.h"

namespace zalveth::ui::gui {
namespace {

// The module's file name, as cmake/window.cmake builds it into the executable's folder.
constexpr const char* WINDOW_MODULE = "zalveth-window.so";

std::filesystem::path module_path() {
  std::error_code error;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return WINDOW_MODULE;  // no /proc: dlopen then searches the library path
  return exe.parent_path() / WINDOW_MODULE;
}

std::string loader_reason() {
  const char* reason = ::dlerror();
  return reason != nullptr ? reason : "unknown reason";
}

}  // namespace

Result<void> create_window() {
  const std::filesystem::path path = module_path();
  const auto started = std::chrono::steady_clock::now();
  // Never closed: the GTK thread and the tasks the window started run the module's code until the
  // process ends.
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  WindowMainFn entry = nullptr;
  if (module != nullptr) {
    entry = reinterpret_cast<WindowMainFn>(::dlsym(module, WINDOW_MAIN_SYMBOL));
  }
  if (entry == nullptr) {
    // The dialogs are the module's too, so this failure can only be logged.
    InstallerError error =
        from_window_error("Cannot load the window module " + path.string() + ": " + loader_reason());
    gui_logger().error("{}", error.message());
    return std::unexpected(std::move(error));
  }
  gui_logger().debug(
      "Window module loaded in {:.1f} ms",
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
  Result<void> result;
  entry(&result);
  return result;
}

}  // namespace zalveth::ui::gui
