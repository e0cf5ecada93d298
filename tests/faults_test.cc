// The built program under faults: a full disk, and two installations into one directory at once.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "support/mirror.h"
#include "support/process.h"
#include "support/tmpfs.h"
#include "support/zip_reading.h"

namespace zalveth::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* ERROR_LINE = "Error while running Zalveth Installer CLI: ";

// Every file under `dir` with its content; directories as "name/".
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    std::string name = fs::relative(entry.path(), dir).string();
    if (entry.is_directory()) {
      files[name + "/"] = "";
    } else {
      files[name] = read_file(entry.path()).value_or("(unreadable)");
    }
  }
  return files;
}

ProcessResult run_with(const Mirror& mirror, std::vector<std::string> args) {
  args.insert(args.begin(), installer_path().string());
  ProcessOptions options;
  options.env = mirror.env();
  options.env["ZALVETH_LOG"] = "off";
  options.env["ZALVETH_STALL_TIMEOUT"] = "2";
  return run_process(args, options);
}

class Faults : public ::testing::Test {
 protected:
  ProcessResult run(std::vector<std::string> args) const { return run_with(mirror_, std::move(args)); }

  Mirror mirror_;
};

// A re-install whose agent download goes wrong in any way leaves the working installation and the
// launcher profile that points at it.
TEST_F(Faults, AReinstallWhoseAgentDownloadFailsKeepsTheWorkingInstallation) {
  const std::vector<std::string> install = {"client",           "-m",     "1.12.2", "--gen", "1",
                                            "--loader-version", "0.16.10"};
  for (const char* fault : {"reset", "short", "html", "empty", "stall"}) {
    SCOPED_TRACE(fault);
    TempDir game;
    write_file(game.path() / "launcher_profiles.json", R"({"profiles":{}})");
    std::vector<std::string> args = install;
    args.insert(args.end(), {"-d", game.path().string()});
    ASSERT_TRUE(run(args).out.starts_with("Installation complete!"));
    const auto before = snapshot(game.path());

    MirrorOptions options;
    options.faults = {std::string(fault) + ":/api/maven/latest/file/.*"};
    Mirror faulty(options);
    ProcessResult result = run_with(faulty, args);
    EXPECT_TRUE(result.out.starts_with(ERROR_LINE)) << result.out;
    EXPECT_NE(result.out.find(faulty.base_url() + "/api/maven/latest/file/"), std::string::npos)
        << result.out;
    EXPECT_EQ(snapshot(game.path()), before);
  }
}

// A full disk at any point of an installation: it ends with its error line or succeeds, and
// either way leaves no empty file; a failed one leaves what was there before as it was.
TEST_F(Faults, AFullDiskLeavesNoEmptyFileAndTheEarlierInstallation) {
  struct Case {
    std::string name;
    std::vector<std::string> earlier;  // an installation made before the disk fills, if any
    std::vector<std::string> args;     // "{dir}" is the directory on the small file system
  };
  // The earlier installations differ from the failing one where replacing them would free the
  // space that the new one needs.
  const Case cases[] = {
      {"client",
       {"client", "-m", "1.12.2", "--gen", "1", "--loader-version", "0.16.9", "-d", "{dir}"},
       {"client", "-m", "1.12.2", "--gen", "1", "--loader-version", "0.16.10", "-d", "{dir}"}},
      {"instance directory", {}, {"mmc", "-m", "1.12.2", "-z", "false", "-d", "{dir}"}},
      {"instance zip",
       {"mmc", "-m", "1.12.2", "--loader-type", "quilt", "-d", "{dir}"},
       {"mmc", "-m", "1.12.2", "-d", "{dir}"}},
      {"server",
       {"server", "-m", "1.20.1", "--download-minecraft", "-d", "{dir}"},
       {"server", "-m", "1.20.1", "--download-minecraft", "-d", "{dir}"}},
      {"new server", {}, {"server", "-m", "1.20.1", "--download-minecraft", "-d", "{dir}"}},
  };
  for (const Case& c : cases) {
    // The disk fills at a different step each time, up to the space the installation needs.
    for (std::size_t free = 0; free <= 64 * 1024; free += 4096) {
      SCOPED_TRACE(c.name + " with " + std::to_string(free) + " bytes free");
      std::string why_not;
      std::optional<Tmpfs> disk = Tmpfs::mount(4 << 20, why_not);
      if (!disk) GTEST_SKIP() << why_not;
      const fs::path dir = disk->path() / "target";
      fs::create_directories(dir);
      if (c.name == "client") write_file(dir / "launcher_profiles.json", R"({"profiles":{}})");
      auto in_dir = [&](std::vector<std::string> args) {
        for (std::string& arg : args) {
          if (arg == "{dir}") arg = dir.string();
        }
        return args;
      };
      const std::vector<std::string> args = in_dir(c.args);
      if (!c.earlier.empty()) {
        ASSERT_EQ(run(in_dir(c.earlier)).out.find(ERROR_LINE), std::string::npos);
      }
      const auto before = snapshot(dir);

      disk->fill_leaving(free);
      ProcessResult result = run(args);
      fs::remove(disk->path() / "filler");

      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(empty_files(dir), std::vector<fs::path>{}) << result.out;
      const bool server = c.args[0] == "server";
      if (result.out.starts_with(ERROR_LINE) && !server) {
        EXPECT_EQ(snapshot(dir), before) << result.out;
      }
      // Downloads that finished keep their files; a launch jar there is a whole one.
      if (server && fs::exists(dir / "fabric-server-launch.jar")) {
        EXPECT_FALSE(read_zip(dir / "fabric-server-launch.jar").empty()) << result.out;
      }
    }
  }
}

// The profile file's read-modify-write is taken in turns: neither installation loses the
// other's entry.
TEST_F(Faults, TwoClientInstallationsIntoOneDirectoryKeepBothProfiles) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TempDir game;
    write_file(game.path() / "launcher_profiles.json", R"({"profiles":{},"settings":{}})");
    ProcessResult results[2];
    std::thread installations[2];
    const char* loaders[] = {"fabric", "quilt"};
    for (int i = 0; i < 2; ++i) {
      installations[i] = std::thread([&, i] {
        results[i] = run({"client", "-m", "1.12.2", "--gen", "1", "--loader-type", loaders[i], "-d",
                          game.path().string()});
      });
    }
    for (auto& installation : installations) installation.join();
    for (const ProcessResult& result : results) {
      EXPECT_TRUE(result.out.starts_with("Installation complete!")) << result.out;
    }
    auto profiles = nlohmann::ordered_json::parse(*read_file(game.path() / "launcher_profiles.json"));
    EXPECT_TRUE(profiles["profiles"].contains("Zalveth Gen1 Fabric 1.12.2"))
        << profiles.dump().substr(0, 300);
    EXPECT_TRUE(profiles["profiles"].contains("Zalveth Gen1 Quilt 1.12.2")) << profiles.dump().substr(0, 300);
    EXPECT_TRUE(fs::exists(game.path() / "versions/1.12.2-gen1/1.12.2-gen1.json"));
    EXPECT_EQ(snapshot(game.path()).size(), 10u);
  }
}

}  // namespace
}  // namespace zalveth::testing
