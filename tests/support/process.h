// Test helpers: start a program, or run one and capture its streams; a fresh temporary directory.
#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zalveth::testing {

struct ProcessResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

struct ProcessOptions {
  /// Settings added to (or, with a value of nullopt, removed from) the inherited environment.
  std::map<std::string, std::optional<std::string>> env;
  std::optional<std::filesystem::path> cwd;
  std::string input;  // written to standard input, which is then closed
};

/// This process's environment as "NAME=value" entries, with `changes` applied (nullopt removes).
std::vector<std::string> environment_with(const std::map<std::string, std::optional<std::string>>& changes);

/// Starts `argv` (argv[0] looked up on PATH when it has no "/") with `env` applied as in
/// `environment_with` and `actions` on its descriptors, without waiting for it; throws
/// "cannot start ..." when it cannot be started.
pid_t spawn_process(const std::vector<std::string>& argv,
                    const std::map<std::string, std::optional<std::string>>& env,
                    const posix_spawn_file_actions_t* actions);

/// Runs `argv` (argv[0] looked up on PATH when it has no "/") and waits for it.
ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options = {});

/// The built installer's path.
std::filesystem::path installer_path();

/// A new empty directory, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

/// Whole file contents, or nullopt when it cannot be read.
std::optional<std::string> read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view data);

/// The text `body` returns, run as a user that is not root, for the permission checks that do
/// not apply to root: in a child process as nobody when this process is root, here otherwise.
/// "failed to become nobody" when the child cannot drop its rights.
std::string as_unprivileged_user(const std::function<std::string()>& body);

/// The SHA-256 digest of `data` in lower-case hexadecimal.
std::string sha256_hex(std::string_view data);

}  // namespace zalveth::testing
