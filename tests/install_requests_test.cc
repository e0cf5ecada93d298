// What the built program asks the services during one installation: each distinct request once,
// the generations document once, whatever names need it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "support/mirror.h"
#include "support/process.h"

namespace zalveth::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* GENERATIONS = "/v3/versions/intermediary_generations";

TEST(InstallRequests, EachDistinctRequestOnceAndTheGenerationsOnce) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> some_paths;  // requests that show the resolution and the installer both ran
  };
  const Case cases[] = {
      {{"client", "-m", "1.12.2", "--generate-profile", "false"},
       {"/mc-versions/version_manifest.json", "/v3/versions/quilt-loader", "/mc-versions/version/1.12.2.json",
        "/v3/versions/fabric-loader/1.12.2/0.17.0-beta.1/profile/json", "/v3/versions/libraries/1.12.2",
        "/api/maven/latest/file/releases/net/zalvethmc/kuvet"}},
      // The LWJGL search and the game patch read one launch JSON; the loader profile's libraries
      // and the instance's upgrades are one list.
      {{"mmc", "-m", "1.12.2"},
       {"/mc-versions/version/1.12.2.json", "/v3/versions/libraries/1.12.2",
        "/api/maven/latest/version/releases/net/zalvethmc/kuvet"}},
      {{"server", "-m", "1.12.2", "--download-minecraft"},
       {"/v3/versions/fabric-loader/1.12.2/0.17.0-beta.1/server/json", "/mc-versions/details/1.12.2.json",
        "/api/maven/latest/file/releases/net/zalvethmc/kuvet"}},
  };
  Mirror mirror;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    TempDir dir;
    std::vector<std::string> args = {installer_path().string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"--dir", dir.path().string()});
    ProcessOptions options;
    options.env = mirror.env();
    options.env["ZALVETH_LOG"] = "off";
    std::size_t before = mirror.requests().size();
    ProcessResult run = run_process(args, options);
    ASSERT_EQ(run.out.rfind("Installation complete!", 0), 0u) << run.out;

    auto all = mirror.request_paths();
    std::vector<std::string> paths(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    std::map<std::string, int> counts;
    for (const auto& path : paths) ++counts[path];
    for (const auto& [path, count] : counts) EXPECT_EQ(count, 1) << path;
    EXPECT_EQ(counts[GENERATIONS], 1);
    for (const auto& path : c.some_paths) EXPECT_EQ(counts[path], 1) << path;
  }
}

}  // namespace
}  // namespace zalveth::testing
