#include "actions/mmc_pack.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "actions/mmc_patch.h"
#include "assets.h"
#include "net/services.h"
#include "support/mirror.h"
#include "support/process.h"
#include "support/slow_server.h"
#include "support/zip_reading.h"

namespace zalveth::actions::mmc_pack {
namespace {

namespace fs = std::filesystem;
using net::meta::LoaderType;
using nlohmann::ordered_json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using zalveth::testing::Mirror;
using zalveth::testing::mirror_game_version;
using zalveth::testing::mirror_intermediary;
using zalveth::testing::read_file;
using zalveth::testing::TempDir;

Mirror& mirror() { return zalveth::testing::shared_mirror().mirror(); }

net::meta::LoaderVersion loader(LoaderType type, const std::string& version) {
  const char* group =
      type == LoaderType::Fabric ? "net.fabricmc:fabric-loader:" : "org.quiltmc:quilt-loader:";
  return {version, true, group + version, ".", 0};
}

// A pack as a map from name to bytes; directories end with "/".
using Files = std::map<std::string, std::string>;

Files read_tree(const fs::path& dir) {
  Files files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    std::string name = fs::relative(entry.path(), dir).string();
    files[entry.is_directory() ? name + "/" : name] = entry.is_directory() ? "" : *read_file(entry.path());
  }
  return files;
}

using zalveth::testing::read_zip;
using zalveth::testing::ZipEntry;

Files files_of(const std::vector<ZipEntry>& entries) {
  Files files;
  for (const auto& entry : entries) files[entry.name] = entry.data;
  return files;
}

std::string fixture(const std::string& name) {
  std::string text = *read_file(fs::path(ZALVETH_SOURCE_DIR) / "tests/fixtures/mmc" / name);
  for (std::size_t at; (at = text.find("{{BASE}}")) != std::string::npos;)
    text.replace(at, 8, mirror().base_url());
  return text;
}

struct Outcome {
  Result<void> result;
  std::vector<ProgressReport> reports;
  std::vector<std::string> requests;  // paths the mirror saw during the installation

  std::vector<float> fractions() const {
    std::vector<float> out;
    for (const auto& report : reports) out.push_back(report.fraction);
    return out;
  }
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& report : reports) out.push_back(report.message);
    return out;
  }
};

struct Install {
  fs::path dir{};
  net::manifest::MinecraftVersion version = mirror_game_version("1.12.2");
  net::meta::IntermediaryVersion mappings = mirror_intermediary("1.12.2");
  LoaderType type = LoaderType::Fabric;
  net::meta::LoaderVersion loader_version = loader(LoaderType::Fabric, "0.16.10");
  std::optional<std::uint32_t> generation = 2;
  bool zip = false;
  bool copy_path = false;

  Outcome run() const {
    auto [sender, receiver] = runtime::channel<ProgressReport>();
    std::size_t seen = mirror().request_paths().size();
    Outcome out{
        install(dir, version, mappings, type, loader_version, generation, zip, copy_path, sender), {}, {}};
    while (auto report = receiver.try_recv()) out.reports.push_back(std::move(*report));
    auto paths = mirror().request_paths();
    out.requests.assign(paths.begin() + static_cast<std::ptrdiff_t>(seen), paths.end());
    return out;
  }
};

const std::vector<float> ALL_STEPS = {0.1f, 0.2f, 0.4f, 0.5f, 0.6f, 0.65f, 0.75f, 1.0f};

class MmcPackInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    mirror();
    ASSERT_EQ(net::meta_base_url(), mirror().base_url())
        << "another test of this process fixed the service addresses first; run it on its own";
  }
};

// What the launcher insists on when it reads an instance: format version 1 and uids it accepts,
// each patch file named after its uid.
void expect_launcher_can_read(const Files& files) {
  static const std::regex uid("[a-zA-Z0-9-_]+(\\.[a-zA-Z0-9-_]+)*");
  ordered_json pack = ordered_json::parse(files.at("mmc-pack.json"));
  EXPECT_EQ(pack["formatVersion"], 1);
  for (const auto& component : pack["components"]) {
    EXPECT_TRUE(std::regex_match(component["uid"].get<std::string>(), uid)) << component.dump();
  }
  for (const auto& [name, bytes] : files) {
    if (!name.starts_with("patches/") || name == "patches/") continue;
    ordered_json patch = ordered_json::parse(bytes);
    EXPECT_EQ(patch["formatVersion"], 1) << name;
    EXPECT_EQ("patches/" + patch["uid"].get<std::string>() + ".json", name);
    EXPECT_TRUE(std::regex_match(patch["uid"].get<std::string>(), uid)) << name;
  }
}

TEST_F(MmcPackInstall, DirectoryAndZipHoldTheSameExpectedFiles) {
  TempDir temp;
  const fs::path zip_path = temp.path() / "zip" / "Zalveth Gen2 Fabric 1.12.2.zip";
  fs::create_directories(zip_path.parent_path());
  testing::write_file(zip_path, "an older file in the way");

  Outcome directory = Install{.dir = temp.path() / "dir"}.run();
  ASSERT_TRUE(directory.result) << directory.result.error().message();
  Outcome zip = Install{.dir = temp.path() / "zip", .zip = true}.run();
  ASSERT_TRUE(zip.result) << zip.result.error().message();

  Files from_directory = read_tree(temp.path() / "dir" / "Zalveth Gen2 Fabric 1.12.2");
  std::vector<ZipEntry> entries = read_zip(zip_path);
  Files from_zip = files_of(entries);
  EXPECT_EQ(from_directory, from_zip);

  // In the order written, at the archive's top level; only the directory is stored.
  std::vector<std::string> names;
  for (const auto& entry : entries) {
    SCOPED_TRACE(entry.name);
    names.push_back(entry.name);
    bool directory_entry = entry.name.ends_with("/");
    EXPECT_EQ(entry.opsys, ZIP_OPSYS_UNIX);
    EXPECT_EQ(entry.method, directory_entry ? ZIP_CM_STORE : ZIP_CM_DEFLATE);
    EXPECT_EQ(entry.attributes, (directory_entry ? 040755u : 0100644u) << 16);
    EXPECT_EQ(std::vector<int>({entry.modified.tm_year, entry.modified.tm_mon, entry.modified.tm_mday,
                                entry.modified.tm_hour, entry.modified.tm_min, entry.modified.tm_sec}),
              std::vector<int>({80, 0, 1, 0, 0, 0}));
  }
  EXPECT_THAT(names,
              ElementsAre("instance.cfg", "zalveth.png", "patches/", "patches/net.fabricmc.intermediary.json",
                          "patches/net.minecraft.json", "patches/org.apache.logging.log4j.log4j-api.json",
                          "patches/org.apache.logging.log4j.log4j-core.json", "patches/org.lwjgl.json",
                          "patches/net.zalvethmc.kuvet.json", "mmc-pack.json"));

  for (const char* name : {"instance.cfg", "patches/net.fabricmc.intermediary.json",
                           "patches/net.minecraft.json", "patches/org.apache.logging.log4j.log4j-api.json",
                           "patches/net.zalvethmc.kuvet.json", "mmc-pack.json"}) {
    EXPECT_EQ(from_zip[name], fixture(fs::path(name).filename())) << name;
  }
  EXPECT_EQ(from_zip["zalveth.png"], assets::ICON_PNG);
  EXPECT_EQ(
      from_zip["patches/org.lwjgl.json"],
      R"({"formatVersion":1,"name":"LWJGL 2","type":"release","uid":"org.lwjgl","version":"2.9.4-nightly-20150209"})");
  expect_launcher_can_read(from_zip);

  const std::string start = "Generating MMC/Prism instance for 1.12.2 using Fabric Loader 0.16.10 to ";
  const std::vector<std::string> rest = {"Fetching version information...",
                                         "Transforming templates...",
                                         "Fetching library information...",
                                         "Found 2 library upgrade patches",
                                         "Generating output files...",
                                         "Adding library components...",
                                         "Done!"};
  std::vector<std::string> expected = {start + (temp.path() / "dir").string()};
  expected.insert(expected.end(), rest.begin(), rest.end());
  EXPECT_EQ(directory.messages(), expected);
  expected[0] = start + (temp.path() / "zip").string();
  expected[5] = "Generating instance zip...";
  EXPECT_EQ(zip.messages(), expected);
  EXPECT_EQ(directory.fractions(), ALL_STEPS);
  EXPECT_EQ(zip.fractions(), ALL_STEPS);
}

TEST_F(MmcPackInstall, LwjglComponentFollowsTheMajorVersionAndTheLibraryServer) {
  struct Case {
    std::string version;
    std::string lwjgl_version;
    std::string name;
    std::string uid;
    bool patch;  // false when the library comes from the official game library server
  };
  for (const Case& c : {Case{"1.8.9", "2.9.4-nightly-20150209", "LWJGL 2", "org.lwjgl", true},
                        Case{"1.21.4", "3.3.3", "LWJGL 3", "org.lwjgl3", true},
                        Case{"1.20.1", "3.3.1", "LWJGL 3", "org.lwjgl3", false}}) {
    SCOPED_TRACE(c.version);
    TempDir temp;
    Outcome run = Install{.dir = temp.path(),
                          .version = mirror_game_version(c.version),
                          .mappings = mirror_intermediary(c.version)}
                      .run();
    ASSERT_TRUE(run.result) << run.result.error().message();
    Files files = read_tree(temp.path() / ("Zalveth Gen2 Fabric " + c.version));
    ordered_json components = ordered_json::parse(files["mmc-pack.json"])["components"];
    EXPECT_EQ(components[0]["cachedName"], c.name);
    EXPECT_EQ(components[0]["uid"], c.uid);
    EXPECT_EQ(components[0]["version"], c.lwjgl_version);
    EXPECT_EQ(components[1]["cachedRequires"][0],
              ordered_json({{"suggests", c.lwjgl_version}, {"uid", c.uid}}));
    EXPECT_EQ(ordered_json::parse(files["patches/net.minecraft.json"])["requires"][0]["uid"], c.uid);
    EXPECT_EQ(files.contains("patches/" + c.uid + ".json"), c.patch);
    expect_launcher_can_read(files);
  }
}

TEST_F(MmcPackInstall, WithoutLibraryUpgradesOnlyKuvetIsAdded) {
  TempDir temp;
  Outcome run = Install{.dir = temp.path(),
                        .version = mirror_game_version("1.21.4"),
                        .mappings = mirror_intermediary("1.21.4")}
                    .run();
  ASSERT_TRUE(run.result) << run.result.error().message();
  EXPECT_EQ(run.messages().at(4), "Found 0 library upgrade patches");
  Files files = read_tree(temp.path() / "Zalveth Gen2 Fabric 1.21.4");
  std::set<std::string> patches;
  for (const auto& [name, bytes] : files) patches.insert(name);
  EXPECT_THAT(patches,
              ElementsAre("instance.cfg", "mmc-pack.json", "patches/",
                          "patches/net.fabricmc.intermediary.json", "patches/net.minecraft.json",
                          "patches/net.zalvethmc.kuvet.json", "patches/org.lwjgl3.json", "zalveth.png"));
  ordered_json components = ordered_json::parse(files["mmc-pack.json"])["components"];
  ASSERT_EQ(components.size(), 5u);
  EXPECT_EQ(
      components[4],
      ordered_json({{"cachedName", "Kuvet"}, {"cachedVersion", "0.4.1"}, {"uid", "net.zalvethmc.kuvet"}}));
}

TEST_F(MmcPackInstall, QuiltNamesItsLoaderInTheFourthComponent) {
  TempDir temp;
  Outcome run = Install{.dir = temp.path(),
                        .type = LoaderType::Quilt,
                        .loader_version = loader(LoaderType::Quilt, "0.26.0")}
                    .run();
  ASSERT_TRUE(run.result) << run.result.error().message();
  EXPECT_EQ(run.messages().at(0),
            "Generating MMC/Prism instance for 1.12.2 using Quilt Loader 0.26.0 to " + temp.path().string());
  Files files = read_tree(temp.path() / "Zalveth Gen2 Quilt 1.12.2");
  EXPECT_THAT(files["instance.cfg"], HasSubstr("\nname=Zalveth Gen2 Quilt 1.12.2\n"));
  EXPECT_EQ(ordered_json::parse(files["mmc-pack.json"])["components"][3], ordered_json::parse(R"({
      "cachedName": "Quilt Loader", "cachedRequires": [{"uid": "net.fabricmc.intermediary"}],
      "cachedVersion": "0.26.0", "uid": "org.quiltmc.quilt-loader", "version": "0.26.0"})"));
}

TEST_F(MmcPackInstall, WithoutAGenerationTheNameTakesTheStableOneWhileTheFetchesGoWithout) {
  TempDir temp;
  Outcome run = Install{.dir = temp.path(), .generation = std::nullopt}.run();
  ASSERT_TRUE(run.result) << run.result.error().message();
  EXPECT_TRUE(fs::is_directory(temp.path() / "Zalveth Gen1 Fabric 1.12.2"));
  EXPECT_THAT(run.requests, ::testing::IsSupersetOf({"/v3/versions/fabric-loader/1.12.2/0.16.10/profile/json",
                                                     "/v3/versions/libraries/1.12.2",
                                                     "/v3/versions/intermediary_generations"}));
  for (const auto& path : run.requests) EXPECT_THAT(path, ::testing::Not(HasSubstr("/gen"))) << path;
  // The game patch went without one too: its vanilla profile name would have been asked for.
  Files files = read_tree(temp.path() / "Zalveth Gen1 Fabric 1.12.2");
  EXPECT_EQ(ordered_json::parse(files["patches/net.minecraft.json"])["version"], "1.12.2");
}

TEST_F(MmcPackInstall, ASecondDirectoryInstallIsRefusedBeforeTheLibraryStep) {
  // The library answers were asked for when the installation began; refused, it never uses them.
  TempDir temp;
  ASSERT_TRUE(Install{.dir = temp.path()}.run().result);
  Files before = read_tree(temp.path());
  Outcome second = Install{.dir = temp.path()}.run();
  ASSERT_FALSE(second.result);
  EXPECT_EQ(second.result.error().message(), "Instance already exists");
  EXPECT_EQ(second.fractions(), std::vector<float>({0.1f, 0.2f, 0.4f}));
  EXPECT_EQ(read_tree(temp.path()), before);
}

TEST_F(MmcPackInstall, ASlowFailingLaunchJsonIsReportedOverTheKuvetVersionThatFailedFirst) {
  // The Kuvet version is asked for with the launch JSON and fails at once; its step comes later.
  zalveth::testing::SlowServer slow(std::chrono::milliseconds(300), 500, "<html>down</html>");
  const fs::path kuvet = zalveth::testing::shared_mirror().world() /
                         "api/maven/latest/version/releases/net/zalvethmc/kuvet.json";
  fs::rename(kuvet, kuvet.string() + ".off");
  TempDir temp;
  Install install{.dir = temp.path()};
  install.version.url = slow.url("/1.12.2.json");
  Outcome run = install.run();
  fs::rename(kuvet.string() + ".off", kuvet);

  ASSERT_FALSE(run.result);
  EXPECT_THAT(run.result.error().message(),
              HasSubstr("HttpError { kind: Decode, url: \"" + slow.url("/1.12.2.json") + "\""));
  EXPECT_EQ(run.fractions(), std::vector<float>({0.1f, 0.2f}));
}

TEST_F(MmcPackInstall, DuplicateUpgradesReplaceInADirectoryAndFailInAZip) {
  const auto version = mirror_game_version("mmc-duplicate-upgrades", "1.12.2");
  const std::string patch = "patches/org.apache.logging.log4j.log4j-api.json";
  TempDir temp;
  Outcome directory = Install{.dir = temp.path() / "dir", .version = version}.run();
  ASSERT_TRUE(directory.result) << directory.result.error().message();
  Files files = read_tree(temp.path() / "dir" / "Zalveth Gen2 Fabric mmc-duplicate-upgrades");
  EXPECT_THAT(files[patch], HasSubstr(R"("version": "2.8.2"})"));
  ordered_json components = ordered_json::parse(files["mmc-pack.json"])["components"];
  ASSERT_EQ(components.size(), 7u);
  EXPECT_EQ(components[4]["uid"], "org.apache.logging.log4j.log4j-api");
  EXPECT_EQ(components[5]["uid"], "org.apache.logging.log4j.log4j-api");

  // A failed pack replaces nothing: the zip of an earlier run stays, and no part of this one is left.
  const fs::path earlier = temp.path() / "zip" / "Zalveth Gen2 Fabric mmc-duplicate-upgrades.zip";
  fs::create_directories(earlier.parent_path());
  zalveth::testing::write_file(earlier, "an earlier pack");
  Outcome zip = Install{.dir = temp.path() / "zip", .version = version, .zip = true}.run();
  ASSERT_FALSE(zip.result);
  EXPECT_THAT(zip.result.error().message(), HasSubstr(patch));
  EXPECT_EQ(read_tree(temp.path() / "zip"), (Files{{earlier.filename().string(), "an earlier pack"}}));
  EXPECT_EQ(zip.fractions().back(), 0.75f);
}

TEST_F(MmcPackInstall, UpgradeNamesThatAreNoPatchNamesFail) {
  struct Case {
    std::string list;
    bool zip;
    std::string message;
    std::vector<float> fractions;
  };
  const std::vector<float> up_to_writing = {0.1f, 0.2f, 0.4f, 0.5f, 0.6f, 0.65f, 0.75f};
  for (const Case& c : {
           Case{"mmc-parent-dir", false, "\"patches/net.zalvethmc/../../../outside.escape.json\"",
                up_to_writing},
           Case{"mmc-parent-dir", true, "\"patches/net.zalvethmc/../../../outside.escape.json\"",
                up_to_writing},
           Case{"mmc-subdirectory", false, "No such file or directory (os error 2)", up_to_writing},
           Case{"mmc-absolute", false, "\"patches//etc/cron.d.x.json\"", up_to_writing},
           Case{"mmc-absolute", true, "\"patches//etc/cron.d.x.json\"", up_to_writing},
           Case{"mmc-not-a-coordinate", false, "\"net.zalvethmc:upgrade\"", {0.1f, 0.2f, 0.4f, 0.5f}},
       }) {
    SCOPED_TRACE(c.list + (c.zip ? " zip" : ""));
    TempDir temp;
    const fs::path dir = temp.path() / "a" / "b" / "c";
    Outcome run = Install{.dir = dir, .version = mirror_game_version(c.list, "1.12.2"), .zip = c.zip}.run();
    ASSERT_FALSE(run.result);
    EXPECT_THAT(run.result.error().message(), HasSubstr(c.message));
    EXPECT_EQ(run.fractions(), c.fractions);
    for (const auto& entry : fs::recursive_directory_iterator(temp.path())) {
      EXPECT_THAT(entry.path().string(), ::testing::Not(HasSubstr("escape"))) << "written outside the pack";
    }
    // Nothing half-written is left to block the next run as "already exists".
    EXPECT_TRUE(fs::is_empty(dir));
  }
}

// The service's texts go into the patch as JSON strings: a quote or a backslash in them still
// gives a patch the launcher can read, with the texts as they were.
TEST_F(MmcPackInstall, LibraryTextsAreWrittenAsJsonStrings) {
  TempDir temp;
  Outcome run =
      Install{.dir = temp.path(), .version = mirror_game_version("mmc-quoted", "1.12.2"), .zip = true}.run();
  ASSERT_TRUE(run.result) << run.result.error().message();
  Files files = files_of(read_zip(temp.path() / "Zalveth Gen2 Fabric mmc-quoted.zip"));
  const std::string name = "patches/net.zalvethmc.quo\"ted.json";
  ASSERT_TRUE(files.contains(name));
  ordered_json patch = ordered_json::parse(files[name]);
  EXPECT_EQ(patch["libraries"][0]["name"], "net.zalvethmc:quo\"ted:1.0\\beta");
  EXPECT_EQ(patch["libraries"][0]["url"], mirror().base_url() + "/releases/\"x");
  EXPECT_EQ(patch["name"], "quo\"ted");
  EXPECT_EQ(patch["uid"], "net.zalvethmc.quo\"ted");
  EXPECT_EQ(patch["version"], "1.0\\beta");
}

TEST_F(MmcPackInstall, SideSuffixedIntermediaryTakesTheUpgradesOfTheGameVersion) {
  TempDir temp;
  Outcome run = Install{.dir = temp.path(),
                        .version = mirror_game_version("1.2.5"),
                        .mappings = mirror_intermediary("1.2.5-client")}
                    .run();
  ASSERT_TRUE(run.result) << run.result.error().message();
  // The loader profile appends the intermediary's list; the pack's own patches come from the game id's.
  EXPECT_THAT(run.requests, ::testing::IsSupersetOf({"/v3/versions/gen2/libraries/1.2.5-client",
                                                     "/v3/versions/gen2/libraries/1.2.5"}));
  Files files = read_tree(temp.path() / "Zalveth Gen2 Fabric 1.2.5");
  EXPECT_TRUE(files.contains("patches/net.zalvethmc.pindrel-legacy-patches.json"));
  EXPECT_FALSE(files.contains("patches/net.zalvethmc.pindrel-client-fixes.json"));
  EXPECT_EQ(files["patches/net.fabricmc.intermediary.json"].find(
                R"("name": "net.zalvethmc:pindrel-intermediary:1.2.5-client")") != std::string::npos,
            true);
  EXPECT_THAT(files["patches/net.fabricmc.intermediary.json"], HasSubstr(R"("equals": "1.2.5")"));
}

TEST_F(MmcPackInstall, EarlyFailuresWriteNothingButTheTargetDirectory) {
  struct Case {
    const char* what;
    Install install;
    std::string message;
    std::vector<float> fractions;
  };
  auto bad_coordinates = mirror_intermediary("1.12.2");
  bad_coordinates.maven = "net.zalvethmc:pindrel-intermediary:1.12";
  const Case cases[] = {
      {"coordinates",
       Install{.mappings = bad_coordinates},
       "Failed to retrieve intermediary maven coordinates",
       {0.1f, 0.2f}},
      {"no LWJGL",
       Install{.version = mirror_game_version("a0.2.8"), .mappings = mirror_intermediary("a0.2.8-server")},
       "Unable to find lwjgl version for Minecraft a0.2.8",
       {0.1f, 0.2f}},
      {"pack template",
       Install{.loader_version = loader(LoaderType::Fabric, "0.16.10\"")},
       "[json.exception.parse_error",
       {0.1f, 0.2f, 0.4f}},
      {"instance name",
       Install{.version = mirror_game_version("1.12.2/../../..", "1.12.2")},
       "The instance name \"Zalveth Gen2 Fabric 1.12.2/../../..\" cannot be used as a file name",
       {0.1f, 0.2f, 0.4f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir temp;
    Install install = c.install;
    install.dir = temp.path() / "target";
    Outcome run = install.run();
    ASSERT_FALSE(run.result);
    EXPECT_THAT(run.result.error().message(), HasSubstr(c.message));
    EXPECT_EQ(run.fractions(), c.fractions);
    EXPECT_TRUE(fs::is_empty(temp.path() / "target"));
  }
}

// A stand-in for xclip that keeps the text it was given, or fails.
class FakeClipboard {
 public:
  explicit FakeClipboard(int status) : saved_path_(std::getenv("PATH")) {
    testing::write_file(tools_.path() / "xclip", "#!/bin/sh\ncat > '" + (tools_.path() / "text").string() +
                                                     "'\nexit " + std::to_string(status) + "\n");
    fs::permissions(tools_.path() / "xclip", fs::perms::owner_all);
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* display = std::getenv("DISPLAY");
    saved_wayland_ = wayland ? std::optional<std::string>(wayland) : std::nullopt;
    saved_display_ = display ? std::optional<std::string>(display) : std::nullopt;
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("DISPLAY", ":0", 1);
    ::setenv("PATH", (tools_.path().string() + ":" + saved_path_).c_str(), 1);
  }
  ~FakeClipboard() {
    ::setenv("PATH", saved_path_.c_str(), 1);
    restore("WAYLAND_DISPLAY", saved_wayland_);
    restore("DISPLAY", saved_display_);
  }
  std::optional<std::string> text() const { return read_file(tools_.path() / "text"); }

 private:
  static void restore(const char* name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }

  TempDir tools_;
  std::string saved_path_;
  std::optional<std::string> saved_wayland_;
  std::optional<std::string> saved_display_;
};

TEST_F(MmcPackInstall, TheClipboardGetsTheCanonicalOutputPathOnceEveryFileIsWritten) {
  TempDir temp;
  fs::create_directories(temp.path() / "elsewhere");
  const fs::path given = temp.path() / "elsewhere" / ".." / "packs";
  const fs::path output = fs::canonical(temp.path()) / "packs" / "Zalveth Gen2 Fabric 1.12.2.zip";
  {
    FakeClipboard clipboard(0);
    Outcome run = Install{.dir = given, .zip = true, .copy_path = true}.run();
    ASSERT_TRUE(run.result) << run.result.error().message();
    EXPECT_EQ(run.messages().front(),
              "Generating MMC/Prism instance for 1.12.2 using Fabric Loader 0.16.10 to " + given.string());
    EXPECT_EQ(clipboard.text(), output.string());
  }
  {
    FakeClipboard clipboard(1);
    Outcome run = Install{.dir = given, .zip = true, .copy_path = true}.run();
    ASSERT_FALSE(run.result);
    EXPECT_EQ(run.result.error().message(), "Failed to copy profile path");
    EXPECT_EQ(run.fractions().back(), 0.75f);
    EXPECT_TRUE(files_of(read_zip(output)).contains("mmc-pack.json"));
  }
}

TEST(GetMmcLaunchJson, BuildsFromTheFetchedLaunchJsonAndPassesFetchFailuresOn) {
  ASSERT_EQ(net::meta_base_url(), mirror().base_url());
  auto version = mirror_game_version("1.12.2");
  auto fetched = net::manifest::fetch_launch_json(version, 2);
  ASSERT_TRUE(fetched);
  auto patch = get_mmc_launch_json(version, 2, "2.9.4", ordered_json::object());
  ASSERT_TRUE(patch) << patch.error().message();
  EXPECT_EQ(*patch, *build_mmc_launch_json("1.12.2", fetched->second, "2.9.4", ordered_json::object()));
  // The version is the game's, not the profile name the fetch put into "id".
  EXPECT_EQ(ordered_json::parse(*patch)["version"], "1.12.2");

  version.url = mirror().base_url() + "/edge/not-json.json";
  auto failed_fetch = net::manifest::fetch_launch_json(version, 2);
  ASSERT_FALSE(failed_fetch);
  auto failed = get_mmc_launch_json(version, 2, "2.9.4", ordered_json::object());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), failed_fetch.error());
}

}  // namespace
}  // namespace zalveth::actions::mmc_pack
