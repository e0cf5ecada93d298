/*
 * Fetches version lists and prints them as plain text, and gives the installer its set of
 * installable game versions. get_minecraft_information joins the game manifest with the
 * intermediary map, and both list_game_versions and the install command build on its result. The
 * three listings follow one pattern: fetch, return the first error, build the whole text, then
 * write it in one call.
 */
#include "ui/cli/listings.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "fd_io.h"
#include "ui/cli/cli.h"

namespace zalveth::ui::cli {

Result<MinecraftInformation> get_minecraft_information(std::optional<std::uint32_t> generation) {
  auto manifest = net::manifest::fetch_versions(generation);
  if (!manifest) return std::unexpected(std::move(manifest.error()));
  auto intermediaries = net::meta::fetch_intermediary_versions(generation);
  if (!intermediaries) return std::unexpected(std::move(intermediaries.error()));

  // The map moves into `info` before the loop, so the lookups have to go through `info`;
  // `intermediaries` is left moved-from.
  MinecraftInformation info{std::move(*intermediaries), {}, generation};
  for (net::manifest::MinecraftVersion& version : manifest->versions) {
    const auto& map = info.intermediary_versions;
    if (map.contains(version.id) || map.contains(version.id + "-client") ||
        map.contains(version.id + "-server")) {
      // Moved out of the manifest, which is not read again; appending in loop order keeps the
      // manifest's order.
      info.versions.push_back(std::move(version));
    }
  }
  return info;
}

Result<bool> list_intermediary_generations(const IntermediaryGenerationsCommand&) {
  auto generations = net::meta::fetch_intermediary_generations();
  if (!generations) return std::unexpected(std::move(generations.error()));
  write_all(stdout,
            "Latest Generation: " + std::to_string(generations->latest_intermediary_generation) +
                "\nStable Generation: " + std::to_string(generations->stable_intermediary_generation) + "\n");
  return true;
}

Result<bool> list_loader_versions(const LoaderVersionsCommand& command) {
  auto loaders = net::meta::fetch_loader_versions(command.gen);
  if (!loaders) return std::unexpected(std::move(loaders.error()));
  // The type is checked after the fetch, so a failed fetch is reported ahead of a wrong loader
  // type.
  auto type = get_loader_type(command);
  if (!type) return std::unexpected(std::move(type.error()));
  const std::vector<net::meta::LoaderVersion>& list = (*loaders)[*type];

  std::string line;
  for (const net::meta::LoaderVersion& version : list) {
    if (command.show_betas || version.is_stable()) line += version.version + " ";
  }
  // The first entry is the latest whatever its stability, as the service orders them.
  std::string latest = list.empty() ? "<not available>" : list.front().version;
  std::string name(net::meta::loader_facts(*type).display_name);
  write_all(stdout, "Latest " + name + " Loader version: " + latest + "\nAvailable " + name +
                        " Loader versions:\n" + line + "\n");
  return true;
}

Result<bool> list_game_versions(const GameVersionsCommand& command) {
  auto info = get_minecraft_information(command.gen);
  if (!info) return std::unexpected(std::move(info.error()));
  std::string line;
  for (const net::manifest::MinecraftVersion& version : info->versions) {
    // Releases are listed whatever the flags. Both flags together list everything, even a type
    // that is neither "release", "snapshot" nor historical, which either flag alone leaves out.
    bool listed = (command.show_snapshots && command.show_historical) || version.type == "release" ||
                  (command.show_snapshots && version.type == "snapshot") ||
                  (command.show_historical && version.is_historical());
    if (listed) line += version.id + " ";
  }
  write_all(stdout, "Available Minecraft versions:\n\n" + line + "\n");
  return true;
}

}  // namespace zalveth::ui::cli
