// Server installations against the local mirror, in temporary directories.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "actions/jar.h"
#include "actions/launch_jar.h"
#include "actions/server.h"
#include "actions/zip_read.h"
#include "net/manifest.h"
#include "support/mirror.h"
#include "support/process.h"
#include "support/slow_server.h"

namespace zalveth {
namespace {

namespace fs = std::filesystem;
using actions::ProgressReport;
using net::meta::LoaderType;
using testing::TempDir;

// Relative to the server directory and with forward slashes, because the same text is expected in
// the Class-Path and in the launcher's settings.
const std::string KUVET_JAR = "libraries/net/zalvethmc/kuvet/kuvet-0.4.1.jar";

net::manifest::MinecraftVersion game_version(const std::string& id) {
  return testing::world_game_version(id);
}

// The coordinate decides where the intermediary jar ends up: "1.8.9" leads to
// net/zalvethmc/pindrel-intermediary/1.8.9 under libraries.
net::meta::IntermediaryVersion intermediary(const std::string& name) {
  return {name, true, "net.zalvethmc:pindrel-intermediary:" + name};
}

net::meta::LoaderVersion loader_version(const std::string& version) { return {version, true, "", ".", 0}; }

// What one installation left to look at besides its files. The pairs stay in the order they were
// sent, and the requests in the order the mirror logged them.
struct Installed {
  Result<void> result;
  std::vector<ProgressReport> pairs;
  std::vector<std::string> requests;  // paths the mirror received during the installation

  std::vector<float> fractions() const {
    std::vector<float> out;
    for (const auto& pair : pairs) out.push_back(pair.fraction);
    return out;
  }
};

// The arguments of one installation, with defaults for a plain Fabric server. A test sets only the
// fields it is about and calls run(), which performs the installation to its end and collects the
// result, the progress pairs and the requests.
struct Install {
  fs::path dir;
  std::string game = "1.20.1";
  std::string intermediary_name = "1.20.1";
  LoaderType loader = LoaderType::Fabric;
  std::string loader_version_name = "0.16.10";
  // Unset leaves the generation segment out of the request paths.
  std::optional<std::uint32_t> generation;
  bool server_jar = false;
  // Chooses install, which closes with a 1.0 pair, over install_path, which does not send one.
  bool with_final_report = false;

  Installed run() const {
    const testing::Mirror& mirror = testing::shared_mirror().mirror();
    // Looked up before the log is measured, so that any request this makes is not counted as part
    // of the installation.
    auto version = game_version(game);
    std::size_t before = mirror.requests().size();
    auto [sender, receiver] = runtime::channel<ProgressReport>();
    // Both functions have the same signature, which lets one pointer stand for either and keeps
    // the argument list below in one place.
    auto call = with_final_report ? &actions::server::install : &actions::server::install_path;
    // The call runs to its end before the first pair is read, so the channel has to hold all pairs
    // until then. Afterwards try_recv empties it without waiting, since nothing more is to come.
    Installed installed{call(dir, version, intermediary(intermediary_name), loader,
                             loader_version(loader_version_name), generation, server_jar, sender),
                        {},
                        {}};
    while (auto pair = receiver.try_recv()) installed.pairs.push_back(std::move(*pair));
    auto paths = mirror.request_paths();
    // Keeps only the paths logged after the mark, leaving out those of tests that ran earlier in
    // this process.
    installed.requests.assign(paths.begin() + static_cast<std::ptrdiff_t>(before), paths.end());
    return installed;
  }
};

// Reads one entry of a jar. An entry that cannot be read gives its error in parentheses, so the
// caller's comparison fails and shows the reason.
std::string entry(const fs::path& jar, const std::string& name) {
  auto archive = actions::open_zip_file(jar);
  EXPECT_TRUE(archive) << archive.error().message();
  auto content = actions::read_zip_entry(archive->get(), name);
  return content ? *content : "(" + content.error().message() + ")";
}

// The manifest's Class-Path with its continuation lines joined, split at spaces.
std::vector<std::string> class_path(const fs::path& jar) {
  std::string manifest = entry(jar, "META-INF/MANIFEST.MF");
  std::string joined;
  for (std::size_t at = 0; at < manifest.size(); ++at) {
    // A long manifest line is continued with CR, LF and a space, which are dropped together: at a
    // break found at 70, two are added here and one by the loop, so reading goes on at 73. Near
    // the end compare() looks at the shorter rest, which cannot match.
    if (manifest.compare(at, 3, "\r\n ") == 0) {
      at += 2;
      continue;
    }
    joined += manifest[at];
  }
  // 12 is the length of "Class-Path: ", so the value starts right after it and runs to the end of
  // the joined line.
  std::size_t start = joined.find("Class-Path: ") + 12;
  std::istringstream line(joined.substr(start, joined.find("\r\n", start) - start));
  std::vector<std::string> paths;
  for (std::string path; std::getline(line, path, ' ');) paths.push_back(path);
  return paths;
}

// Works on a copy, so the caller keeps the original order for other checks.
std::vector<std::string> sorted(std::vector<std::string> items) {
  std::sort(items.begin(), items.end());
  return items;
}

bool contains(const std::vector<std::string>& items, const std::string& item) {
  return std::find(items.begin(), items.end(), item) != items.end();
}

TEST(ServerInstall, FabricInstallationLaysOutTheServerDirectory) {
  TempDir temp;
  // The temporary directory may itself lie behind a link, so it is resolved first; otherwise the
  // path in the first message could differ from dir.
  const fs::path real = fs::canonical(temp.path()) / "real";
  fs::create_directories(real);
  fs::create_directory_symlink(real, temp.path() / "link");
  // The same directory under two names: typed goes through the link as a user might enter it, and
  // dir is the resolved path used to look at the files.
  const fs::path typed = temp.path() / "link" / "nested" / "server";
  const fs::path dir = real / "nested" / "server";
  // Traces of an earlier installation: a cache directory with content for one loader, and a link
  // to a directory elsewhere for the other.
  fs::create_directories(dir / ".fabric" / "cache");
  testing::write_file(dir / ".fabric" / "cache" / "remapped.jar", "old");
  fs::create_directories(temp.path() / "elsewhere");
  fs::create_directory_symlink(temp.path() / "elsewhere", dir / ".quilt");
  testing::write_file(dir / "quilt-server-launch.jar", "the other loader's jar");

  Install install;
  install.dir = typed;
  install.game = "1.8.9";
  install.intermediary_name = "1.8.9";
  install.server_jar = true;
  install.with_final_report = true;
  Installed installed = install.run();
  ASSERT_TRUE(installed.result) << installed.result.error().message();

  EXPECT_FALSE(fs::exists(dir / ".fabric"));
  // symlink_status looks at the link itself. A plain exists() would follow it and could not tell a
  // removed link from one whose target is gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / ".quilt")));
  EXPECT_TRUE(fs::is_directory(temp.path() / "elsewhere"));  // a link goes, not its target
  EXPECT_EQ(testing::read_file(dir / "quilt-server-launch.jar"), "the other loader's jar");

  // The launch JSON's libraries, the rewritten intermediary, the profile libraries and Kuvet.
  const std::vector<std::string> jars = {
      "libraries/net/fabricmc/sponge-mixin/0.15.4+mixin.0.8.7/sponge-mixin-0.15.4+mixin.0.8.7.jar",
      "libraries/org/ow2/asm/asm/9.7.1/asm-9.7.1.jar",
      "libraries/org/ow2/asm/asm-analysis/9.7.1/asm-analysis-9.7.1.jar",
      "libraries/org/ow2/asm/asm-commons/9.7.1/asm-commons-9.7.1.jar",
      "libraries/org/ow2/asm/asm-tree/9.7.1/asm-tree-9.7.1.jar",
      "libraries/org/ow2/asm/asm-util/9.7.1/asm-util-9.7.1.jar",
      "libraries/net/zalvethmc/pindrel-intermediary/1.8.9/pindrel-intermediary-1.8.9.jar",
      "libraries/net/fabricmc/fabric-loader/0.16.10/fabric-loader-0.16.10.jar",
      "libraries/org/apache/logging/log4j/log4j-api/2.17.1/log4j-api-2.17.1.jar",
      "libraries/org/apache/logging/log4j/log4j-core/2.17.1/log4j-core-2.17.1.jar",
      "libraries/net/zalvethmc/pindrel-legacy-patches/1.1.0/pindrel-legacy-patches-1.1.0.jar",
      KUVET_JAR,
  };
  for (const auto& jar : jars) EXPECT_TRUE(fs::is_regular_file(dir / jar)) << jar;
  const fs::path launch_jar = dir / "fabric-server-launch.jar";
  // Downloads finish in varying order and the Class-Path follows that order, so both sides are
  // sorted before they are compared.
  EXPECT_EQ(sorted(class_path(launch_jar)), sorted(jars));
  EXPECT_EQ(actions::server::read_jar_manifest_attribute(launch_jar, "Minecraft-Version"), "1.8.9");
  // The loader jar's own Main-Class, not the built-in default, is what the launcher starts.
  EXPECT_EQ(
      nlohmann::json::parse(entry(launch_jar, "zalveth-args.json")),
      nlohmann::json::parse(R"({"kuvet_jar":")" + KUVET_JAR +
                            R"(","main_class":"net.fabricmc.loader.impl.launch.server.FabricServerLauncher",)"
                            R"("jvm_args":["-Dzalveth.mirror.jvmArgument=fabric-server"]})"));
  // This class differs from the main_class in the launcher's settings above: the launcher starts
  // that one, and this file names the class for the loader.
  EXPECT_EQ(entry(launch_jar, "fabric-server-launch.properties"),
            "launch.mainClass=net.fabricmc.loader.impl.launch.knot.KnotServer\n");
  EXPECT_EQ(actions::server::read_jar_manifest_attribute(dir / "server.jar", "Main-Class"),
            "net.minecraft.server.Main");

  // Repository URLs with and without their final "/" both lead to the jar's Maven path.
  EXPECT_TRUE(contains(installed.requests, "/maven2/org/ow2/asm/asm/9.7.1/asm-9.7.1.jar"));
  EXPECT_TRUE(
      contains(installed.requests,
               "/releases/net/zalvethmc/pindrel-legacy-patches/1.1.0/pindrel-legacy-patches-1.1.0.jar"));
  EXPECT_TRUE(contains(installed.requests,
                       "/releases/net/zalvethmc/pindrel-intermediary/1.8.9/pindrel-intermediary-1.8.9.jar"));

  // Twelve jars give 17 pairs: 0.1 and 0.2 first, one for each jar, then 0.8, 0.9 and 1.0. The
  // jars take indexes 2 to 13, so the library total is at 14 and the server jar at 15.
  const std::size_t n = jars.size();
  ASSERT_EQ(installed.pairs.size(), n + 5);
  // The first message shows the resolved directory, while the closing one repeats the path as it
  // was typed.
  EXPECT_EQ(installed.pairs.front().message,
            "Installing Zalveth Server for Minecraft 1.8.9 using Fabric Loader 0.16.10 to " + dir.string());
  EXPECT_EQ(installed.pairs[1].message, "Installing libraries");
  EXPECT_EQ(installed.pairs[n + 2].message, "Downloaded 12 libraries!");
  EXPECT_EQ(installed.pairs[n + 3].message, "Downloading server jar...");
  EXPECT_EQ(installed.pairs.back().message,
            "Installed Zalveth Server for Minecraft 1.8.9 using Fabric Loader 0.16.10 to " + typed.string());
  std::vector<float> expected = {0.1f, 0.2f};
  // Downloads cover the range from 0.2 to 0.7: the sixth of twelve gives 0.2 + 6/12 * 0.5 = 0.45.
  // The values are compared exactly, so the order of the float operations matters here.
  for (std::size_t k = 1; k <= n; ++k) expected.push_back(0.2f + static_cast<float>(k) / n * 0.5f);
  expected.insert(expected.end(), {0.8f, 0.9f, 1.0f});
  EXPECT_EQ(installed.fractions(), expected);
}

TEST(ServerInstall, QuiltInstallationReplacesOnlyItsOwnLaunchJar) {
  TempDir temp;
  const fs::path dir = fs::canonical(temp.path());
  // Three files that could be overwritten: only the Quilt launch jar belongs to this installation
  // and may change.
  testing::write_file(dir / "server.jar", "kept: no server jar was asked for");
  testing::write_file(dir / "fabric-server-launch.jar", "the other loader's jar");
  testing::write_file(dir / "quilt-server-launch.jar", "an old launch jar");

  Install install;
  install.dir = dir;
  install.loader = LoaderType::Quilt;
  install.loader_version_name = "0.26.0";
  // Shows up as "gen1" in the path of the launch JSON request checked at the end.
  install.generation = 1;
  Installed installed = install.run();
  ASSERT_TRUE(installed.result) << installed.result.error().message();

  EXPECT_EQ(testing::read_file(dir / "server.jar"), "kept: no server jar was asked for");
  EXPECT_EQ(testing::read_file(dir / "fabric-server-launch.jar"), "the other loader's jar");
  const fs::path launch_jar = dir / "quilt-server-launch.jar";
  auto archive = actions::open_zip_file(launch_jar);
  ASSERT_TRUE(archive) << archive.error().message();
  // The built-in entries but its manifest, then the new manifest and the launcher's settings.
  auto launcher = actions::open_zip_memory(actions::server::SERVER_LAUNCHER_JAR);
  ASSERT_TRUE(launcher);
  // One entry more than the built-in launcher: its manifest is replaced, which leaves the number
  // as it was, and the settings file is added as the last entry.
  const zip_int64_t count = zip_get_num_entries(archive->get(), 0);
  EXPECT_EQ(count, zip_get_num_entries(launcher->get(), 0) + 1);
  EXPECT_STREQ(zip_get_name(archive->get(), static_cast<zip_uint64_t>(count - 1), 0), "zalveth-args.json");
  // zip_name_locate returns -1 for a name that is not in the archive. The properties file is
  // written for Fabric and must not turn up in a Quilt jar.
  EXPECT_LT(zip_name_locate(archive->get(), "fabric-server-launch.properties", 0), 0);
  // As with Fabric, the class comes from the loader and differs between the two, so a mixed-up
  // loader type would show here.
  EXPECT_EQ(nlohmann::json::parse(entry(launch_jar, "zalveth-args.json"))["main_class"],
            "org.quiltmc.loader.impl.launch.server.QuiltServerLauncher");
  EXPECT_EQ(class_path(launch_jar).size(), 9u);
  EXPECT_TRUE(fs::is_regular_file(dir / "libraries/net/zalvethmc/pindrel-intermediary/1.20.1/"
                                        "pindrel-intermediary-1.20.1.jar"));
  EXPECT_TRUE(contains(installed.requests, "/v3/versions/gen1/quilt-loader/1.20.1/0.26.0/server/json"));
  EXPECT_TRUE(contains(installed.requests,
                       "/repository/release/org/quiltmc/quilt-loader/0.26.0/quilt-loader-0.26.0.jar"));
  // install_path alone stops at the libraries' pair: no server jar, no final report.
  EXPECT_EQ(installed.fractions().back(), 0.8f);
}

TEST(ServerInstall, DownloadPairsAndClassPathFollowCompletionOrder) {
  TempDir temp;
  Install install;
  install.dir = temp.path();
  // This launch JSON has three libraries; the Kuvet jar makes the fourth download.
  install.loader_version_name = "fixture-three-libraries";
  Installed installed = install.run();
  ASSERT_TRUE(installed.result) << installed.result.error().message();

  std::vector<float> fractions = installed.fractions();
  // Four downloads share the 0.5 between 0.2 and 0.7, so each adds 0.125: 0.325, 0.45, 0.575 and
  // 0.7.
  const std::vector<float> expected = {0.1f, 0.2f, 0.325f, 0.45f, 0.575f, 0.7f, 0.8f};
  ASSERT_EQ(fractions.size(), expected.size());
  // The literals are not computed the way the program computes its values, so a few units in the
  // last place are allowed.
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_FLOAT_EQ(fractions[i], expected[i]) << i;

  const fs::path launch_jar = fs::canonical(temp.path()) / "fabric-server-launch.jar";
  std::vector<std::string> paths = class_path(launch_jar);
  ASSERT_EQ(paths.size(), 4u);
  // Which jar comes in first may change from run to run. The test therefore expects no fixed
  // order, only that the k-th message names the k-th jar of the Class-Path.
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(installed.pairs[2 + k].message,
              "Downloaded " + fs::path(paths[k]).filename().string() + ", " + std::to_string(k + 1) + "/4");
  }
  EXPECT_EQ(installed.pairs[6].message, "Downloaded 4 libraries!");
  // Non-string JVM arguments are left out; without a loader jar the default launch class stays.
  EXPECT_EQ(
      nlohmann::json::parse(entry(launch_jar, "zalveth-args.json")),
      nlohmann::json::parse(R"({"kuvet_jar":")" + KUVET_JAR +
                            R"(","main_class":"net.fabricmc.loader.launch.server.FabricServerLauncher",)"
                            R"("jvm_args":["-Dzalveth.mirror.jvmArgument=three-libraries","-Xmx1G"]})"));
  EXPECT_TRUE(
      contains(installed.requests, "/maven2/org/ow2/asm/asm/9.7.1/asm-9.7.1.jar"));  // url without "/"
  EXPECT_TRUE(contains(installed.requests, "/releases/org/ow2/asm/asm-tree/9.7.1/asm-tree-9.7.1.jar"));
}

TEST(ServerInstall, EmptyLibrariesLeaveKuvetAsTheOnlyDownload) {
  TempDir temp;
  Install install;
  install.dir = temp.path();
  // An empty list is accepted, unlike a launch JSON with no list, which ends in "No libraries were
  // specified".
  install.loader_version_name = "fixture-empty-libraries";
  Installed installed = install.run();
  ASSERT_TRUE(installed.result) << installed.result.error().message();
  // The single download covers the whole range at once: 0.2 + 1/1 * 0.5 = 0.7.
  EXPECT_EQ(installed.fractions(), (std::vector<float>{0.1f, 0.2f, 0.7f, 0.8f}));
  EXPECT_EQ(installed.pairs[2].message, "Downloaded kuvet-0.4.1.jar, 1/1");
  EXPECT_EQ(installed.pairs[3].message, "Downloaded 1 libraries!");
  EXPECT_EQ(class_path(fs::canonical(temp.path()) / "fabric-server-launch.jar"),
            std::vector<std::string>{KUVET_JAR});
}

TEST(ServerInstall, FailingChecksEndTheInstallationBeforeTheLaunchJar) {
  struct Case {
    LoaderType loader;
    // Passed as the loader version, so the launch JSON request finds the prepared document of this
    // name.
    const char* fixture;
    std::string error;  // the whole message, or its start when `prefix`
    bool prefix;
    bool checks_only;  // fails in the checks, so exactly the 0.1 and 0.2 pairs are sent
  };
  // The first five are turned down while the launch JSON is read. The last two get past those
  // checks and fail in the download step, so their messages begin with "Failed to download
  // library" and other jars may already have been reported.
  const Case cases[] = {
      {LoaderType::Fabric, "fixture-no-main-class", "Could not find main class entry", false, true},
      {LoaderType::Quilt, "fixture-no-launcher-main-class", "Could not find main class entry", false, true},
      {LoaderType::Fabric, "fixture-no-libraries", "No libraries were specified", false, true},
      {LoaderType::Fabric, "fixture-nameless-library", "Library had no name!", false, true},
      {LoaderType::Fabric, "fixture-urlless-library", "Library had no url!", false, true},
      {LoaderType::Fabric, "fixture-bad-coordinate",
       "Failed to download library: Maven coordinate \"org.example:..:1.0\"", true, false},
      {LoaderType::Fabric, "fixture-missing-jar", "Failed to download library: HttpError { kind: Status",
       true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    TempDir temp;
    Install install;
    install.dir = temp.path();
    install.loader = c.loader;
    install.loader_version_name = c.fixture;
    Installed installed = install.run();
    ASSERT_FALSE(installed.result);
    const std::string& message = installed.result.error().message();
    // Download errors go on with details such as the URL, so only their start is compared.
    if (c.prefix) {
      EXPECT_TRUE(message.starts_with(c.error)) << message;
    } else {
      EXPECT_EQ(message, c.error);
    }
    std::vector<float> fractions = installed.fractions();
    ASSERT_GE(fractions.size(), 2u);
    // Only the first two pairs are certain. In the download cases another jar, such as Kuvet, may
    // finish before the failure is noticed.
    EXPECT_EQ(std::vector<float>(fractions.begin(), fractions.begin() + 2), (std::vector<float>{0.1f, 0.2f}));
    if (c.checks_only) {
      EXPECT_EQ(fractions.size(), 2u);
    }
    // The launch jar is written after the downloads, so a failed installation must not leave one
    // that looks ready to start.
    EXPECT_FALSE(fs::exists(temp.path() / actions::server::launch_jar_file_name(c.loader)));
  }
}

TEST(ServerInstall, DownloadStartedBeforeAFailedCheckIsCancelled) {
  TempDir temp;
  Install install;
  install.dir = temp.path();
  // The library without a URL comes after one that has a URL, so a download is already under way
  // when the check fails.
  install.loader_version_name = "fixture-urlless-library";
  Installed installed = install.run();
  ASSERT_FALSE(installed.result);
  EXPECT_EQ(installed.result.error().message(), "Library had no url!");
  // The first library's answer comes after the mirror's latency; the discarded set has stopped
  // its download and waited for it, so nothing of it, not even its temporary file, is there or
  // can land later.
  for (const auto& entry : fs::recursive_directory_iterator(temp.path())) {
    // Directories may remain, as they are made ahead of the download; a regular file would be a
    // finished or half-written jar.
    EXPECT_FALSE(entry.is_regular_file()) << entry.path();
  }
}

TEST(ServerInstall, VersionWithoutServerDownloadFailsAfterTheLaunchJar) {
  TempDir temp;
  Install install;
  install.dir = temp.path();
  // This game version offers no server download. The intermediary has a different name here, so
  // the attribute checked below shows that the launch jar records the game's id and not the
  // intermediary's.
  install.game = "a1.2.6";
  install.intermediary_name = "a1.2.6-client";
  install.server_jar = true;
  Installed installed = install.run();
  ASSERT_FALSE(installed.result);
  EXPECT_EQ(installed.result.error().message(), "Version does not have download for side server");
  // 0.9 announces the server jar, so the failure came after that step had begun and after the
  // launch jar was written.
  EXPECT_EQ(installed.fractions().back(), 0.9f);
  EXPECT_EQ(actions::server::read_jar_manifest_attribute(temp.path() / "fabric-server-launch.jar",
                                                         "Minecraft-Version"),
            "a1.2.6");
  EXPECT_FALSE(fs::exists(temp.path() / "server.jar"));
}

TEST(ServerInstall, ASlowFailingLibraryIsReportedOverTheServerJarThatFailedFirst) {
  // The game server's details are asked for when the installation begins and fail at once; the
  // one library answers late, and its step comes first.
  testing::SlowServer slow(std::chrono::milliseconds(300), 404, "<html>gone</html>");
  // The mirror answers a request for ".../server/json" from a file with ".json" added. This one is
  // written during the test because it contains the slow server's address, which is known only
  // once that server runs.
  const fs::path pinned = testing::shared_mirror().world() /
                          "v3/versions/fabric-loader/1.20.1/fixture-slow-library/server/json.json";
  fs::create_directories(pinned.parent_path());
  testing::write_file(
      pinned, R"({"id":"slow","mainClass":"Main","libraries":[{"name":"org.example:slow:1.0","url":")" +
                  slow.url("/") + R"("}]})");
  TempDir temp;
  auto version = game_version("1.20.1");
  // Points the details at a document the mirror does not have, which makes the server jar fail
  // long before the 300 ms of the library have passed.
  version.details = testing::shared_mirror().mirror().base_url() + "/mc-versions/details/none.json";
  auto [sender, receiver] = runtime::channel<ProgressReport>();
  // Called directly and not through Install, because the changed version has to be passed in;
  // Install looks its version up by id.
  Result<void> result =
      actions::server::install_path(temp.path(), version, intermediary("1.20.1"), LoaderType::Fabric,
                                    loader_version("fixture-slow-library"), std::nullopt, true, sender);
  // Removes the whole "fixture-slow-library" directory from the shared world. It comes before the
  // assertions because a failed ASSERT would leave the test and skip it.
  fs::remove_all(pinned.parent_path().parent_path());

  ASSERT_FALSE(result);
  // The URL in the message belongs to the library, which proves that the error reported is the one
  // of the earlier step and not the one that happened first.
  EXPECT_TRUE(
      result.error().message().starts_with("Failed to download library: HttpError { kind: Status, url: \"" +
                                           slow.url("/org/example/slow/1.0/slow-1.0.jar")))
      << result.error().message();
  std::vector<float> fractions;
  while (auto pair = receiver.try_recv()) fractions.push_back(pair->fraction);
  // The Kuvet jar may have come in meanwhile; nothing after the downloads was reported.
  ASSERT_GE(fractions.size(), 2u);
  // Two downloads are expected, so a Kuvet jar that came in would add 0.2 + 1/2 * 0.5 = 0.45. The
  // 0.8 pair is sent only after all downloads have succeeded.
  EXPECT_EQ(std::vector<float>(fractions.begin(), fractions.begin() + 2), (std::vector<float>{0.1f, 0.2f}));
  EXPECT_LT(fractions.back(), 0.8f);
  // The early server jar left nothing behind, not even its temporary file.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(temp.path()))
    names.push_back(entry.path().filename().string());
  // Sibling files count too: a launch jar, a server jar or a temporary file next to "libraries"
  // would make the lists differ.
  EXPECT_EQ(sorted(names), (std::vector<std::string>{"libraries"}));
}

TEST(ServerInstall, DirectoryProblemsAreFileSystemErrors) {
  TempDir temp;
  // A regular file in the place of a parent directory, so the server directory below it cannot be
  // created.
  testing::write_file(temp.path() / "file", "");
  fs::create_directories(temp.path() / "server");
  // The installation is for Fabric, the default, yet it fails on this entry: the cache directories
  // of both loaders are cleared whichever one is installed.
  testing::write_file(temp.path() / "server" / ".quilt", "a file where the loader keeps its cache");
  struct Case {
    fs::path dir;
    std::size_t pairs;
  };
  const Case cases[] = {
      {temp.path() / "file" / "server", 0},  // cannot be created: no pair at all
      {temp.path() / "server", 1},           // ".quilt" is no directory: after the first pair
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    Install install;
    install.dir = c.dir;
    Installed installed = install.run();
    ASSERT_FALSE(installed.result);
    // Error 20 is ENOTDIR on Linux. Both cases run into it, the first when creating the directory
    // and the second when clearing the old cache.
    EXPECT_EQ(installed.result.error().message(), "Not a directory (os error 20)");
    EXPECT_EQ(installed.pairs.size(), c.pairs);
    // The directory is prepared before anything is fetched, so neither case reaches the mirror.
    EXPECT_TRUE(installed.requests.empty());
  }
}

}  // namespace
}  // namespace zalveth
