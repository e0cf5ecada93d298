// The parse result of the command line: which subcommand was given and every option value, typed.
// The listings and the installation road read it; nothing here depends on the parser.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "net/loader.h"

namespace zalveth::ui::cli {

/// "--loader-type" when not given: the first loader's lower name, "fabric".
inline constexpr std::string_view DEFAULT_LOADER = net::meta::LOADERS.front().lower_name;

/// The four options every installation takes, in the order of their help.
struct InstallArguments {
  std::optional<std::uint32_t> gen;         // "gen": absent unless given
  std::string minecraft_version;            // "minecraft-version": required
  std::string loader_type{DEFAULT_LOADER};  // "loader-type": a loader's lower name once parsed
  std::string loader_version = "latest";    // "loader-version"
};

/// `client`: an installation for the official launcher.
struct ClientCommand {
  std::filesystem::path dir;     // "dir": defaults to the launcher's game directory
  bool generate_profile = true;  // "generate-profile"
  InstallArguments install;
};

/// `mmc`: an instance for MultiMC/PrismLauncher.
struct MmcCommand {
  std::filesystem::path dir;       // "dir": defaults to the current directory
  bool generate_zip = true;        // "generate-zip"
  bool copy_profile_path = false;  // "copy-profile-path"
  InstallArguments install;
};

/// `run` below `server`: install, then start the server.
struct ServerRunCommand {
  std::optional<std::string> args;            // "args": Java arguments, one text
  std::optional<std::filesystem::path> java;  // "java"
};

/// `server`: a server installation, optionally followed by `run`.
struct ServerCommand {
  std::filesystem::path dir;        // "dir": defaults to the "server" directory under the current one
  bool download_minecraft = false;  // "download-minecraft"
  InstallArguments install;
  std::optional<ServerRunCommand> run;  // present when `run` was given
};

/// `game-versions`.
struct GameVersionsCommand {
  std::optional<std::uint32_t> gen;
  bool show_snapshots = false;
  bool show_historical = false;
};

/// `loader-versions`.
struct LoaderVersionsCommand {
  bool show_betas = false;
  std::string loader_type{DEFAULT_LOADER};
  std::optional<std::uint32_t> gen;
};

/// `intermediary-generations`.
struct IntermediaryGenerationsCommand {};

/// One parsed command line; the alternatives are in the order of the command table.
using Command = std::variant<ClientCommand, MmcCommand, ServerCommand, GameVersionsCommand,
                             LoaderVersionsCommand, IntermediaryGenerationsCommand>;

}  // namespace zalveth::ui::cli
