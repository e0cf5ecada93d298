// Runs launch jars made by the writer on a real JVM, with a fake agent, loader and game server.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "actions/launch_jar.h"
#include "support/process.h"

namespace zalveth {
namespace {

namespace fs = std::filesystem;
using actions::server::write_launch_jar;
using net::meta::LoaderType;
using testing::ProcessResult;
using testing::TempDir;

const fs::path FIXTURES = fs::path(ZALVETH_BINARY_DIR) / "tests/fixtures/server_launcher";

using testing::sha256_hex;

// The fake loader's "key=value" report; the last value wins.
std::map<std::string, std::string> report(const std::string& out) {
  // A repeated key overwrites the earlier entry, so the map holds each key once.
  std::map<std::string, std::string> values;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    // Only the first '=' separates, so a value may contain more of them, and lines without one are
    // skipped. "jvm.arg=from zalveth-args" gives the key "jvm.arg".
    auto eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::istringstream in(text);
  // Empty parts in the middle are kept, but a separator at the very end adds none: "a::b" gives
  // "a", "" and "b", while "a:" gives just "a".
  for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
  return parts;
}

// A server directory as an installation leaves it: the libraries and the agent below
// "libraries", the launch jar beside them.
class ServerLauncherTest : public ::testing::Test {
 protected:
  // The canonical path has symbolic links resolved, so the strings the tests expect can equal the
  // paths the JVM reports.
  ServerLauncherTest() : dir(fs::canonical(temp.path())) {
    place("agent.jar", kuvet);
    place("library.jar", library);
    place("loader.jar", loader);
  }

  // copy_file throws when the target exists, so a test can place each target once.
  void place(const std::string& fixture, const fs::path& target) {
    fs::create_directories(target.parent_path());
    fs::copy_file(FIXTURES / fixture, target);
  }

  void write(LoaderType type) {
    // The Fabric test expects the class path in this order, after the launch jar itself. The agent
    // is among the jars as well as being passed on its own.
    const std::vector<fs::path> jars = {library, kuvet, loader};
    const std::vector<std::string> jvm_args = {"-Dfake.jvm.arg=from zalveth-args"};
    ASSERT_TRUE(write_launch_jar(dir, type, kuvet, jars, "fake.loader.Launch", "fake.game.Server", jvm_args,
                                 "1.20.1"));
  }

  ProcessResult run(const std::string& jar) {
    testing::ProcessOptions options;
    options.cwd = dir;
    return testing::run_process({"java", "-Dfake.input.arg=kept", "-jar", (dir / jar).string(), "nogui"},
                                options);
  }

  TempDir temp;
  // Declaration order matters: dir is built from temp, and the jar paths below are built from dir
  // before the constructor body copies files to them.
  fs::path dir;
  fs::path kuvet = dir / "libraries/net/zalvethmc/kuvet/kuvet-1.0.jar";
  fs::path library = dir / "libraries/fake/lib/1.0/lib-1.0.jar";
  fs::path loader = dir / "libraries/fake/loader/1.0/loader-1.0.jar";
};

TEST_F(ServerLauncherTest, FabricLaunchJarStartsTheServerThroughTheLoader) {
  write(LoaderType::Fabric);
  // The launch jar was written without a server jar being there; it is needed only when the launch
  // jar runs.
  place("server.jar", dir / "server.jar");
  ProcessResult result = run("fabric-server-launch.jar");
  ASSERT_EQ(result.status, 23) << result.out << result.err;  // the child's status
  // A key that was not reported reads as an empty string, which none of the expected values is, so
  // a missing line fails its check.
  auto values = report(result.out);

  EXPECT_EQ(values["agent"], "true");
  const fs::path game_jar = dir / ".zalveth" / (sha256_hex(*testing::read_file(dir / "server.jar")) + ".jar");
  EXPECT_EQ(values["fabric.gameJarPath"], game_jar.string());
  EXPECT_EQ(values["loader.gameJarPath"], "null");
  EXPECT_TRUE(fs::is_regular_file(game_jar));
  // The copy must lack the library but keep the server. The greeting checked at the end still has
  // to come from the library, so the class path must supply it.
  EXPECT_EQ(values["game.has.library"], "false");
  EXPECT_EQ(values["game.has.server"], "true");

  const std::vector<std::string> class_path = {(dir / "fabric-server-launch.jar").string(), library.string(),
                                               kuvet.string(), loader.string()};
  EXPECT_EQ(split(values["class.path"], ':'), class_path);
  EXPECT_EQ(values["launch.mainClass"], "fake.game.Server");
  EXPECT_EQ(values["jvm.arg"], "from zalveth-args");
  EXPECT_EQ(values["input.arg"], "kept");
  EXPECT_EQ(values["args"], "nogui");
  EXPECT_EQ(values["server"], "hello from the library with nogui");
}

TEST_F(ServerLauncherTest, QuiltLaunchJarTakesTheServerJarNamedInItsProperties) {
  write(LoaderType::Quilt);
  place("server.jar", dir / "vanilla" / "custom.jar");
  // The path is relative and no server.jar lies in dir itself, so the run can succeed only by
  // following this file.
  testing::write_file(dir / "quilt-server-launcher.properties", "serverJar=vanilla/custom.jar\n");
  for (int attempt = 0; attempt < 2; ++attempt) {  // the second run reuses the stripped copy
    ProcessResult result = run("quilt-server-launch.jar");
    ASSERT_EQ(result.status, 23) << result.out << result.err;
    auto values = report(result.out);
    EXPECT_EQ(values["fabric.gameJarPath"], "null");
    EXPECT_TRUE(values["loader.gameJarPath"].starts_with((dir / ".zalveth").string() + "/"));
    EXPECT_EQ(values["launch.mainClass"], "null");
    EXPECT_EQ(values["server"], "hello from the library with nogui");
  }
  // Two runs leave exactly one entry, so the second neither made another copy nor left a temporary
  // file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / ".zalveth"), fs::directory_iterator()), 1);
}

TEST_F(ServerLauncherTest, MissingServerJarEndsWithStatusOne) {
  write(LoaderType::Fabric);
  ProcessResult result = run("fabric-server-launch.jar");
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("the server jar " + (dir / "server.jar").string() + " does not exist"),
            std::string::npos)
      << result.err;
  // Empty standard output shows that the fake loader did not get to report.
  EXPECT_EQ(result.out, "");
}

}  // namespace
}  // namespace zalveth
