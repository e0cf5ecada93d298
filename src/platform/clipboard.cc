#include "platform/clipboard.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "fd_io.h"
#include "platform/tool.h"

namespace zalveth::platform {

namespace {

bool is_set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// The text goes in through an in-memory file rather than a pipe: the tool may end without reading
// it, and a pipe would then kill this process with SIGPIPE.
Result<UniqueFd> text_file(std::string_view text) {
  UniqueFd fd(::memfd_create("zalveth-clipboard", MFD_CLOEXEC));
  if (!fd) return std::unexpected(from_io_errno(errno));
  if (auto written = write_all(fd.get(), text); !written) return std::unexpected(written.error());
  if (::lseek(fd.get(), 0, SEEK_SET) != 0) return std::unexpected(from_io_errno(errno));
  return fd;
}

}  // namespace

Result<void> copy_to_clipboard(std::string_view text) {
  std::vector<std::string> argv;
  if (is_set("WAYLAND_DISPLAY")) {
    argv = {"wl-copy"};
  } else if (is_set("DISPLAY")) {
    argv = {"xclip", "-selection", "clipboard", "-i"};
  } else {
    return std::unexpected(from_message("There is no clipboard: neither WAYLAND_DISPLAY nor DISPLAY is set"));
  }
  Result<UniqueFd> input = text_file(text);
  if (!input) return std::unexpected(input.error());
  return run_tool("Cannot copy to the clipboard", std::move(argv), input->get());
}

}  // namespace zalveth::platform
