// The command-line front end.
#pragma once

#include <span>

namespace zalveth::ui::cli {

/// Builds the command table, parses `args` (the process arguments, program name first), runs
/// one command and prints its outcome. Help, version and usage errors end the process here.
void run(std::span<char* const> args);

}  // namespace zalveth::ui::cli
