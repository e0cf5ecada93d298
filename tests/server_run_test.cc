// Install-and-run against the local mirror: with a fake `java` that records how it was started,
// and once with a real JVM running the installed server.
#include "actions/server_run.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "actions/jar.h"
#include "actions/launch_jar.h"
#include "actions/server.h"
#include "net/manifest.h"
#include "support/mirror.h"
#include "support/process.h"

namespace zalveth {
namespace {

namespace fs = std::filesystem;
using actions::ProgressReport;
using actions::server::Installation;
using net::meta::LoaderType;
using testing::TempDir;

net::manifest::MinecraftVersion game_version(const std::string& id) {
  return testing::world_game_version(id);
}

// A `java` that writes its working directory and then each argument, NUL-terminated, to a
// record file beside itself, and ends at once.
class FakeJava {
 public:
  // The script writes to record.tmp and renames it to record at the end, so a reader that sees
  // record sees it whole. Started in /srv with "-jar" and "x", it writes "/srv", a line end, NUL,
  // "-jar", NUL, "x", NUL. pwd -P prints the path without symbolic links, which is why the tests
  // compare it with canonical paths. The directory stands in single quotes in the script, so its
  // path must not contain one.
  FakeJava() : dir_(fs::canonical(temp_.path())) {
    testing::write_file(program(),
                        "#!/bin/sh\n{ pwd -P; printf '\\0'; for a in \"$@\"; do printf '%s\\0' \"$a\"; "
                        "done; } > '" +
                            (dir_ / "record.tmp").string() + "' && mv '" + (dir_ / "record.tmp").string() +
                            "' '" + record().string() + "'\n");
    fs::permissions(program(), fs::perms::owner_all);
  }

  fs::path program() const { return dir_ / "java"; }
  fs::path dir() const { return dir_; }

  /// The working directory and the arguments after the program name, once the fake has run.
  std::optional<std::vector<std::string>> wait_for_record() const {
    // The record may appear only after the starting call has returned, so this polls up to 1000
    // times at 10 ms, about ten seconds. If it never appears, the read fails and the caller gets
    // nullopt.
    for (int i = 0; i < 1000 && !fs::exists(record()); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto content = testing::read_file(record());
    if (!content) return std::nullopt;
    std::vector<std::string> fields;
    std::istringstream in(*content);
    // Each argument has its own NUL, so empty ones survive even at the end: "-Xmx2G", NUL, NUL
    // reads as "-Xmx2G" and "".
    for (std::string field; std::getline(in, field, '\0');) fields.push_back(field);
    if (!fields.empty()) fields[0].pop_back();  // pwd's line end
    return fields;
  }

 private:
  fs::path record() const { return dir_ / "record"; }

  // Must be declared before dir_, which is initialised from it.
  TempDir temp_;
  fs::path dir_;
};

struct Ran {
  Result<Installation> result;
  std::vector<ProgressReport> pairs;
  std::size_t requests = 0;
};

Ran run(const fs::path& dir, const std::string& game, LoaderType loader, const std::string& loader_version,
        const std::optional<fs::path>& java, const std::optional<std::string>& args) {
  const testing::Mirror& mirror = testing::shared_mirror().mirror();
  auto version = game_version(game);
  // The mirror is shared between tests, so the call's own requests are the growth of its list: 40
  // before and 47 after would give 7.
  std::size_t before = mirror.requests().size();
  auto [sender, receiver] = runtime::channel<ProgressReport>();
  // The call has returned before any report is read; try_recv then empties the channel without
  // blocking.
  Ran ran{actions::server::install_and_run(
              dir, version, {game, true, "net.zalvethmc:pindrel-intermediary:" + game}, loader,
              {loader_version, true, "", ".", 0}, std::nullopt, java, args, sender),
          {},
          0};
  while (auto pair = receiver.try_recv()) ran.pairs.push_back(std::move(*pair));
  ran.requests = mirror.requests().size() - before;
  return ran;
}

// A launch jar that names `game` and a server jar, as an installation leaves them.
void place_launch_jar(const fs::path& dir, LoaderType loader, const std::string& game,
                      bool with_server_jar = true) {
  // canonical needs an existing path, so the directory is created first. The agent path is only
  // passed on as a name; this helper puts no file there.
  fs::create_directories(dir);
  fs::path canonical = fs::canonical(dir);
  ASSERT_TRUE(actions::server::write_launch_jar(canonical, loader, canonical / "libraries/kuvet.jar", {},
                                                "fake.Launch", "fake.Main", {}, game));
  // Plain text will do, as no real JVM opens this file in the tests that place it.
  if (with_server_jar) testing::write_file(canonical / "server.jar", "a server jar");
}

// Runs the body with the current directory set to `dir`.
template <class F>
void in_directory(const fs::path& dir, F body) {
  fs::path previous = fs::current_path();
  // The current directory belongs to the whole process. A failed ASSERT inside the body returns
  // from the body alone, so the old directory is still restored.
  fs::current_path(dir);
  body();
  fs::current_path(previous);
}

TEST(ServerRun, PresentInstallationIsStartedWithoutAnyRequest) {
  FakeJava java;
  TempDir temp;
  const fs::path base = fs::canonical(temp.path());
  place_launch_jar(base / "server", LoaderType::Fabric, "1.20.1");
  in_directory(base, [&] {
    // A relative directory is the child's working directory as given; the jar goes absolute.
    Ran ran = run("server", "1.20.1", LoaderType::Fabric, "0.16.10", java.program(), std::nullopt);
    ASSERT_TRUE(ran.result) << ran.result.error().message();
    // Skipped goes with exactly two reports, the check and the start, and no request: the launch
    // jar names 1.20.1 for Fabric and a server jar lies beside it.
    EXPECT_EQ(*ran.result, Installation::Skipped);
    EXPECT_EQ(ran.requests, 0u);
    ASSERT_EQ(ran.pairs.size(), 2u);
    EXPECT_EQ(ran.pairs[0].fraction, 0.0f);
    EXPECT_EQ(ran.pairs[0].message, "Checking for present server installation...");
    EXPECT_EQ(ran.pairs[1].fraction, 0.95f);
    EXPECT_EQ(ran.pairs[1].message, "Starting server...");
  });
  EXPECT_EQ(java.wait_for_record(),
            (std::vector<std::string>{(base / "server").string(), "-jar",
                                      (base / "server/fabric-server-launch.jar").string(), "nogui"}));
}

TEST(ServerRun, LaunchJarThatDoesNotNameTheVersionMeansAFullInstallation) {
  struct Case {
    const char* what;
    LoaderType present;  // the launch jar already in the directory
    std::string names;   // the game version it names; empty: not a jar at all
    LoaderType run;
    bool server_jar = true;  // beside the launch jar
  };
  // Each row fails at least one condition for skipping the installation: the loader, the game
  // version, a readable manifest or the server jar.
  const Case cases[] = {
      {"the other loader's jar", LoaderType::Fabric, "1.20.1", LoaderType::Quilt},
      {"another game version", LoaderType::Quilt, "1.12.2", LoaderType::Quilt},
      {"no readable manifest", LoaderType::Quilt, "", LoaderType::Quilt},
      {"no server jar", LoaderType::Quilt, "1.20.1", LoaderType::Quilt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeJava java;
    TempDir temp;
    const fs::path dir = fs::canonical(temp.path());
    const fs::path present = dir / actions::server::launch_jar_file_name(c.present);
    // This row gets no server jar either, since place_launch_jar is not called for it.
    if (c.names.empty()) {
      testing::write_file(present, "not a zip archive");
    } else {
      place_launch_jar(dir, c.present, c.names, c.server_jar);
    }
    const std::string before = *testing::read_file(present);

    Ran ran = run(dir, "1.20.1", c.run, "0.26.0", java.program(), std::nullopt);
    ASSERT_TRUE(ran.result) << ran.result.error().message();
    EXPECT_EQ(*ran.result, Installation::Installed);
    std::vector<float> fractions;
    for (const auto& pair : ran.pairs) fractions.push_back(pair.fraction);
    // The length is asserted first because the lines below index the second report and step two
    // back from the end.
    ASSERT_GE(fractions.size(), 6u);
    EXPECT_EQ(fractions.front(), 0.0f);
    // A skipped run goes straight from 0.0 to 0.95. Here installation steps come between, and the
    // test fixes only the first two and last two values.
    EXPECT_EQ(fractions[1], 0.1f);
    EXPECT_EQ(std::vector<float>(fractions.end() - 2, fractions.end()), (std::vector<float>{0.9f, 0.95f}));
    // The server jar comes along whatever the caller's own choice would be.
    EXPECT_EQ(actions::server::read_jar_manifest_attribute(dir / "server.jar", "Main-Class"),
              "net.minecraft.server.Main");
    const fs::path launch_jar = dir / actions::server::launch_jar_file_name(c.run);
    EXPECT_EQ(actions::server::read_jar_manifest_attribute(launch_jar, "Minecraft-Version"), "1.20.1");
    // Launch jars are named by loader, so just the first row has a separate old file, which must
    // stay as it was. In the other rows the new jar takes the old one's name.
    if (c.present != c.run) {
      EXPECT_EQ(testing::read_file(present), before);
    }
    EXPECT_EQ(java.wait_for_record(),
              (std::vector<std::string>{dir.string(), "-jar", launch_jar.string(), "nogui"}));
  }
}

TEST(ServerRun, JavaArgumentsAreSplitAtEverySpace) {
  struct Case {
    std::optional<std::string> args;
    std::vector<std::string> before_jar;
  };
  // Neighbouring spaces are not merged, so n spaces give n + 1 arguments: two spaces between two
  // options put an empty argument between them. Absent text adds nothing, but empty text adds one
  // empty argument.
  const Case cases[] = {
      {std::nullopt, {}},
      {"-Xmx2G -Xms1G", {"-Xmx2G", "-Xms1G"}},
      {"-Xmx2G  -Xms1G", {"-Xmx2G", "", "-Xms1G"}},
      {"-Xmx2G ", {"-Xmx2G", ""}},
      {" -Dname=two words", {"", "-Dname=two", "words"}},
      {"", {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.value_or("(none)"));
    FakeJava java;
    TempDir temp;
    const fs::path dir = fs::canonical(temp.path());
    place_launch_jar(dir, LoaderType::Fabric, "1.20.1");
    Ran ran = run(dir, "1.20.1", LoaderType::Fabric, "0.16.10", java.program(), c.args);
    ASSERT_TRUE(ran.result) << ran.result.error().message();
    // The given arguments belong before -jar, because java hands whatever follows the jar name to
    // the program.
    std::vector<std::string> expected = {dir.string()};
    expected.insert(expected.end(), c.before_jar.begin(), c.before_jar.end());
    expected.insert(expected.end(), {"-jar", (dir / "fabric-server-launch.jar").string(), "nogui"});
    EXPECT_EQ(java.wait_for_record(), expected);
  }
}

TEST(ServerRun, JavaProgramComesFromTheSearchPathUnlessGivenAsText) {
  FakeJava fake;
  const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  // Placed first in PATH, the fake is found before a real java.
  setenv("PATH", (fake.dir().string() + ":" + saved_path).c_str(), 1);
  struct Case {
    const char* what;
    std::optional<fs::path> java;
  };
  // The second path is not valid UTF-8 and counts as not given, so the fake from PATH is started.
  // Its literal is split because the "a" after \xff would otherwise be read as another hex digit.
  const Case cases[] = {
      {"no --java", std::nullopt},
      {"a --java path that is not UTF-8", fs::path("/nowhere/j\xff"
                                                   "ava")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both rows share one fake, so an old record would satisfy the next wait at once. On the first
    // pass there is nothing to remove, which is no error.
    fs::remove(fake.dir() / "record");
    TempDir temp;
    const fs::path dir = fs::canonical(temp.path());
    place_launch_jar(dir, LoaderType::Fabric, "1.20.1");
    Ran ran = run(dir, "1.20.1", LoaderType::Fabric, "0.16.10", c.java, std::nullopt);
    ASSERT_TRUE(ran.result) << ran.result.error().message();
    auto record = fake.wait_for_record();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->front(), dir.string());
  }
  setenv("PATH", saved_path.c_str(), 1);

  TempDir temp;
  place_launch_jar(temp.path(), LoaderType::Fabric, "1.20.1");
  // A path that is valid text is used as given, so the start fails, and the error carries the
  // system's text for error 2 (ENOENT).
  Ran missing =
      run(temp.path(), "1.20.1", LoaderType::Fabric, "0.16.10", fs::path("/nowhere/java"), std::nullopt);
  ASSERT_FALSE(missing.result);
  EXPECT_EQ(missing.result.error().message(), "No such file or directory (os error 2)");
}

using testing::sha256_hex;

bool has_line(const std::string& out, const std::string& line) {
  // The line end added in front lets the first line match too, and the pair around the text
  // demands a whole line: in "ab\nb\n" the search for "b" finds the second line, not the end of
  // the first. A last line without a line end is not found.
  return ("\n" + out).find("\n" + line + "\n") != std::string::npos;
}

TEST(ServerRun, InstalledFabricServerRunsOnARealJvm) {
  TempDir temp;
  const fs::path dir = fs::canonical(temp.path());
  // The returned mirror is not used; the call has the shared one set up before the installation
  // asks for files.
  testing::shared_mirror().mirror();
  auto [sender, receiver] = runtime::channel<ProgressReport>();
  auto installed = actions::server::install_path(
      dir, game_version("1.20.1"), {"1.20.1", true, "net.zalvethmc:pindrel-intermediary:1.20.1"},
      LoaderType::Fabric, {"0.16.10", true, "", ".", 0}, 2, true, sender);
  ASSERT_TRUE(installed) << installed.error().message();

  testing::ProcessOptions options;
  // The launch jar is given by its bare name, so java must start in the server directory to find
  // it.
  options.cwd = dir;
  testing::ProcessResult result =
      testing::run_process({"java", "-jar", "fabric-server-launch.jar", "nogui"}, options);
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  const std::string& out = result.out;
  EXPECT_TRUE(has_line(out, "kuvet agent loaded")) << out;
  const fs::path game_jar = dir / ".zalveth" / (sha256_hex(*testing::read_file(dir / "server.jar")) + ".jar");
  EXPECT_TRUE(has_line(out, "[fabric-loader] fabric.gameJarPath=" + game_jar.string())) << out;
  EXPECT_TRUE(fs::is_regular_file(game_jar));
  EXPECT_TRUE(has_line(out, "[fabric-loader] zalveth.mirror.jvmArgument=fabric-server")) << out;
  // has_line compares whole lines, so these must be exactly what the loader reports, with a
  // version in just the last two.
  for (const char* library : {"net.fabricmc:fabric-loader", "net.zalvethmc:kuvet",
                              "net.zalvethmc:pindrel-intermediary:1.20.1", "org.ow2.asm:asm-util:9.7.1"}) {
    EXPECT_TRUE(has_line(out, std::string("[fabric-loader] library ") + library)) << library << "\n" << out;
  }
  EXPECT_TRUE(has_line(out,
                       "[fabric-loader] fabric-server-launch.properties "
                       "launch.mainClass=net.fabricmc.loader.impl.launch.knot.KnotServer"))
      << out;
  EXPECT_TRUE(has_line(out, "[fabric-loader] arguments [nogui]")) << out;
  EXPECT_TRUE(has_line(out, "[game-server] started with arguments [nogui]")) << out;
}

}  // namespace
}  // namespace zalveth
