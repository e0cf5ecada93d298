/*
 * Spawns a helper with its three standard streams redirected, waits for it to end, and turns a
 * failed start, a signal or a non-zero status into an error.
 */
#include "platform/tool.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "fd_io.h"

extern char** environ;

namespace zalveth::platform {

namespace {

InstallerError tool_error(const std::string& what, const std::string& tool, const std::string& why) {
  return from_message(what + " with " + tool + ": " + why);
}

}  // namespace

Result<void> run_tool(const std::string& what, std::vector<std::string> argv, int input) {
  // Close-on-exec keeps this descriptor out of the tool; the copies dup2 makes on 0, 1 and 2 do
  // not inherit the flag.
  UniqueFd null(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (!null) return std::unexpected(from_io_errno(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A negative `input` means the tool reads from /dev/null and sees end of file at once.
  posix_spawn_file_actions_adddup2(&actions, input >= 0 ? input : null.get(), 0);
  posix_spawn_file_actions_adddup2(&actions, null.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, null.get(), 2);
  std::vector<char*> args;
  // These pointers refer into `argv`, our own copy, which must stay unchanged until the spawn.
  for (auto& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  // The error number comes back as the return value, so errno is not consulted here.
  int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  null.reset();
  if (spawned != 0) return std::unexpected(tool_error(what, argv[0], std::strerror(spawned)));

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(tool_error(what, argv[0], std::strerror(errno)));
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  if (WIFSIGNALED(status)) {
    return std::unexpected(tool_error(what, argv[0], "ended by signal " + std::to_string(WTERMSIG(status))));
  }
  return std::unexpected(tool_error(what, argv[0], "exit status " + std::to_string(WEXITSTATUS(status))));
}

}  // namespace zalveth::platform
