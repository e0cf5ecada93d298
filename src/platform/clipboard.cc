#include "platform/clipboard.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace zalveth::platform {

namespace {

bool is_set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

InstallerError tool_error(const std::string& tool, const std::string& what) {
  return from_message("Cannot copy to the clipboard with " + tool + ": " + what);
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

// Runs the tool with `input` as its standard input. Its output goes to /dev/null: the tool leaves
// a process behind that serves the clipboard, and that process must not hold on to our streams,
// or a caller reading them would wait for it.
Result<void> run_tool(std::vector<std::string> argv, int input) {
  int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) return std::unexpected(from_io_errno(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input, 0);
  posix_spawn_file_actions_adddup2(&actions, null, 1);
  posix_spawn_file_actions_adddup2(&actions, null, 2);
  std::vector<char*> args;
  for (auto& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(null);
  if (spawned != 0) return std::unexpected(tool_error(argv[0], std::strerror(spawned)));

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(tool_error(argv[0], std::strerror(errno)));
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  if (WIFSIGNALED(status)) {
    return std::unexpected(tool_error(argv[0], "ended by signal " + std::to_string(WTERMSIG(status))));
  }
  return std::unexpected(tool_error(argv[0], "exit status " + std::to_string(WEXITSTATUS(status))));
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
  Result<void> copied = run_tool(std::move(argv), *input);
  ::close(*input);
  return copied;
}

}  // namespace zalveth::platform
