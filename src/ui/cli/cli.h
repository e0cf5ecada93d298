// The command-line front end: the command table, the dispatch of one parsed command, and the
// outcome lines.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "error.h"
#include "net/meta.h"
#include "net/services.h"
#include "ui/cli/command.h"

namespace CLI {
class App;
}

namespace zalveth::ui::cli {

using net::TIVU_URL;
using net::meta::LoaderType;

/// What the parser decided instead of handing back a command: help, version or a usage error,
/// with the text for each stream and the status the process ends with.
struct ParserExit {
  int status = 0;
  std::string out;
  std::string err;
};

/// Builds the command table (computing the default directories) and parses `args`, the process
/// arguments with the program's path first.
std::variant<Command, ParserExit> parse_arguments(std::span<char* const> args);

/// Adds `--gen` (hidden alias `--generation`) to `command`, stored into `gen`.
CLI::App& add_gen_argument(CLI::App& command, std::optional<std::uint32_t>& gen);
/// Adds `--gen`, `-m/--minecraft-version`, `--loader-type` and `--loader-version`, in this order.
CLI::App& add_arguments(CLI::App& command, InstallArguments& arguments);

/// Runs one parsed command. Success holds "skip": true when no completion lines are to follow.
Result<bool> parse(Command command);

/// A loader's lower name ("fabric", "quilt") in any ASCII letter case; anything else fails with
/// "Unsupported loader type!".
Result<LoaderType> get_loader_type(std::string_view loader_type);
Result<LoaderType> get_loader_type(const InstallArguments& arguments);
Result<LoaderType> get_loader_type(const LoaderVersionsCommand& command);

/// Writes the one line that reports a failed command, on standard output.
void print_error_line(const InstallerError& error);

/// Builds the command table, parses `args` (the process arguments, program name first), runs
/// one command and prints its outcome. Help, version and usage errors end the process here.
void run(std::span<char* const> args);

}  // namespace zalveth::ui::cli
