#include "platform/clipboard.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/tool.h"

namespace zalveth::platform {

namespace {

bool is_set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// The text goes in through an in-memory file rather than a pipe: the tool may end without reading
// it, and a pipe would then kill this process with SIGPIPE.
Result<int> text_file(std::string_view text) {
  int fd = ::memfd_create("zalveth-clipboard", MFD_CLOEXEC);
  if (fd < 0) return std::unexpected(from_io_errno(errno));
  while (!text.empty()) {
    ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      ::close(fd);
      return std::unexpected(from_io_errno(error));
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  if (::lseek(fd, 0, SEEK_SET) != 0) {
    int error = errno;
    ::close(fd);
    return std::unexpected(from_io_errno(error));
  }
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
  Result<int> input = text_file(text);
  if (!input) return std::unexpected(input.error());
  Result<void> copied = run_tool("Cannot copy to the clipboard", std::move(argv), *input);
  ::close(*input);
  return copied;
}

}  // namespace zalveth::platform
