/*
 * Turns an install command into concrete versions and runs the matching installer behind a
 * progress bar. install starts do_install in a task and stays on the calling thread, passing the
 * reports that come through a channel to the bar. In the task, do_install resolves the game
 * version, the loader type and the loader version in that order, then calls the client, mmc or
 * server installer. The first failure ends the work and travels back as the task's result.
 */
#include "ui/cli/install.h"

#include <chrono>
#include <string>

#include "actions/client.h"
#include "actions/mmc_pack.h"
#include "actions/server.h"
#include "actions/server_run.h"
#include "net/requests.h"
#include "runtime/channel.h"
#include "runtime/runtime.h"
#include "ui/cli/cli.h"
#include "ui/cli/listings.h"
#include "ui/cli/progress_bar.h"

namespace zalveth::ui::cli {

namespace {

using namespace std::chrono_literals;

// How long the road waits for a report before it asks again whether the task has ended: short
// enough to keep the bar responsive, long enough that the main thread stays idle.
constexpr auto REPORT_WAIT = 20ms;

// The word also forms the suffix of a side's intermediary id, so changing it changes the lookup in
// get_minecraft_version.
std::string_view side_word(Side side) { return side == Side::Client ? "client" : "server"; }

// The reference points into `command`, so it is good only while that object lives unchanged. A
// command of another kind makes std::get throw std::bad_variant_access.
const InstallArguments& arguments_of(const Command& command) {
  if (auto* client = std::get_if<ClientCommand>(&command)) return client->install;
  if (auto* server = std::get_if<ServerCommand>(&command)) return server->install;
  return std::get<MmcCommand>(command).install;
}

// println draws the bar at the old position and set_fraction only stores the new one, so the new
// percentage appears with the next draw.
void show(ProgressBar& bar, const actions::ProgressReport& report) {
  bar.println(report.message);
  bar.set_fraction(report.fraction);
}

}  // namespace

Result<
    std::tuple<net::manifest::MinecraftVersion, net::meta::IntermediaryVersion, std::optional<std::uint32_t>>>
get_minecraft_version(const InstallArguments& arguments, Side side) {
  auto info = get_minecraft_information(arguments.gen);
  if (!info) return std::unexpected(std::move(info.error()));
  const std::string& requested = arguments.minecraft_version;
  for (const net::manifest::MinecraftVersion& version : info->versions) {
    if (version.id != requested) continue;
    const auto& map = info->intermediary_versions;
    auto found = map.find(version.id);
    if (found == map.end()) found = map.find(version.id + "-" + std::string(side_word(side)));
    // With only "1.2-server" in the map, a client asking for "1.2" misses both "1.2" and
    // "1.2-client". The version was kept because one of the three keys exists, so the remaining
    // one must be the other side's, and the error can name that side.
    if (found == map.end()) {
      std::string_view other = side_word(side == Side::Client ? Side::Server : Side::Client);
      return std::unexpected(InstallerError("Cannot install " + requested + " for the " +
                                            std::string(side_word(side)) + "! This version is " +
                                            std::string(other) + "-only!"));
    }
    return std::tuple{version, found->second, info->generation};
  }
  return std::unexpected(
      InstallerError("Could not find Minecraft version " + requested + " among supported versions!"));
}

Result<net::meta::LoaderVersion> get_loader_version(const InstallArguments& arguments,
                                                    const std::vector<net::meta::LoaderVersion>& list) {
  const std::string& wanted = arguments.loader_version;
  if (wanted == "latest") {
    if (list.empty()) return std::unexpected(InstallerError("Failed to find loader version in list"));
    return list.front();
  }
  for (const net::meta::LoaderVersion& version : list) {
    if (version.version == wanted) return version;
  }
  return std::unexpected(InstallerError("Could not find loader version: " + wanted));
}

Result<bool> do_install(Command command, actions::ProgressSender progress) {
  const InstallArguments& arguments = arguments_of(command);
  // An mmc pack counts as the client side, so a version that has only a "-server" intermediary is
  // refused for it.
  Side side = std::holds_alternative<ServerCommand>(command) ? Side::Server : Side::Client;
  // One set of requests for the resolution and the installer it runs; the lists go out together.
  net::Requests requests;
  requests.start(
      {net::manifest::versions_url(arguments.gen), net::meta::intermediary_versions_url(arguments.gen)});
  // The list of each entry in LOADERS is requested, as the wanted loader type is not known until
  // the game version has been resolved.
  for (const net::meta::LoaderFacts& loader : net::meta::LOADERS) {
    requests.start(net::meta::loader_versions_url(arguments.gen, loader.type));
  }
  auto resolved = get_minecraft_version(arguments, side);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  auto& [version, intermediary, generation] = *resolved;
  auto type = get_loader_type(arguments);
  if (!type) return std::unexpected(std::move(type.error()));
  auto loaders = net::meta::fetch_loader_versions(generation);
  if (!loaders) return std::unexpected(std::move(loaders.error()));
  auto loader_version = get_loader_version(arguments, (*loaders)[*type]);
  if (!loader_version) return std::unexpected(std::move(loader_version.error()));

  if (auto* client = std::get_if<ClientCommand>(&command)) {
    auto done = actions::client::install(client->dir, version, intermediary, *type, *loader_version,
                                         generation, client->generate_profile, progress);
    if (!done) return std::unexpected(std::move(done.error()));
    return false;
  }
  if (auto* mmc = std::get_if<MmcCommand>(&command)) {
    auto done = actions::mmc_pack::install(mmc->dir, version, intermediary, *type, *loader_version,
                                           generation, mmc->generate_zip, mmc->copy_profile_path, progress);
    if (!done) return std::unexpected(std::move(done.error()));
    return false;
  }
  auto& server = std::get<ServerCommand>(command);
  if (server.run) {
    auto done = actions::server::install_and_run(server.dir, version, intermediary, *type, *loader_version,
                                                 generation, server.run->java, server.run->args, progress);
    if (!done) return std::unexpected(std::move(done.error()));
    return *done == actions::server::Installation::Skipped;
  }
  auto done = actions::server::install(server.dir, version, intermediary, *type, *loader_version, generation,
                                       server.download_minecraft, progress);
  if (!done) return std::unexpected(std::move(done.error()));
  return false;
}

Result<bool> install(Command command) {
  auto [sender, receiver] = runtime::channel<actions::ProgressReport>();
  // The lambda is mutable so that it can move its captures on to do_install; the task owns the
  // command and the sender from here.
  auto task = runtime::spawn([command = std::move(command), sender = std::move(sender)]() mutable {
    return do_install(std::move(command), std::move(sender));
  });
  ProgressBar bar;
  bar.set_position(0);
  for (;;) {
    // While reports keep arriving the task is not asked whether it has ended; only a wait that
    // brings none leads to the check below.
    if (auto report = receiver.recv_for(REPORT_WAIT)) {
      show(bar, *report);
      continue;
    }
    // A last report can arrive between the timed-out wait and this check, which is why the queue
    // is emptied once more afterwards.
    if (!task.is_finished()) continue;
    // The task has ended: what it sent is all queued by now.
    while (auto report = receiver.try_recv()) show(bar, *report);
    break;
  }
  bar.finish_and_clear();
  // Two layers: the outer result tells whether the task gave a value at all, the inner one is
  // do_install's own outcome and is passed on unchanged.
  runtime::TaskResult<Result<bool>> outcome = task.join();
  if (!outcome) {
    return std::unexpected(
        InstallerError("the installation stopped without a result: " + outcome.error().message));
  }
  return std::move(*outcome);
}

}  // namespace zalveth::ui::cli
