/*
 * Builds the window's starting state and works out which game versions it offers. App::create
 * fetches the version lists, puts them into the blank state from App::initial, fills in the
 * directories and the loader version, and runs the filter last. The filter reads the lists, the
 * mode and the two switches and replaces displayed_versions, so it has to be called again after
 * one of those changes.
 */
#include "ui/gui/app.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "i18n/i18n.h"
#include "ui/gui/gui_log.h"
#include "ui/locations.h"

namespace zalveth::ui::gui {
namespace {

// One start in a thousand: 0.001 * 2^64, computed in double precision as the threshold of a
// uniform 64-bit draw.
constexpr std::uint64_t EASTER_EGG_THRESHOLD = static_cast<std::uint64_t>(0.001 * 18446744073709551616.0);
// The exact product is 18446744073709551.616. Doubles of this size lie 4 apart, so it becomes
// 18446744073709552, and the cast to an integer loses nothing more.
static_assert(EASTER_EGG_THRESHOLD == 18446744073709552ull);

// The lists the window offers, fetched once at start.
struct VersionLists {
  std::vector<net::manifest::MinecraftVersion> minecraft_versions;
  net::meta::IntermediaryVersionMap intermediary_versions;
  // The names of intermediary_versions again, as a plain list that the filter searches.
  std::vector<std::string> intermediary_names;
  net::meta::LoaderVersionMap loader_versions;
};

// Each list is fetched once, one after the other; a failed fetch leaves its list empty. Without a
// game version there is nothing to install, so that alone fails.
Result<VersionLists> load_version_lists() {
  gui_logger().info("Loading versions...");
  VersionLists lists;
  if (auto manifest = net::manifest::fetch_versions(std::nullopt)) {
    lists.minecraft_versions = std::move(manifest->versions);
  }
  if (auto intermediaries = net::meta::fetch_intermediary_versions(std::nullopt)) {
    for (auto& [name, version] : *intermediaries) {
      lists.intermediary_names.push_back(name);
      // The name is needed in both containers and is copied, while the version record is moved out
      // of the fetched result, which is dropped afterwards.
      lists.intermediary_versions.emplace(name, std::move(version));
    }
  }
  // Placed before the loader fetch, so a start without game versions does not wait for requests
  // whose answers it could not use. A manifest that arrives but lists nothing fails in the same
  // way.
  if (lists.minecraft_versions.empty()) {
    return std::unexpected(i18n::translated_error("gui.error.no_available_minecraft_versions"));
  }
  gui_logger().info("Loaded {} Minecraft versions", lists.minecraft_versions.size());
  gui_logger().info("Loaded {} Intermediary versions", lists.intermediary_names.size());

  if (auto loaders = net::meta::fetch_loader_versions(std::nullopt))
    lists.loader_versions = std::move(*loaders);
  gui_logger().info("Loaded versions for {} loaders", lists.loader_versions.size());
  return lists;
}

// The service's first Fabric version, stable or not: the loader row keeps it until the type or
// the betas switch changes.
std::string first_fabric_version(const net::meta::LoaderVersionMap& loader_versions) {
  auto fabric = loader_versions.find(net::meta::LoaderType::Fabric);
  // An absent Fabric entry and an empty Fabric list both give an empty string. The second test
  // also guards front(), which is undefined on an empty vector.
  if (fabric == loader_versions.end() || fabric->second.empty()) return {};
  return fabric->second.front().version;
}

}  // namespace

App App::initial(std::shared_ptr<Desktop> desktop) {
  // Both ends go into the App. As long as it holds its own sender, the receiver reports an empty
  // channel, not a closed one, when no picker is running.
  auto [pick_sender, pick_receiver] = runtime::channel<PickMessage>();
  // Designated initializers must follow the order in which App declares its members, so a new
  // member needs the same position in both places.
  return App{
      .version_input = {},
      .minecraft_versions = {},
      .intermediary_versions = {},
      .intermediary_names = {},
      .displayed_versions = {},
      .selected_loader_version = {},
      .loader_versions = {},
      .client_dir = {},
      .mmc_dir = {},
      .server_dir = {},
      .installation = std::nullopt,
      .pick_sender = std::move(pick_sender),
      .pick_receiver = std::move(pick_receiver),
      .show_snapshots = false,
      .show_historical = false,
      .loader_type = net::meta::LoaderType::Fabric,
      .show_betas = false,
      .generate_profile = true,
      .copy_profile_path = false,
      .generate_zip = true,
      .download_minecraft = true,
      .picker_open = false,
      .version_search_active = false,
      .easter_egg = false,
      .mode = InstallMode::Client,
      .desktop = std::move(desktop),
  };
}

Result<App> App::create(std::shared_ptr<Desktop> desktop) {
  auto lists = load_version_lists();
  if (!lists) return std::unexpected(std::move(lists.error()));

  App app = initial(std::move(desktop));
  app.minecraft_versions = std::move(lists->minecraft_versions);
  app.intermediary_versions = std::move(lists->intermediary_versions);
  app.intermediary_names = std::move(lists->intermediary_names);
  app.loader_versions = std::move(lists->loader_versions);
  // Reads the map from app, because the one in lists has just been moved from.
  app.selected_loader_version = first_fabric_version(app.loader_versions);
  app.client_dir = ui::dot_minecraft_location();
  app.mmc_dir = ui::current_location();
  app.server_dir = ui::server_location();
  // The comparison is strict: the draws 0 to 18446744073709551 give true, which is exactly as many
  // values as the threshold.
  app.easter_egg = app.desktop->random_u64() < EASTER_EGG_THRESHOLD;
  // Comes last because it reads the lists and the mode set above.
  app.filter_minecraft_versions();
  return app;
}

void App::filter_minecraft_versions() {
  const std::string_view suffix = side_suffix(side_of(mode));
  // The real lists hold about a thousand entries each: a set keeps one run linear.
  const std::unordered_set<std::string_view> names(intermediary_names.begin(), intermediary_names.end());
  // One buffer serves all lookups, which saves building a new string for each version.
  std::string suffixed;
  // In Client mode "1.2.5" is looked up as "1.2.5" and then as "1.2.5-client"; a name ending in
  // "-server" is not tried.
  auto has_intermediary = [&](const std::string& id) {
    if (names.contains(id)) return true;
    suffixed.assign(id).append(suffix);
    return names.contains(suffixed);
  };
  auto type_offered = [&](const net::manifest::MinecraftVersion& version) {
    // With both switches on the type is not looked at, so a type unknown to this code is offered
    // too. With one switch or none, such a version stays hidden.
    return (show_snapshots && show_historical) || version.type == "release" ||
           (show_snapshots && version.type == "snapshot") || (show_historical && version.is_historical());
  };

  std::vector<std::string> kept;
  for (const auto& version : minecraft_versions) {
    if (has_intermediary(version.id) && type_offered(version)) kept.push_back(version.id);
  }
  // The log line below must count displayed_versions, since kept is moved from here.
  displayed_versions = std::move(kept);
  gui_logger().info("Filtered {} valid minecraft versions to display out of {} total",
                    displayed_versions.size(), minecraft_versions.size());
}

std::string& App::directory(InstallMode of) {
  // as_const selects the const overload; without it this function would call itself without end.
  // Casting the const away is allowed because this object is not const here.
  return const_cast<std::string&>(std::as_const(*this).directory(of));
}

const std::string& App::directory(InstallMode of) const {
  switch (of) {
    case InstallMode::Server:
      return server_dir;
    case InstallMode::Mmc:
      return mmc_dir;
    case InstallMode::Client:
      // Client leaves the switch for the shared return, which also gives a value outside the
      // enumeration a defined result.
      break;
  }
  return client_dir;
}

}  // namespace zalveth::ui::gui
