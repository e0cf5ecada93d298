// Test helper: the local mirror (build/zalveth-mirror) started as a child process on a free port.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/manifest.h"
#include "net/meta.h"
#include "support/process.h"

namespace zalveth::testing {

/// One request the mirror received, as its log recorded it.
struct MirrorRequest {
  std::string path;        // as sent, without the query
  std::string query;       // after "?", empty when there was none
  std::string user_agent;  // empty when the request had none
  double arrival = 0;      // seconds since the mirror started listening

  /// Compares what was asked, not when.
  bool operator==(const MirrorRequest& other) const {
    return path == other.path && query == other.query && user_agent == other.user_agent;
  }
};

struct MirrorOptions {
  int latency_ms = 0;                          // the mirror waits this long before every answer
  bool fail_all = false;                       // every request answers 500 with an HTML page
  std::optional<std::filesystem::path> world;  // default: the source tree's tests/mirror/world
  int max_connections = 0;                     // connections served at once; 0: the mirror's default
  std::vector<std::string> faults;             // "KIND:REGEX" each, see the mirror's --fault
  int drip_ms = 0;                             // pause of a drip fault; 0: the mirror's default
};

/// A running mirror. The constructor returns once the mirror listens (it throws when the mirror
/// cannot start); the destructor stops it.
class Mirror {
 public:
  explicit Mirror(const MirrorOptions& options = {});
  ~Mirror();
  Mirror(const Mirror&) = delete;
  Mirror& operator=(const Mirror&) = delete;

  int port() const { return port_; }
  /// "http://127.0.0.1:<port>", the origin that "{{BASE}}" in the world's documents becomes.
  std::string base_url() const;
  /// The three service settings of the installer, all pointing at this mirror; fits
  /// ProcessOptions::env.
  std::map<std::string, std::optional<std::string>> env() const;
  /// Every request answered so far, in the order they arrived. A request is logged before it is
  /// answered, so a request whose answer the caller has seen is always there.
  std::vector<MirrorRequest> requests() const;
  /// Just the paths of requests().
  std::vector<std::string> request_paths() const;

 private:
  void stop();

  TempDir dir_;  // holds the request log
  pid_t pid_ = -1;
  int stdout_fd_ = -1;
  int port_ = 0;
};

/// The latency of the shared mirror: long enough that a download started just before an
/// installation fails is still waiting for its answer when the installation discards it.
inline constexpr int SHARED_MIRROR_LATENCY_MS = 20;

/// One mirror for the whole test process, serving a private copy of the world that tests may
/// change, with this process's service settings pointed at it. The settings are read once, at
/// their first use, so in-process tests of several files must share this one mirror.
class SharedMirror {
 public:
  SharedMirror();
  Mirror& mirror() { return *mirror_; }
  const std::filesystem::path& world() const { return world_.path(); }

 private:
  TempDir world_;
  std::unique_ptr<Mirror> mirror_;
};

SharedMirror& shared_mirror();

/// The game version `id` as the shared mirror's plain manifest lists it (a test failure when it
/// is not there).
net::manifest::MinecraftVersion world_game_version(const std::string& id);
/// A release entry for `id` without asking the shared mirror's manifest: its launch JSON and details
/// are the mirror's files of `launch_json_of` (`id` when empty), which lets a test pair an id with
/// another version's files.
net::manifest::MinecraftVersion mirror_game_version(const std::string& id,
                                                    const std::string& launch_json_of = "");
/// The stable intermediary `name` under the coordinate the mirror serves it at.
net::meta::IntermediaryVersion mirror_intermediary(const std::string& name);

/// The built mirror's path.
std::filesystem::path mirror_path();
/// The world the mirror serves by default.
std::filesystem::path mirror_world_dir();

}  // namespace zalveth::testing
