/*
 * Runs whole client installations against a local mirror of the services and checks what they
 * leave on disk, which progress they report and which requests they send. A test fills in an
 * Install, whose run() calls install() with a fresh progress channel and gathers everything into
 * an Outcome; small helpers then turn directories and profile files into sets and JSON that can be
 * compared whole. The tests share one mirror, so requests are told apart by their position in its
 * log, and a test that moves a mirror file away puts it back before its assertions. The mirror
 * must be up before anything reads the service addresses, which the fixture checks.
 */
#include "actions/client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <set>

#include "net/services.h"
#include "support/mirror.h"
#include "support/process.h"
#include "support/slow_server.h"

namespace zalveth::actions::client {
namespace {

namespace fs = std::filesystem;
using net::meta::LoaderType;
using nlohmann::ordered_json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using zalveth::testing::Mirror;
using zalveth::testing::mirror_game_version;
using zalveth::testing::mirror_intermediary;
using zalveth::testing::MirrorOptions;
using zalveth::testing::read_file;
using zalveth::testing::TempDir;
using zalveth::testing::write_file;

// Compared with whole logged request paths, hence the leading slash.
constexpr const char* GENERATIONS = "/v3/versions/intermediary_generations";
// Joined to the mirror's world directory with the path operator "/", so it must stay relative: a
// leading slash would make the join drop the world directory.
constexpr const char* KUVET_VERSION = "api/maven/latest/version/releases/net/zalvethmc/kuvet.json";

// The mirror's world is a private copy, which lets a test take the agent away for a moment.
zalveth::testing::SharedMirror& shared() { return zalveth::testing::shared_mirror(); }

// Builds the Maven coordinate from the version, so "0.16.10" gives
// "net.fabricmc:fabric-loader:0.16.10". The pinned "0.0.0-..." profiles are asked for in the same
// way.
net::meta::LoaderVersion fabric(const std::string& version) {
  return {version, true, "net.fabricmc:fabric-loader:" + version, ".", 0};
}

// What one installation did. It is filled in after install() has returned, so a failed run also
// carries the reports and requests made up to the failure.
struct Outcome {
  Result<void> result;
  std::vector<ProgressReport> reports;
  std::vector<std::string> requests;  // paths the mirror saw during the installation

  // The fractions in the order they were sent. Tests compare them exactly, which works because
  // install() passes float literals through unchanged; the last one tells how far a failed run
  // came.
  std::vector<float> fractions() const {
    std::vector<float> out;
    for (const auto& report : reports) out.push_back(report.fraction);
    return out;
  }
  // Matches the full path only, so a request for a longer path that begins with this one is not
  // counted.
  long count(std::string_view path) const { return std::ranges::count(requests, path); }
};

// The arguments of one installation, with defaults for Fabric 0.16.10 on 1.12.2. Tests override
// fields with designated initializers, which must follow the declaration order, so moving a field
// here can stop them from compiling. Each test has to give game_dir.
struct Install {
  fs::path game_dir;
  net::manifest::MinecraftVersion version = mirror_game_version("1.12.2");
  net::meta::IntermediaryVersion mappings = mirror_intermediary("1.12.2");
  LoaderType type = LoaderType::Fabric;
  net::meta::LoaderVersion loader = fabric("0.16.10");
  // A fixed generation makes the vanilla directory "1.12.2-gen1"; tests that set it to nullopt get
  // the latest one, "1.12.2-gen2".
  std::optional<std::uint32_t> generation = 1;
  bool generate_profile = false;

  // Runs the installation on the calling thread and reads the reports only afterwards, when they
  // are all waiting in the channel.
  Outcome run() const {
    auto [sender, receiver] = runtime::channel<ProgressReport>();
    // The mirror's log goes on growing from test to test. Its length before the call marks where
    // this run's requests begin: with 40 paths logged before and 45 after, the last 5 are this
    // run's.
    std::size_t seen = shared().mirror().request_paths().size();
    Outcome out{
        install(game_dir, version, mappings, type, loader, generation, generate_profile, sender), {}, {}};
    while (auto report = receiver.try_recv()) out.reports.push_back(std::move(*report));
    auto paths = shared().mirror().request_paths();
    out.requests.assign(paths.begin() + static_cast<std::ptrdiff_t>(seen), paths.end());
    return out;
  }
};

// A missing file gives a null document rather than an error, so the comparison that follows fails
// with a readable message. Text that is not JSON throws and fails the test.
ordered_json read_json(const fs::path& path) {
  auto text = read_file(path);
  return text ? ordered_json::parse(*text) : ordered_json();
}

// An ordered_json keeps its keys in document order, so the result can show where a key was added.
std::vector<std::string> keys_of(const ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

// One level only and without order; used to see that nothing else has appeared beside "versions".
std::set<std::string> names_of(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

// Lists directories as well as files, relative to `dir`, so even an empty directory left behind
// changes the set. A staging directory that was not removed would show up here too.
std::set<std::string> tree(const fs::path& dir) {
  std::set<std::string> paths;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    paths.insert(fs::relative(entry.path(), dir).string());
  }
  return paths;
}

// Each test starts by making sure that the services resolve to the mirror. A failed assertion in
// SetUp keeps the test body from running, so no installation goes to other addresses.
class ClientInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    // Starts the mirror before the next line asks for the base URL; the other order could fix an
    // address that is not the mirror's.
    shared();
    ASSERT_EQ(net::meta_base_url(), shared().mirror().base_url())
        << "another test of this process fixed the service addresses first; run it on its own";
  }
};

TEST_F(ClientInstall, MissingGameDirectoryFailsBeforeAnyProgress) {
  TempDir dir;
  Outcome run = Install{.game_dir = dir.path() / "missing"}.run();
  ASSERT_FALSE(run.result);
  EXPECT_EQ(run.result.error().message(),
            "The directory " + (dir.path() / "missing").string() +
                " does not exist. Make sure you selected the correct folder and that "
                "you have started the game at least once before.");
  EXPECT_TRUE(run.reports.empty());
  // The directory check comes before the requests are started, so not even the early agent
  // download reaches the mirror.
  EXPECT_TRUE(run.requests.empty());
}

TEST_F(ClientInstall, NamesFollowTheGivenGenerationOrLatestWhileTheProfileFallsBackToStable) {
  struct Case {
    std::optional<std::uint32_t> generation;
    std::string vanilla;
    std::string profile;
    long generations_requests;  // without a generation: one answer for the profile and both names
  };
  const std::string loader_id = "fabric-loader-0.16.10-1.12.2";
  // Without a generation the two names part: the vanilla directory takes the latest,
  // "1.12.2-gen2", while the launcher profile takes the stable one, "Gen1". With 2 given, both say
  // 2.
  for (const Case& c : {Case{std::nullopt, "1.12.2-gen2", "Zalveth Gen1 Fabric 1.12.2", 1},
                        Case{1, "1.12.2-gen1", "Zalveth Gen1 Fabric 1.12.2", 0},
                        Case{2, "1.12.2-gen2", "Zalveth Gen2 Fabric 1.12.2", 0}}) {
    SCOPED_TRACE(c.vanilla + " / " + c.profile);
    TempDir dir;
    write_file(dir.path() / "launcher_profiles.json", R"({"profiles":{}})");
    Outcome run = Install{.game_dir = dir.path(), .generation = c.generation, .generate_profile = true}.run();
    ASSERT_TRUE(run.result) << run.result.error().message();

    const fs::path versions = dir.path() / "versions";
    // The whole tree is compared, so this also shows that the staging directory under "versions"
    // is gone after a success.
    EXPECT_EQ(tree(versions),
              (std::set<std::string>{c.vanilla, c.vanilla + "/" + c.vanilla + ".json", loader_id,
                                     loader_id + "/" + loader_id + ".json", loader_id + "/kuvet.jar"}));
    // Counts only what run() collected, so the fetch further down, made for comparison, does not
    // add to it.
    EXPECT_EQ(run.count(GENERATIONS), c.generations_requests);
    EXPECT_THAT(run.fractions(), ElementsAre(0.2f, 0.4f, 0.6f, 0.8f, 1.0f));

    // The vanilla text exactly as the manifest fetch hands it over; the loader document compact,
    // inheriting from it, with the agent before the JVM argument it had.
    auto vanilla = net::manifest::fetch_launch_json(mirror_game_version("1.12.2"), c.generation);
    ASSERT_TRUE(vanilla);
    EXPECT_EQ(read_file(versions / c.vanilla / (c.vanilla + ".json")), vanilla->second);
    std::string loader_text = *read_file(versions / loader_id / (loader_id + ".json"));
    ordered_json loader = ordered_json::parse(loader_text);
    // Parsing and dumping again gives the same text only if the file was written without
    // indentation or other spare whitespace.
    EXPECT_EQ(loader_text, loader.dump());
    EXPECT_EQ(loader["id"], loader_id);
    EXPECT_EQ(loader["inheritsFrom"], c.vanilla);
    // The agent path names the final directory under "versions". A path into the staging directory
    // would point nowhere once that is removed.
    EXPECT_EQ(loader["arguments"]["jvm"],
              ordered_json::parse(R"(["-javaagent:)" + (versions / loader_id / "kuvet.jar").string() +
                                  R"(","-DFabricMcEmu= net.minecraft.client.main.Main "])"));
    EXPECT_EQ(read_file(versions / loader_id / "kuvet.jar"),
              read_file(fs::path(ZALVETH_BINARY_DIR) / "tests/mirror/jars/kuvet.jar"));

    ordered_json profiles = read_json(dir.path() / "launcher_profiles.json")["profiles"];
    ASSERT_TRUE(profiles.contains(c.profile)) << profiles.dump();
    EXPECT_EQ(profiles[c.profile]["lastVersionId"], loader_id);
  }
}

TEST_F(ClientInstall, ReportsEachStepInEnglish) {
  TempDir dir;
  Outcome run = Install{.game_dir = dir.path()}.run();
  ASSERT_TRUE(run.result) << run.result.error().message();
  std::vector<std::string> messages;
  for (const auto& report : run.reports) messages.push_back(report.message);
  EXPECT_THAT(
      messages,
      ElementsAre("Installing client for 1.12.2 using Fabric Loader 0.16.10 to " + dir.path().string(),
                  "Fetching launch jsons...", "Setting up destination...", "Creating Files...", "Done!"));
}

TEST_F(ClientInstall, LoaderProfileInheritsFromTheVanillaDirectoryEvenWhenTheMappingsAreNamedApart) {
  // The service knows 1.2.5 only as "1.2.5-client"; the vanilla directory is named after the game.
  TempDir dir;
  Outcome run = Install{.game_dir = dir.path(),
                        .version = mirror_game_version("1.2.5"),
                        .mappings = mirror_intermediary("1.2.5-client")}
                    .run();
  ASSERT_TRUE(run.result) << run.result.error().message();
  const fs::path versions = dir.path() / "versions";
  EXPECT_TRUE(fs::is_regular_file(versions / "1.2.5-gen1" / "1.2.5-gen1.json"));
  const std::string loader_id = "fabric-loader-0.16.10-1.2.5-client";
  EXPECT_EQ(read_json(versions / loader_id / (loader_id + ".json"))["inheritsFrom"], "1.2.5-gen1");
}

TEST_F(ClientInstall, ReplacesItsOwnVersionDirectoriesAndNoOthers) {
  TempDir dir;
  const fs::path versions = dir.path() / "versions";
  const std::string loader_id = "fabric-loader-0.16.10-1.12.2";
  // With generation 1 the run owns "1.12.2-gen1" and the loader directory. Both are exchanged
  // whole, not merged, so old.txt and sub/deep.txt must go, while "1.12.2-gen2" and "other" belong
  // to someone else and stay.
  for (const char* file : {"1.12.2-gen1/old.txt", "1.12.2-gen1/sub/deep.txt", "1.12.2-gen2/keep.txt",
                           "fabric-loader-0.16.10-1.12.2/old.txt", "other/keep.txt"}) {
    fs::create_directories((versions / file).parent_path());
    write_file(versions / file, "x");
  }
  ASSERT_TRUE(Install{.game_dir = dir.path()}.run().result);
  EXPECT_EQ(tree(versions),
            (std::set<std::string>{"1.12.2-gen1", "1.12.2-gen1/1.12.2-gen1.json", "1.12.2-gen2",
                                   "1.12.2-gen2/keep.txt", loader_id, loader_id + "/" + loader_id + ".json",
                                   loader_id + "/kuvet.jar", "other", "other/keep.txt"}));
}

TEST_F(ClientInstall, AddsTheAgentWhereTheDocumentHasRoomAndOtherwiseGoesOn) {
  // These pinned profiles are served for 1.12.2 without a generation. The installations ask for
  // no launcher profile and there is no profile file: none is needed or made.
  struct Case {
    std::string loader;
    std::string arguments;  // "AGENT" stands for the agent argument
  };
  // The first two documents have room: a missing "jvm" is created, an existing one gets the agent
  // in front. In the last two "arguments" is an array or "jvm" an object, so add_agent_argument
  // leaves them alone and the installation still succeeds.
  const Case cases[] = {
      {"0.0.0-bare", R"({"jvm":["AGENT"]})"},
      {"0.0.0-two-jvm", R"({"game":[],"jvm":["AGENT","-Dfirst=1","-Dsecond=2"]})"},
      {"0.0.0-arguments-array", R"(["-Dold=1"])"},
      {"0.0.0-jvm-object", R"({"jvm":{"old":"1"}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.loader);
    TempDir dir;
    Outcome run =
        Install{.game_dir = dir.path(), .loader = fabric(c.loader), .generation = std::nullopt}.run();
    ASSERT_TRUE(run.result) << run.result.error().message();
    const std::string loader_id = "fabric-loader-" + c.loader + "-1.12.2";
    ordered_json loader = read_json(dir.path() / "versions" / loader_id / (loader_id + ".json"));
    std::string agent = "-javaagent:" + (dir.path() / "versions" / loader_id / "kuvet.jar").string();
    std::string expected = c.arguments;
    // Swaps the five letters of the placeholder for the real argument, which depends on the
    // temporary directory. Cases without the placeholder are compared as written.
    if (auto at = expected.find("AGENT"); at != std::string::npos) expected.replace(at, 5, agent);
    EXPECT_EQ(loader["arguments"], ordered_json::parse(expected));
    EXPECT_EQ(names_of(dir.path()), std::set<std::string>{"versions"});
  }

  // A document without "arguments" gets it as its last key.
  TempDir dir;
  Install bare{.game_dir = dir.path(), .loader = fabric("0.0.0-bare"), .generation = std::nullopt};
  ASSERT_TRUE(bare.run().result);
  const std::string loader_id = "fabric-loader-0.0.0-bare-1.12.2";
  EXPECT_THAT(keys_of(read_json(dir.path() / "versions" / loader_id / (loader_id + ".json"))),
              ElementsAre("id", "inheritsFrom", "mainClass", "libraries", "arguments"));
}

TEST_F(ClientInstall, RelativeGameDirectoryGivesARelativeAgentPath) {
  TempDir dir;
  fs::create_directory(dir.path() / "game");
  const fs::path previous = fs::current_path();
  // The working directory belongs to the whole process, so it is set back right after the run and
  // before the first assertion that could leave the test.
  fs::current_path(dir.path());
  Outcome run = Install{.game_dir = "game"}.run();
  fs::current_path(previous);
  ASSERT_TRUE(run.result) << run.result.error().message();

  const std::string loader_id = "fabric-loader-0.16.10-1.12.2";
  ordered_json loader = read_json(dir.path() / "game/versions" / loader_id / (loader_id + ".json"));
  // The path is relative to the directory the installer ran in and is not made absolute on the way
  // into the profile.
  EXPECT_EQ(loader["arguments"]["jvm"][0], "-javaagent:game/versions/" + loader_id + "/kuvet.jar");
  EXPECT_THAT(run.reports.at(0).message, ::testing::EndsWith(" to game"));
}

// A re-install that fails at any step after the old version directories would have gone leaves
// the working installation, and the launcher profile that points at it, as they were.
TEST_F(ClientInstall, FailedReinstallLeavesThePreviousInstallation) {
  struct Case {
    std::string name;
    std::string profiles;  // the launcher profile file's content
    bool agent_missing;
    std::vector<float> fractions;
    std::string error;
  };
  const std::string good_profiles = R"({"profiles":{"Zalveth Gen1 Fabric 1.12.2":{"lastVersionId":"old"}}})";
  // The two cases fail on either side of the placement. The missing agent stops the run at 0.6,
  // before any installed directory is touched. The unusable profile file stops it after 0.8, when
  // both new directories are already in place, so the old ones return only through
  // Staging::undo().
  const Case cases[] = {
      {"agent download fails", good_profiles, true, {0.2f, 0.4f, 0.6f}, "kind: Status"},
      {"profile file unusable",
       R"({"profiles":[]})",
       false,
       {0.2f, 0.4f, 0.6f, 0.8f},
       "\"profiles\" field must be an object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path versions = dir.path() / "versions";
    for (const char* file :
         {"1.12.2-gen1/old.txt", "fabric-loader-0.16.10-1.12.2/old.txt", "other/keep.txt"}) {
      fs::create_directories((versions / file).parent_path());
      write_file(versions / file, "x");
    }
    write_file(dir.path() / "launcher_profiles.json", c.profiles);
    // Without its version document the mirror has no latest Kuvet file to serve.
    const fs::path kuvet = shared().world() / KUVET_VERSION;
    if (c.agent_missing) fs::rename(kuvet, kuvet.string() + ".off");
    Outcome run = Install{.game_dir = dir.path(), .generate_profile = true}.run();
    // Put back before the assertions: one that ends the test early would otherwise leave the
    // shared mirror without the agent for the tests that follow.
    if (c.agent_missing) fs::rename(kuvet.string() + ".off", kuvet);

    ASSERT_FALSE(run.result);
    EXPECT_THAT(run.result.error().message(), HasSubstr(c.error));
    EXPECT_EQ(run.fractions(), c.fractions);
    // The old.txt files prove that the former directories themselves are back, and the absence of
    // new files and of a staging directory that nothing of the failed attempt remains.
    EXPECT_EQ(tree(versions),
              (std::set<std::string>{"1.12.2-gen1", "1.12.2-gen1/old.txt", "fabric-loader-0.16.10-1.12.2",
                                     "fabric-loader-0.16.10-1.12.2/old.txt", "other", "other/keep.txt"}));
    EXPECT_EQ(read_file(dir.path() / "launcher_profiles.json"), c.profiles);
  }
}

TEST_F(ClientInstall, ASlowFailingLaunchJsonIsReportedOverTheAgentDownloadThatFailedFirst) {
  // The agent's request goes out with the launch JSONs and fails at once; its step comes later.
  zalveth::testing::SlowServer slow(std::chrono::milliseconds(300), 500, "<html>down</html>");
  TempDir dir;
  const fs::path versions = dir.path() / "versions";
  fs::create_directories(versions / "1.12.2-gen1");
  const std::set<std::string> before = tree(dir.path());
  const fs::path kuvet = shared().world() / KUVET_VERSION;
  fs::rename(kuvet, kuvet.string() + ".off");
  Install install{.game_dir = dir.path()};
  // Only the game's launch JSON goes to the slow server; the loader profile and the agent are
  // still asked of the mirror.
  install.version.url = slow.url("/1.12.2.json");
  Outcome run = install.run();
  fs::rename(kuvet.string() + ".off", kuvet);

  ASSERT_FALSE(run.result);
  // fetch_version_profiles() takes the vanilla answer first and agent.place() comes later, so the
  // error follows the order of the steps and not the order in which the answers arrive.
  EXPECT_THAT(run.result.error().message(), ::testing::EndsWith(": <html>down</html>"));
  // Ending at 0.4 means that the staging directory was never created.
  EXPECT_THAT(run.fractions(), ElementsAre(0.2f, 0.4f));
  EXPECT_EQ(tree(dir.path()), before);  // nothing removed, no agent, no temporary file
}

TEST_F(ClientInstall, RefusesVersionNamesThatAreNotOneDirectoryBeforeTouchingAnything) {
  struct Case {
    std::string game_id;  // its launch JSON is 1.12.2's
    std::string loader;   // a pinned profile with a hostile "id", or a real loader version
    std::string quoted;
  };
  // Joined to "versions", "../x" and "a/b" would reach other directories, and an empty name or "."
  // would mean "versions" itself. A NUL would cut the name short at the system call, turning
  // "a\0b" into "a". In the last case the vanilla name is the bad one: "../x" with the latest
  // generation becomes "../x-gen2".
  const Case cases[] = {
      {"1.12.2", "0.0.0-id-parent", R"("../x")"},  {"1.12.2", "0.0.0-id-slash", R"("a/b")"},
      {"1.12.2", "0.0.0-id-empty", R"("")"},       {"1.12.2", "0.0.0-id-dot", R"(".")"},
      {"1.12.2", "0.0.0-id-nul", R"("a\u0000b")"}, {"../x", "0.16.10", R"("../x-gen2")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quoted);
    TempDir dir;
    // Puts a file where several of the bad names would lead, such as x/file for "../x", and in the
    // directories that well-formed names would replace. Any removal or exchange therefore changes
    // the tree.
    for (const char* file : {"versions/keep/file", "versions/a/b/file", "x/file", "x-gen2/file",
                             "versions/1.12.2-gen2/file", "versions/fabric-loader-0.16.10-1.12.2/file"}) {
      fs::create_directories((dir.path() / file).parent_path());
      write_file(dir.path() / file, "x");
    }
    write_file(dir.path() / "launcher_profiles.json", R"({"profiles":{}})");
    const std::set<std::string> before = tree(dir.path());

    Outcome run = Install{.game_dir = dir.path(),
                          .version = mirror_game_version(c.game_id, "1.12.2"),
                          .loader = fabric(c.loader),
                          .generation = std::nullopt,
                          .generate_profile = true}
                      .run();
    ASSERT_FALSE(run.result);
    EXPECT_THAT(run.result.error().message(), HasSubstr(c.quoted));
    // In the first five cases the vanilla name is valid, yet its directory is untouched too,
    // because both names are checked before anything is staged.
    EXPECT_EQ(tree(dir.path()), before);
    EXPECT_EQ(read_file(dir.path() / "launcher_profiles.json"), R"({"profiles":{}})");
    // The agent's download started with the installation; stopped, it left nothing, not even
    // its temporary file (the tree is as it was).
    EXPECT_THAT(run.fractions(), ElementsAre(0.2f, 0.4f));
  }
}

}  // namespace
}  // namespace zalveth::actions::client
