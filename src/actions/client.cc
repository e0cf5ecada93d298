#include "actions/client.h"

#include <nlohmann/json.hpp>
#include <string>
#include <system_error>
#include <utility>

#include "actions/files.h"
#include "actions/profiles.h"
#include "utf8.h"
#include "i18n/i18n.h"
#include "net/maven.h"
#include "net/requests.h"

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
  std::string quoted = ordered_json(name).dump(-1, ' ', false, ordered_json::error_handler_t::replace);
  return std::unexpected(
      from_message("The version name " + quoted + " cannot be used as a directory name under \"versions\""));
}

Result<void> remove_if_present(const fs::path& dir) {
  std::error_code error;
  // An existence test that fails counts as absent; a real obstacle shows at the writes.
  if (!fs::exists(dir, error) || error) return {};
  fs::remove_all(dir, error);
  if (error) return std::unexpected(from_io_error(error));
  return {};
}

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

}  // namespace

Result<void> install(const fs::path& game_dir, const net::manifest::MinecraftVersion& game_version,
                     const net::meta::IntermediaryVersion& intermediary, net::meta::LoaderType loader_type,
                     const net::meta::LoaderVersion& loader_version, std::optional<std::uint32_t> generation,
                     bool generate_profile, const ProgressSender& progress) {
  // Only reachability counts: a file in the directory's place fails at a later step.
  std::error_code error;
  if (const auto status = fs::status(game_dir, error); error || status.type() == fs::file_type::not_found) {
    return std::unexpected(from_message(
        i18n::translate("client.error.directory_does_not_exist", {{"dir", path_text(game_dir)}})));
  }

  report(progress, 0.2f, "client.info.installation_start",
         {{"version", game_version.id},
          {"loader", std::string(net::meta::display_name(loader_type))},
          {"loader_version", loader_version.version},
          {"destination", path_text(game_dir)}});

  // Every answer the steps need is asked for now; each step below takes its own in turn.
  net::Requests requests;
  requests.start(net::manifest::launch_json_urls(game_version, generation));
  requests.start(net::meta::launch_json_urls(intermediary, loader_type, loader_version, generation, false));
  // The agent's place is the loader's directory, which is known, and emptied, only further down.
  net::PendingDownload agent = requests.download_early(
      game_dir, "kuvet.jar", [](const fs::path& file) { return net::maven::download_latest_release("kuvet", file); });

  std::uint32_t profile_generation = 0;
  if (generation) {
    profile_generation = *generation;
  } else {
    auto generations = net::meta::fetch_intermediary_generations();
    if (!generations) return std::unexpected(std::move(generations.error()));
    profile_generation = generations->stable_intermediary_generation;
  }

  report(progress, 0.4f, "client.info.fetching_launch_jsons");
  auto vanilla = net::manifest::fetch_launch_json(game_version, generation);
  if (!vanilla) return std::unexpected(std::move(vanilla.error()));
  auto loader = net::meta::fetch_launch_json(intermediary, loader_type, loader_version, generation, false);
  if (!loader) return std::unexpected(std::move(loader.error()));
  auto& [vanilla_name, vanilla_text] = *vanilla;
  auto& [loader_id, loader_document] = *loader;
  if (auto checked = check_version_name(vanilla_name); !checked) return checked;
  if (auto checked = check_version_name(loader_id); !checked) return checked;
  // The fetched "inheritsFrom" is made from the intermediary version's name, which differs from
  // the game version's for versions the service knows only as "<id>-client"; the parent must be
  // the vanilla directory written below.
  loader_document["inheritsFrom"] = vanilla_name;

  report(progress, 0.6f, "client.info.setting_up_destination");
  const fs::path versions = game_dir / "versions";
  const fs::path vanilla_dir = versions / vanilla_name;
  const fs::path loader_dir = versions / loader_id;
  if (auto removed = remove_if_present(vanilla_dir); !removed) return removed;
  if (auto removed = remove_if_present(loader_dir); !removed) return removed;
  const fs::path agent_jar = loader_dir / "kuvet.jar";
  if (auto placed = agent.place(agent_jar); !placed) return placed;

  add_agent_argument(loader_document, "-javaagent:" + path_text(agent_jar));

  report(progress, 0.8f, "client.info.creating_files");
  if (auto created = create_dir(vanilla_dir); !created) return created;
  if (auto created = create_dir(loader_dir); !created) return created;
  std::string loader_text;
  try {
    loader_text = loader_document.dump();
  } catch (const ordered_json::exception& json_error) {
    return std::unexpected(from_json_error(json_error));
  }
  if (auto written = write_whole_file(vanilla_dir / (vanilla_name + ".json"), vanilla_text); !written)
    return written;
  if (auto written = write_whole_file(loader_dir / (loader_id + ".json"), loader_text); !written)
    return written;

  if (generate_profile) {
    if (auto updated = update_profiles(game_dir, loader_id, game_version, loader_type, profile_generation);
        !updated) {
      return updated;
    }
  }

  report(progress, 1.0f, "client.info.done");
  return {};
}

}  // namespace zalveth::actions::client
