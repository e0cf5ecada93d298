// Runs one server installation the way the installer does, in a process of its own, so that
// bench/server_install can time it and read its peak memory. The service settings point it at
// a mirror.
//
//   zalveth-bench-server-install DIR GAME_VERSION INTERMEDIARY fabric|quilt LOADER_VERSION [DETAILS_URL]
//
// With DETAILS_URL the game server jar that the details document names is downloaded too.
#include <cstdio>
#include <string>
#include <string_view>

#include "actions/server.h"
#include "i18n/i18n.h"
#include "runtime/channel.h"
#include "runtime/runtime.h"

int main(int argc, char** argv) {
  using namespace zalveth;
  if ((argc != 6 && argc != 7) ||
      (std::string_view(argv[4]) != "fabric" && std::string_view(argv[4]) != "quilt")) {
    std::fprintf(stderr,
                 "usage: %s DIR GAME_VERSION INTERMEDIARY fabric|quilt LOADER_VERSION [DETAILS_URL]\n",
                 argv[0]);
    return 2;
  }
  auto workers = runtime::worker_count_from_env();
  runtime::Runtime runtime(workers ? *workers : 1);
  i18n::set_active_locale("en");

  net::manifest::MinecraftVersion game;
  game.id = argv[2];
  const bool server_jar = argc == 7;
  if (server_jar) game.details = argv[6];
  const net::meta::IntermediaryVersion intermediary{argv[3], true, ""};
  const auto loader =
      std::string_view(argv[4]) == "fabric" ? net::meta::LoaderType::Fabric : net::meta::LoaderType::Quilt;
  const net::meta::LoaderVersion loader_version{argv[5], true, "", ".", 0};
  auto [sender, receiver] = runtime::channel<actions::ProgressReport>();
  // As the front ends do: the installation is a task of its own; no generation, as by default.
  auto task = runtime.spawn([&, sender = sender] {
    return actions::server::install(argv[1], game, intermediary, loader, loader_version, std::nullopt,
                                    server_jar, sender);
  });
  auto result = task.join();
  std::size_t pairs = 0;
  while (receiver.try_recv()) ++pairs;
  if (!result || !*result) {
    std::fprintf(stderr, "installation failed: %s\n",
                 !result ? result.error().message.c_str() : result->error().message().c_str());
    return 1;
  }
  std::printf("installed, %zu progress pairs\n", pairs);
  runtime.shutdown();
  return 0;
}
