/*
 * Runs child processes for tests and offers small helpers for temporary directories, files and
 * hashes. run_process() connects three pipes, starts the program through spawn_process() with the
 * environment from environment_with(), and then serves all pipes in one poll loop until both
 * outputs have ended. as_unprivileged_user() forks instead, since it has to run code of this
 * program under another user id.
 */
#include "support/process.h"

#include <fcntl.h>
#include <grp.h>
#include <openssl/evp.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

extern char** environ;

namespace zalveth::testing {

// Merges the changes into a copy of this process's environment, which itself stays as it is. With
// A=1 and B=2 set, removing A and setting C to 3 gives B=2 and C=3.
std::vector<std::string> environment_with(const std::map<std::string, std::optional<std::string>>& changes) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    // Splits at the first "=", so a value may contain more of them.
    auto eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (auto& [key, value] : changes) {
    if (value) {
      env[key] = *value;
    } else {
      env.erase(key);
    }
  }
  std::vector<std::string> env_strings;
  for (auto& [key, value] : env) env_strings.push_back(key + "=" + value);
  return env_strings;
}

// argv needs at least the program's name, which is searched in PATH when it has no slash. The
// caller has to wait for the returned process.
pid_t spawn_process(const std::vector<std::string>& argv,
                    const std::map<std::string, std::optional<std::string>>& env,
                    const posix_spawn_file_actions_t* actions) {
  std::vector<std::string> env_strings = environment_with(env);
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  // posix_spawnp takes pointers to non-const characters, hence the copy of the arguments.
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (auto& s : args) argp.push_back(s.data());
  argp.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argp[0], actions, nullptr, argp.data(), envp.data());
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
  return pid;
}

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  // Close-on-exec matters for standard input above all: a child that inherited the write end would
  // keep its own input open and never see it end.
  if (pipe2(in_pipe, O_CLOEXEC) || pipe2(out_pipe, O_CLOEXEC) || pipe2(err_pipe, O_CLOEXEC)) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  // The directory changes in the child before the program starts, so a relative program path
  // containing a slash is resolved from there.
  if (options.cwd) posix_spawn_file_actions_addchdir_np(&actions, options.cwd->c_str());
  pid_t pid = 0;
  try {
    pid = spawn_process(argv, options.env, &actions);
  } catch (...) {
    posix_spawn_file_actions_destroy(&actions);
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
    throw;
  }
  posix_spawn_file_actions_destroy(&actions);
  // The child has its own copies now. Were the output write ends left open here, the reads below
  // would never report the end.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  std::size_t written = 0;
  // With nothing to send, closing at once lets a child that reads its input see the end
  // immediately.
  if (options.input.empty()) {
    close(in_pipe[1]);
    in_pipe[1] = -1;
  } else {
    // A blocking write of a large input could stall while the child itself waits for its output to
    // be read, and both would hang.
    fcntl(in_pipe[1], F_SETFL, O_NONBLOCK);
  }
  ProcessResult result;
  pollfd fds[3] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}, {in_pipe[1], POLLOUT, 0}};
  int open_outputs = 2;
  // Ends when both outputs are closed, which is not tied to the child's exit: a process it leaves
  // behind with the same outputs keeps the loop going.
  while (open_outputs > 0) {
    int nfds = in_pipe[1] >= 0 ? 3 : 2;
    if (poll(fds, nfds, -1) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      // A closed pipe with no data left reports POLLHUP without POLLIN; it still has to be read
      // once to get the 0 that ends it.
      if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP))) {
        char buf[65536];
        ssize_t n = read(fds[i].fd, buf, sizeof buf);
        if (n <= 0) {
          close(fds[i].fd);
          // poll() ignores negative descriptors, so the entry can stay in the array.
          fds[i].fd = -1;
          --open_outputs;
        } else {
          (i == 0 ? result.out : result.err).append(buf, static_cast<std::size_t>(n));
        }
      }
    }
    if (in_pipe[1] >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t n = write(in_pipe[1], options.input.data() + written, options.input.size() - written);
      // The pipe may take just a part: if 65536 of 100000 bytes fit, the next round offers the
      // remaining 34464.
      if (n > 0) written += static_cast<std::size_t>(n);
      if (n < 0 || written == options.input.size()) {
        close(in_pipe[1]);
        in_pipe[1] = -1;
      }
    }
  }
  if (in_pipe[1] >= 0) close(in_pipe[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  // Follows the shell's convention for signals: exit code 3 gives 3, and death by SIGKILL (9)
  // gives 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::filesystem::path installer_path() {
  return std::filesystem::path(ZALVETH_BINARY_DIR) / "zalveth-installer";
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zalveth-test-XXXXXX").string();
  // mkdtemp replaces the six X in the buffer itself, so pattern holds the real name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The overload with an error code is used because a destructor must not throw.
  std::filesystem::remove_all(path_, ec);
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
  // An empty file gives an empty string, while one that cannot be opened gives no value. Binary
  // mode keeps the bytes unchanged.
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const std::filesystem::path& path, std::string_view data) {
  // Replaces what the file held before, but does not create missing directories.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Without root rights the body runs directly in this process. As root it runs in a forked child,
// so whatever it changes in memory is lost and its returned text is all that comes back.
std::string as_unprivileged_user(const std::function<std::string()>& body) {
  if (::geteuid() != 0) return body();
  constexpr uid_t NOBODY = 65534;
  constexpr gid_t NOGROUP = 65534;
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return "pipe failed";
  pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    std::string text = "failed to become nobody";
    // The order matters: groups and group id must go while the process is still root, as it may
    // not change them afterwards. Setting the saved ids as well rules out a way back.
    if (::setgroups(0, nullptr) == 0 && ::setresgid(NOGROUP, NOGROUP, NOGROUP) == 0 &&
        ::setresuid(NOBODY, NOBODY, NOBODY) == 0) {
      text = body();
    }
    ssize_t written = ::write(pipe_fds[1], text.data(), text.size());
    ::_exit(written == static_cast<ssize_t>(text.size()) ? 0 : 1);
  }
  ::close(pipe_fds[1]);
  // Reads to the end before waiting; a text larger than the pipe would otherwise block the child
  // while the parent waits for it.
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return text;
}

// Writes two lowercase digits per byte, the high half first: 0xa5 becomes "a5", and the 32 bytes
// of a SHA-256 digest become 64 characters.
std::string sha256_hex(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
  static constexpr char HEX[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) hex += {HEX[digest[i] >> 4], HEX[digest[i] & 0xf]};
  return hex;
}

}  // namespace zalveth::testing
