// The command line's listings: generations, loader versions and installable game versions.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "error.h"
#include "net/manifest.h"
#include "net/meta.h"
#include "ui/cli/command.h"

namespace zalveth::ui::cli {

/// The game versions that can be installed, with the intermediary versions they were kept by.
struct MinecraftInformation {
  net::meta::IntermediaryVersionMap intermediary_versions;
  std::vector<net::manifest::MinecraftVersion> versions;  // manifest order
  std::optional<std::uint32_t> generation;                // as given with --gen
};

/// The manifest's versions that have an intermediary version under their id, or their id with
/// "-client" or "-server". Either fetch failing fails the whole, with its error.
Result<MinecraftInformation> get_minecraft_information(std::optional<std::uint32_t> generation);

// Each listing prints only once everything it shows was fetched; success means "skip" (no
// completion lines follow).
Result<bool> list_intermediary_generations(const IntermediaryGenerationsCommand& command);
Result<bool> list_loader_versions(const LoaderVersionsCommand& command);
Result<bool> list_game_versions(const GameVersionsCommand& command);

}  // namespace zalveth::ui::cli
