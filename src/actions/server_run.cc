#include "actions/server_run.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <future>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "actions/files.h"
#include "actions/jar.h"
#include "actions/launch_jar.h"
#include "actions/server.h"
#include "runtime/runtime.h"
#include "text.h"
#include "utf8.h"

extern char** environ;

namespace zalveth::actions::server {

namespace fs = std::filesystem;

namespace {

// Any doubt (no jar, no readable manifest, no attribute) means installing again. So does a
// missing server jar: a download that failed after the launch jar was written leaves one that
// names the version, and Java would start without the game.
bool is_installed(const fs::path& server_dir, const fs::path& launch_jar, std::string_view game_version_id) {
  if (!metadata_readable(launch_jar) || !metadata_readable(server_dir / "server.jar")) return false;
  Result<std::string> installed = read_jar_manifest_attribute(launch_jar, "Minecraft-Version");
  return installed && trim_ascii_whitespace(*installed) == game_version_id;
}

// Every single space separates two arguments, so neighbouring spaces leave an empty one between.
std::vector<std::string> split_at_spaces(std::string_view text) {
  std::vector<std::string> pieces;
  while (true) {
    std::size_t space = text.find(' ');
    pieces.emplace_back(text.substr(0, space));
    if (space == std::string_view::npos) return pieces;
    text.remove_prefix(space + 1);
  }
}

// The program and its arguments: `java` when it can be passed on as text, else "java" from the
// search path; the Java arguments split at every space; then the launch jar and "nogui".
std::vector<std::string> java_command(const std::optional<fs::path>& java,
                                      const std::optional<std::string>& java_args, const fs::path& jar) {
  std::string program = "java";
  if (java && is_valid_utf8(java->native())) program = java->native();
  std::vector<std::string> command = {program};
  if (java_args) {
    for (std::string& piece : split_at_spaces(*java_args)) command.push_back(std::move(piece));
  }
  command.insert(command.end(), {"-jar", jar.native(), "nogui"});
  return command;
}

class SpawnSettings {
 public:
  SpawnSettings() {
    actions_ok_ = posix_spawn_file_actions_init(&actions_) == 0;
    attributes_ok_ = posix_spawnattr_init(&attributes_) == 0;
  }
  ~SpawnSettings() {
    if (actions_ok_) posix_spawn_file_actions_destroy(&actions_);
    if (attributes_ok_) posix_spawnattr_destroy(&attributes_);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;

  // The child starts in `dir` with only the standard streams open and a clean signal state: no
  // blocked signals, SIGPIPE at its default even if this process ignores it.
  int prepare(const fs::path& dir) {
    if (!actions_ok_ || !attributes_ok_) return ENOMEM;
    if (int error = posix_spawn_file_actions_addchdir_np(&actions_, dir.c_str())) return error;
    if (int error = posix_spawn_file_actions_addclosefrom_np(&actions_, 3)) return error;
    sigset_t empty;
    sigset_t defaults;
    sigemptyset(&empty);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    if (int error = posix_spawnattr_setsigmask(&attributes_, &empty)) return error;
    if (int error = posix_spawnattr_setsigdefault(&attributes_, &defaults)) return error;
    return posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }

  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
  bool actions_ok_ = false;
  bool attributes_ok_ = false;
};

// `args` holds the program first.
Result<pid_t> start_process(const std::vector<std::string>& args, const fs::path& working_dir) {
  const std::string& program = args.front();
  SpawnSettings settings;
  if (int error = settings.prepare(working_dir)) return std::unexpected(from_io_errno(error));
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawnp searches PATH for a program name without "/"; a failed chdir or exec comes back
  // as its error code.
  if (int error = posix_spawnp(&pid, program.c_str(), settings.actions(), settings.attributes(), argv.data(),
                               environ)) {
    return std::unexpected(from_io_errno(error));
  }
  return pid;
}

// Blocks one worker thread for as long as the server runs, which is what keeps the process
// alive: the runtime's shutdown waits for its threads. Returns once the task is running, since a
// task still queued when the runtime shuts down would be dropped.
void wait_in_background(pid_t pid) {
  auto started = std::make_shared<std::promise<void>>();
  std::future<void> running = started->get_future();
  runtime::spawn([pid, started] {
    started->set_value();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int status = 0;
    // The child is ours alone, so only a signal can interrupt the wait; its status is not used.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  });
  running.wait();
}

}  // namespace

Result<Installation> install_and_run(
    const fs::path& server_dir, const net::manifest::MinecraftVersion& game_version,
    const net::meta::IntermediaryVersion& intermediary, net::meta::LoaderType loader,
    const net::meta::LoaderVersion& loader_version, std::optional<std::uint32_t> generation,
    const std::optional<fs::path>& java, const std::optional<std::string>& java_args,
    const ProgressSender& progress) {
  report_text(progress, 0.0f, "Checking for present server installation...");
  const fs::path launch_jar = server_dir / launch_jar_file_name(loader);
  Installation installation = Installation::Skipped;
  if (!is_installed(server_dir, launch_jar, game_version.id)) {
    if (auto installed = install_path(server_dir, game_version, intermediary, loader, loader_version,
                                      generation, true, progress);
        !installed) {
      return std::unexpected(installed.error());
    }
    installation = Installation::Installed;
  }
  report(progress, 0.95f, "server.info.launching");

  std::error_code error;
  fs::path jar = fs::canonical(launch_jar, error);
  if (error) return std::unexpected(from_io_error(error));
  Result<pid_t> child = start_process(java_command(java, java_args, jar), server_dir);
  if (!child) return std::unexpected(child.error());
  wait_in_background(*child);
  return installation;
}

}  // namespace zalveth::actions::server
