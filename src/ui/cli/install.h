// The command line's installation road: resolves what the user asked for, runs the installer in
// a task, and shows its progress.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

#include "actions/progress.h"
#include "error.h"
#include "net/manifest.h"
#include "net/meta.h"
#include "ui/cli/command.h"

namespace zalveth::ui::cli {

/// Which side of the game an installation is for.
enum class Side { Client, Server };

/// Runs an installation command (client, server, mmc) and shows its progress; the outcome is
/// "skip" (no completion lines) or the first error.
Result<bool> install(Command command);

/// The body of the installation task, reporting on `progress`: the command's versions resolved,
/// then its installer run. On success "skip", true only when `server run` found the server
/// installed already; on failure the first error of either.
Result<bool> do_install(Command command, actions::ProgressSender progress);

/// The requested game version among the installable ones, its intermediary version (plain, or
/// with the side's suffix) and the generation given. An id not among them fails with "Could not
/// find Minecraft version <id> among supported versions!", one kept for the other side only with
/// "Cannot install <id> for the <side>! This version is <other side>-only!".
Result<
    std::tuple<net::manifest::MinecraftVersion, net::meta::IntermediaryVersion, std::optional<std::uint32_t>>>
get_minecraft_version(const InstallArguments& arguments, Side side);

/// "latest" (exactly) is the list's first entry; any other text must match a version exactly.
/// Failures: "Failed to find loader version in list" for "latest" of an empty list, "Could not
/// find loader version: <text>" for a text that matches none.
Result<net::meta::LoaderVersion> get_loader_version(const InstallArguments& arguments,
                                                    const std::vector<net::meta::LoaderVersion>& list);

}  // namespace zalveth::ui::cli
