/*
 * Starts a private X server and background programs for the tests, and polls them against
 * steady-clock deadlines. The Xvfb constructor learns its display number through a pipe; env()
 * then passes that display to the tools run through tool() and to programs started as Background.
 * A Background sends its output to files in its own temporary directory, so err() and out() can be
 * read while it runs. Both classes kill and reap their child through stop().
 */
#include "support/xvfb.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace zalveth::testing {
namespace {

using Clock = std::chrono::steady_clock;

void stop(pid_t pid) {
  // kill() with 0 or -1 would signal a whole process group or every process it may reach, so a pid
  // that was never set must stop here.
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

Xvfb::Xvfb(const std::string& screen) {
  // Xvfb picks a free display number itself and writes it to the descriptor we give it.
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
  // Only the read end closes on exec: Xvfb must inherit the write end, whose number it gets as an
  // argument.
  fcntl(pipe_fds[0], F_SETFD, FD_CLOEXEC);
  int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, null, 0);
  posix_spawn_file_actions_adddup2(&actions, null, 1);
  posix_spawn_file_actions_adddup2(&actions, null, 2);
  try {
    pid_ = spawn_process({"Xvfb", "-displayfd", std::to_string(pipe_fds[1]), "-screen", "0", screen,
                          "-nolisten", "tcp", "-noreset"},
                         {}, &actions);
  } catch (...) {
    posix_spawn_file_actions_destroy(&actions);
    close(null);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    throw;
  }
  posix_spawn_file_actions_destroy(&actions);
  close(null);
  // With this copy closed, the pipe reports end of file if Xvfb exits early, and the loop below
  // stops at once instead of running to its deadline.
  close(pipe_fds[1]);
  std::string number;
  pollfd fd{pipe_fds[0], POLLIN, 0};
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
  // The number may arrive in pieces, and only the newline shows that it is complete: "9" and then
  // "9\n" give display ":99".
  while (number.find('\n') == std::string::npos && Clock::now() < deadline) {
    if (poll(&fd, 1, 100) <= 0) continue;
    char buffer[32];
    ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    number.append(buffer, static_cast<std::size_t>(n));
  }
  close(pipe_fds[0]);
  if (number.find('\n') == std::string::npos) {
    // The destructor does not run for a constructor that throws, so the child has to be stopped
    // here.
    stop(pid_);
    throw std::runtime_error("Xvfb did not start");
  }
  display_ = ":" + number.substr(0, number.find('\n'));
}

Xvfb::~Xvfb() { stop(pid_); }

std::map<std::string, std::optional<std::string>> Xvfb::env() const {
  return {{"DISPLAY", display_}, {"WAYLAND_DISPLAY", std::nullopt}};
}

ProcessResult Xvfb::tool(std::vector<std::string> argv) const {
  ProcessOptions options;
  options.env = env();
  return run_process(argv, options);
}

std::vector<std::string> Xvfb::windows(const std::string& pattern) const {
  ProcessResult found = tool({"xdotool", "search", "--name", pattern});
  std::vector<std::string> ids;
  std::istringstream lines(found.out);
  for (std::string line; std::getline(lines, line);) {
    // No match leaves the output without ids and the result empty; the tool's exit status is not
    // consulted.
    if (!line.empty()) ids.push_back(line);
  }
  return ids;
}

std::vector<std::string> Xvfb::wait_for_windows(const std::string& pattern,
                                                std::chrono::milliseconds timeout) const {
  const Clock::time_point deadline = Clock::now() + timeout;
  while (true) {
    std::vector<std::string> ids = windows(pattern);
    // The search comes before the deadline check, so even a zero timeout looks once.
    if (!ids.empty() || Clock::now() >= deadline) return ids;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

bool Xvfb::screenshot(const std::string& window, const std::filesystem::path& png) const {
  return tool({"import", "-window", window, png.string()}).status == 0;
}

bool Xvfb::close_window(const std::string& window) const {
  Display* x = XOpenDisplay(display_.c_str());
  if (x == nullptr) return false;
  // Base 0 accepts a decimal id as well as one with a 0x prefix.
  const Window target = std::stoul(window, nullptr, 0);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = target;
  event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // An empty event mask sends the event to the client that created the window. The result tells
  // only that the event was sent, not that the window closed, so callers wait for the program to
  // end.
  const bool sent = XSendEvent(x, target, False, NoEventMask, &event) != 0;
  XSync(x, False);
  XCloseDisplay(x);
  return sent;
}

Background::Background(const std::vector<std::string>& argv,
                       const std::map<std::string, std::optional<std::string>>& env,
                       const std::optional<std::filesystem::path>& cwd) {
  const std::string out = (dir_.path() / "out").string();
  const std::string err = (dir_.path() / "err").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (cwd) posix_spawn_file_actions_addchdir_np(&actions, cwd->c_str());
  try {
    pid_ = spawn_process(argv, env, &actions);
  } catch (...) {
    posix_spawn_file_actions_destroy(&actions);
    throw;
  }
  posix_spawn_file_actions_destroy(&actions);
}

Background::~Background() {
  // A set status_ means the child is already reaped and its pid may belong to another process, so
  // it must not be signalled.
  if (!status_) stop(pid_);
}

std::optional<int> Background::wait(std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  // A child can be reaped only once, so its status is kept and later calls return it without
  // waiting. A zero timeout polls once; an exit code of 3 gives 3, and death by SIGKILL (9) gives
  // 137.
  while (!status_) {
    int status = 0;
    pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (Clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return status_;
}

std::string Background::err() const { return read_file(dir_.path() / "err").value_or(""); }
std::string Background::out() const { return read_file(dir_.path() / "out").value_or(""); }

bool Background::wait_for_err(const std::string& text, std::chrono::milliseconds timeout) const {
  const Clock::time_point deadline = Clock::now() + timeout;
  // Rereads the whole file each round, so text written in several parts is still found.
  while (err().find(text) == std::string::npos) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::filesystem::path screenshot_dir() {
  std::filesystem::path dir = std::filesystem::path(ZALVETH_BINARY_DIR) / "screenshots";
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace zalveth::testing
