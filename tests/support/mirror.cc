/*
 * Starts the mirror program as a child process, learns its port from the first line it prints and
 * reads its requests back from a log file in a temporary directory. Mirror owns the child, the
 * pipe and the log, and stop() ends the child both on destruction and after a failed start.
 * SharedMirror wraps one Mirror over a copied world and points this process's environment at it,
 * which the helpers at the end rely on before anything is fetched.
 */
#include "support/mirror.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace zalveth::testing {
namespace {

std::string log_file(const TempDir& dir) { return (dir.path() / "requests.log").string(); }

/// Reads up to the first line end; empty when the stream ends first.
std::string read_line(int fd) {
  std::string line;
  char c = 0;
  while (true) {
    // Reads byte by byte so that nothing after the line end is taken from the pipe. It blocks
    // until the child writes or closes its output.
    ssize_t n = read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') break;
    line += c;
  }
  return line;
}

}  // namespace

std::filesystem::path mirror_path() { return std::filesystem::path(ZALVETH_BINARY_DIR) / "zalveth-mirror"; }

std::filesystem::path mirror_world_dir() {
  return std::filesystem::path(ZALVETH_SOURCE_DIR) / "tests" / "mirror" / "world";
}

Mirror::Mirror(const MirrorOptions& options) {
  // Port 0 lets the system choose a free port, so several mirrors can run side by side; the child
  // then reports which one it got.
  std::vector<std::string> args = {mirror_path().string(),
                                   "--port",
                                   "0",
                                   "--log",
                                   log_file(dir_),
                                   "--world",
                                   (options.world ? *options.world : mirror_world_dir()).string()};
  if (options.latency_ms > 0) {
    args.push_back("--latency-ms");
    args.push_back(std::to_string(options.latency_ms));
  }
  if (options.fail_all) args.push_back("--fail-all");
  if (options.max_connections > 0) {
    args.push_back("--max-connections");
    args.push_back(std::to_string(options.max_connections));
  }
  for (const auto& fault : options.faults) {
    args.push_back("--fault");
    args.push_back(fault);
  }
  if (options.drip_ms > 0) {
    args.push_back("--drip-ms");
    args.push_back(std::to_string(options.drip_ms));
  }
  std::vector<char*> argv;
  // The pointers refer to the strings in args, which must not change from here until the spawn.
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  int out[2];
  // Close-on-exec keeps both pipe ends out of child processes. The copy that dup2 makes as the
  // child's standard output does not carry the flag and stays open.
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // With the write end closed here, a child that dies before reporting its port ends the stream,
  // and read_line() returns instead of waiting for ever.
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(rc));
  }
  // The read end stays open while the mirror runs, so that it never writes into a closed pipe.
  stdout_fd_ = out[0];
  std::string line = read_line(stdout_fd_);
  auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), port_);
  // The whole line must be a positive number: "8080" passes, while "8080 ready" stops at the blank
  // and is refused.
  if (line.empty() || ec != std::errc() || end != line.data() + line.size() || port_ <= 0) {
    // The destructor does not run for an object whose constructor throws, so the child must be
    // stopped and collected here.
    stop();
    throw std::runtime_error("the mirror did not report its port (got \"" + line + "\")");
  }
}

// Runs before the members are destroyed, so the child has ended when dir_ removes the directory
// with its log.
Mirror::~Mirror() { stop(); }

// May be called twice: the process id and descriptor are reset to -1 once dealt with. The pipe is
// closed after the child has ended, so that the child cannot write into a closed one.
void Mirror::stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    // Waiting collects the exit status, without which the child would remain as a zombie; an
    // interrupted wait is repeated.
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
  if (stdout_fd_ >= 0) {
    close(stdout_fd_);
    stdout_fd_ = -1;
  }
}

std::string Mirror::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::map<std::string, std::optional<std::string>> Mirror::env() const {
  return {{"ZALVETH_META_URL", base_url()},
          {"ZALVETH_MAVEN_URL", base_url()},
          {"ZALVETH_MANIFEST_URL", base_url()}};
}

std::vector<MirrorRequest> Mirror::requests() const {
  std::vector<MirrorRequest> requests;
  // A log that cannot be opened, for instance because it does not exist yet, counts as having no
  // requests.
  std::string log = read_file(log_file(dir_)).value_or("");
  // Only whole lines: the mirror may be writing the next one right now.
  for (std::size_t start = 0, end = 0; (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = log.substr(start, end - start);
    MirrorRequest request;
    std::size_t first = line.find('\t');
    // A failed search must be passed on by hand, since npos + 1 is 0 and would search from the
    // start again.
    std::size_t second = first == std::string::npos ? std::string::npos : line.find('\t', first + 1);
    std::size_t third = second == std::string::npos ? std::string::npos : line.find('\t', second + 1);
    // Skips lines with fewer than three tabs. For "/a", "x=1", "ua" and "0.5" joined by tabs, the
    // tabs are at 2, 6 and 9, so the query is the 6 - 2 - 1 = 3 characters from position 3.
    if (third == std::string::npos) continue;
    request.path = line.substr(0, first);
    request.query = line.substr(first + 1, second - first - 1);
    request.user_agent = line.substr(second + 1, third - second - 1);
    request.arrival = std::strtod(line.c_str() + third + 1, nullptr);
    requests.push_back(std::move(request));
  }
  return requests;
}

std::vector<std::string> Mirror::request_paths() const {
  std::vector<std::string> paths;
  for (auto& request : requests()) paths.push_back(request.path);
  return paths;
}

SharedMirror::SharedMirror() {
  std::filesystem::copy(mirror_world_dir(), world_.path(), std::filesystem::copy_options::recursive);
  // The mirror gets the copy, so changes that tests make to world() do not touch the source tree.
  mirror_ = std::make_unique<Mirror>(MirrorOptions{.latency_ms = SHARED_MIRROR_LATENCY_MS,
                                                   .world = world_.path(),
                                                   .max_connections = 0,
                                                   .faults = {},
                                                   .drip_ms = 0});
  // Replaces values already set, so settings from the caller's environment cannot send tests to
  // another server.
  for (const auto& [name, value] : mirror_->env()) ::setenv(name.c_str(), value->c_str(), 1);
}

SharedMirror& shared_mirror() {
  // Created at the first call and kept until the process exits; C++ makes this initialization
  // happen once even with several threads.
  static SharedMirror instance;
  return instance;
}

net::manifest::MinecraftVersion world_game_version(const std::string& id) {
  // Called for its effect: it sets the environment variables that must be in place before the
  // fetch below.
  shared_mirror();
  auto manifest = net::manifest::fetch_versions(std::nullopt);
  // The message is evaluated only if the check fails, so error() is not asked of a successful
  // result. The test goes on after a failure, hence the second check.
  EXPECT_TRUE(manifest) << manifest.error().message();
  if (manifest) {
    for (const auto& version : manifest->versions) {
      if (version.id == id) return version;
    }
  }
  ADD_FAILURE() << "the mirror has no game version " << id;
  return {};
}

net::manifest::MinecraftVersion mirror_game_version(const std::string& id,
                                                    const std::string& launch_json_of) {
  // For id "1.0" with launch_json_of "1.1", the entry is called 1.0 but both its addresses end in
  // 1.1.json.
  const std::string file = launch_json_of.empty() ? id : launch_json_of;
  const std::string base = shared_mirror().mirror().base_url();
  net::manifest::MinecraftVersion version;
  version.id = id;
  version.type = "release";
  version.url = base + "/mc-versions/version/" + file + ".json";
  version.details = base + "/mc-versions/details/" + file + ".json";
  return version;
}

net::meta::IntermediaryVersion mirror_intermediary(const std::string& name) {
  return {name, true, "net.zalvethmc:pindrel-intermediary:" + name};
}

}  // namespace zalveth::testing
