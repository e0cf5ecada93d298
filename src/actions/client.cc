#include "actions/client.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "actions/files.h"
#include "actions/profiles.h"
#include "i18n/i18n.h"
#include "net/maven.h"
#include "net/requests.h"
#include "text.h"
#include "utf8.h"

namespace zalveth::actions::client {

namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

bool is_single_path_component(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// The names come from remote documents and become directory names that are removed with all
// their content, so one that could leave "versions" (or name it) must stop the installation.
Result<void> check_version_name(const std::string& name) {
  if (is_single_path_component(name)) return {};
  return std::unexpected(from_message("The version name " + json_string_literal(name) +
                                      " cannot be used as a directory name under \"versions\""));
}

// A staged version directory put in place of the installed one. With both present they are
// exchanged in one step, so the version is never missing, and the old one ends up in the
// staging directory, removed with it; undoing puts the old one back.
class Placement {
 public:
  Placement(fs::path staged, fs::path target) : staged_(std::move(staged)), target_(std::move(target)) {}

  Result<void> apply() {
    // Another installation may put a directory of the same name in place meanwhile: then that
    // one is exchanged.
    for (int attempt = 0; attempt < 10; ++attempt) {
      if (::renameat2(AT_FDCWD, staged_.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) == 0) {
        exchanged_ = true;
        return {};
      }
      if (errno == EINVAL || errno == ENOSYS) return move_aside_and_rename();
      if (errno != ENOENT) return std::unexpected(from_io_errno(errno));
      if (::renameat2(AT_FDCWD, staged_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) == 0) return {};
      if (errno != EEXIST && errno != ENOTEMPTY) return std::unexpected(from_io_errno(errno));
    }
    return std::unexpected(from_io_errno(EEXIST));
  }

  // Best effort: the installation has failed already and reports that failure.
  void undo() {
    if (exchanged_) {
      ::renameat2(AT_FDCWD, staged_.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE);
    } else {
      fs::path back = staged_;
      back += ".new";
      ::rename(target_.c_str(), back.c_str());
      if (moved_aside_) ::rename(aside().c_str(), target_.c_str());
    }
  }

 private:
  // For file systems that cannot exchange: the old directory leaves, then the new one comes.
  Result<void> move_aside_and_rename() {
    if (::rename(target_.c_str(), aside().c_str()) == 0) {
      moved_aside_ = true;
    } else if (errno != ENOENT) {
      return std::unexpected(from_io_errno(errno));
    }
    if (::rename(staged_.c_str(), target_.c_str()) != 0) {
      int error = errno;
      if (moved_aside_) ::rename(aside().c_str(), target_.c_str());
      moved_aside_ = false;
      return std::unexpected(from_io_errno(error));
    }
    return {};
  }
  fs::path aside() const {
    fs::path old = staged_;
    old += ".old";
    return old;
  }

  fs::path staged_;
  fs::path target_;
  bool exchanged_ = false;
  bool moved_aside_ = false;
};

// The new version directories are built in a directory of their own under "versions" and put in
// place only once every step has succeeded; a failure leaves the installed ones as they were.
class Staging {
 public:
  static Result<Staging> create(const fs::path& versions) {
    std::error_code error;
    fs::create_directories(versions, error);
    if (error) return std::unexpected(from_io_error(error));
    auto dir = create_temporary_sibling_directory(versions / "zalveth-installation");
    if (!dir) return std::unexpected(dir.error());
    return Staging(std::move(*dir), versions);
  }
  Staging(Staging&& other) noexcept = default;
  Staging& operator=(Staging&&) = delete;
  ~Staging() {
    if (!dir_.empty()) remove_quietly(dir_);
  }

  fs::path staged(const std::string& name) const { return dir_ / name; }

  /// Puts the staged directory `name` in place of versions/`name`.
  Result<void> place(const std::string& name) {
    placements_.emplace_back(staged(name), versions_ / name);
    if (auto applied = placements_.back().apply(); !applied) {
      placements_.pop_back();
      return applied;
    }
    return {};
  }

  /// Puts back what `place` replaced, the last first.
  void undo() {
    for (auto it = placements_.rbegin(); it != placements_.rend(); ++it) it->undo();
    placements_.clear();
  }

 private:
  Staging(fs::path dir, fs::path versions) : dir_(std::move(dir)), versions_(std::move(versions)) {}
  fs::path dir_;
  fs::path versions_;
  std::vector<Placement> placements_;
};

Result<void> create_dir(const fs::path& dir) {
  std::error_code error;
  fs::create_directories(dir, error);
  if (error) return std::unexpected(from_io_error(error));
  return {};
}

// Puts the agent first among the JVM arguments. A document whose "arguments" or "jvm" has
// another shape is left as it is: the profile still starts, only without the agent.
void add_agent_argument(ordered_json& document, const std::string& agent) {
  if (!document.contains("arguments")) document["arguments"] = ordered_json::object();
  ordered_json& arguments = document["arguments"];
  if (!arguments.is_object()) return;
  if (!arguments.contains("jvm")) arguments["jvm"] = ordered_json::array();
  ordered_json& jvm = arguments["jvm"];
  if (jvm.is_array()) jvm.insert(jvm.begin(), agent);
}

// Every GET of the installation, started now; each step below takes its own answer in turn. The
// agent's place is the loader's staged directory, which is known only further down.
net::PendingDownload start_requests(net::Requests& requests, const fs::path& game_dir,
                                    const net::manifest::MinecraftVersion& game_version,
                                    const net::meta::IntermediaryVersion& intermediary,
                                    net::meta::LoaderType loader_type,
                                    const net::meta::LoaderVersion& loader_version,
                                    std::optional<std::uint32_t> generation) {
  requests.start(net::manifest::launch_json_urls(game_version, generation));
  requests.start(net::meta::launch_json_urls(intermediary, loader_type, loader_version, generation, false));
  return requests.download_early(game_dir, "kuvet.jar", [](const fs::path& file) {
    return net::maven::download_latest_release("kuvet", file);
  });
}

// The two profiles of the installation, each named after its version directory.
struct VersionProfiles {
  std::string vanilla_name;
  std::string vanilla_text;  // written as fetched
  std::string loader_id;
  ordered_json loader_document;
};

Result<VersionProfiles> fetch_version_profiles(const net::manifest::MinecraftVersion& game_version,
                                               const net::meta::IntermediaryVersion& intermediary,
                                               net::meta::LoaderType loader_type,
                                               const net::meta::LoaderVersion& loader_version,
                                               std::optional<std::uint32_t> generation) {
  auto vanilla = net::manifest::fetch_launch_json(game_version, generation);
  if (!vanilla) return std::unexpected(std::move(vanilla.error()));
  auto loader = net::meta::fetch_launch_json(intermediary, loader_type, loader_version, generation, false);
  if (!loader) return std::unexpected(std::move(loader.error()));
  VersionProfiles profiles{std::move(vanilla->first), std::move(vanilla->second), std::move(loader->first),
                           std::move(loader->second)};
  if (auto checked = check_version_name(profiles.vanilla_name); !checked)
    return std::unexpected(checked.error());
  if (auto checked = check_version_name(profiles.loader_id); !checked)
    return std::unexpected(checked.error());
  // The fetched "inheritsFrom" is made from the intermediary version's name, which differs from
  // the game version's for versions the service knows only as "<id>-client"; the parent must be
  // the vanilla directory written below.
  profiles.loader_document["inheritsFrom"] = profiles.vanilla_name;
  return profiles;
}

// The loader profile's text, launching with the agent at `agent_jar`.
Result<std::string> build_loader_profile(ordered_json document, const fs::path& agent_jar) {
  add_agent_argument(document, "-javaagent:" + path_text(agent_jar));
  try {
    return document.dump();
  } catch (const ordered_json::exception& json_error) {
    return std::unexpected(from_json_error(json_error));
  }
}

Result<void> write_version_files(const Staging& staging, const VersionProfiles& profiles,
                                 std::string_view loader_text) {
  const fs::path vanilla_dir = staging.staged(profiles.vanilla_name);
  const fs::path loader_dir = staging.staged(profiles.loader_id);
  if (auto created = create_dir(vanilla_dir); !created) return created;
  if (auto created = create_dir(loader_dir); !created) return created;
  if (auto written =
          replace_file_contents(vanilla_dir / (profiles.vanilla_name + ".json"), profiles.vanilla_text);
      !written)
    return written;
  return replace_file_contents(loader_dir / (profiles.loader_id + ".json"), loader_text);
}

// Both version directories go in place, or neither: a failure puts back what was there.
Result<void> place_versions(Staging& staging, const VersionProfiles& profiles) {
  if (auto placed = staging.place(profiles.vanilla_name); !placed) return placed;
  if (profiles.loader_id == profiles.vanilla_name) return {};
  if (auto placed = staging.place(profiles.loader_id); !placed) {
    staging.undo();
    return placed;
  }
  return {};
}

}  // namespace

Result<void> install(const fs::path& game_dir, const net::manifest::MinecraftVersion& game_version,
                     const net::meta::IntermediaryVersion& intermediary, net::meta::LoaderType loader_type,
                     const net::meta::LoaderVersion& loader_version, std::optional<std::uint32_t> generation,
                     bool generate_profile, const ProgressSender& progress) {
  // Only reachability counts: a file in the directory's place fails at a later step.
  if (!metadata_readable(game_dir)) {
    return std::unexpected(from_message(
        i18n::translate("client.error.directory_does_not_exist", {{"dir", path_text(game_dir)}})));
  }
  report(progress, 0.2f, "client.info.installation_start",
         {{"version", game_version.id},
          {"loader", std::string(net::meta::loader_facts(loader_type).display_name)},
          {"loader_version", loader_version.version},
          {"destination", path_text(game_dir)}});
  net::Requests requests;
  net::PendingDownload agent =
      start_requests(requests, game_dir, game_version, intermediary, loader_type, loader_version, generation);
  auto name_generation = profile_generation(generation);
  if (!name_generation) return std::unexpected(std::move(name_generation.error()));

  report(progress, 0.4f, "client.info.fetching_launch_jsons");
  auto profiles = fetch_version_profiles(game_version, intermediary, loader_type, loader_version, generation);
  if (!profiles) return std::unexpected(std::move(profiles.error()));

  report(progress, 0.6f, "client.info.setting_up_destination");
  const fs::path versions = game_dir / "versions";
  auto staging = Staging::create(versions);
  if (!staging) return std::unexpected(staging.error());
  if (auto placed = agent.place(staging->staged(profiles->loader_id) / "kuvet.jar"); !placed) return placed;
  // The agent argument names the place the loader profile ends up in, not the staging.
  auto loader_text = build_loader_profile(std::move(profiles->loader_document),
                                          versions / profiles->loader_id / "kuvet.jar");
  if (!loader_text) return std::unexpected(loader_text.error());

  report(progress, 0.8f, "client.info.creating_files");
  if (auto written = write_version_files(*staging, *profiles, *loader_text); !written) return written;
  if (auto placed = place_versions(*staging, *profiles); !placed) return placed;
  if (generate_profile) {
    if (auto updated =
            update_profiles(game_dir, profiles->loader_id, game_version, loader_type, *name_generation);
        !updated) {
      staging->undo();
      return updated;
    }
  }

  report(progress, 1.0f, "client.info.done");
  return {};
}

}  // namespace zalveth::actions::client
