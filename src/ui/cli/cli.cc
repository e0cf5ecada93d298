#include "ui/cli/cli.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace zalveth::ui::cli {

void run(std::span<char* const> args) {
  std::string program = args.empty() ? "zalveth-installer" : std::filesystem::path(args[0]).filename().string();
  std::fprintf(stderr, "Usage: %s <COMMAND>\n", program.c_str());
  std::fflush(stderr);
  std::exit(2);
}

}  // namespace zalveth::ui::cli
