// The listings of the built program against the local mirror, byte for byte.
#include <gtest/gtest.h>

#include "support/mirror.h"
#include "support/process.h"

namespace zalveth::testing {
namespace {

constexpr const char* ERROR_LINE = "Error while running Zalveth Installer CLI: ";

// The mirror is new for each test, so its record of requests holds only what the test's own runs
// asked for.
class Listing : public ::testing::Test {
 protected:
  ProcessResult run(std::vector<std::string> args, const std::map<std::string, std::string>& env = {}) {
    args.insert(args.begin(), installer_path().string());
    ProcessOptions options;
    options.env = mirror_.env();
    options.env["ZALVETH_LOG"] = "off";
    // Assigned after the defaults, so a test can replace them. The values are plain strings, so a
    // variable can be set here but not removed.
    for (const auto& [name, value] : env) options.env[name] = value;
    return run_process(args, options);
  }
  Mirror mirror_;
};

TEST_F(Listing, GameVersionsByType) {
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  // A snapshot such as 24w14a needs -s, and the versions from b1.7.3 on need --show-historical.
  // 25w02a appears only when both flags are given. Generation 0 leaves three of the plain
  // versions.
  const Case cases[] = {
      {{"game-versions"}, "1.21.4 1.20.1 1.12.2 1.8.9 1.2.5 "},
      {{"game-versions", "-s"}, "1.21.4 24w14a 1.20.1 1.12.2 1.8.9 1.2.5 "},
      {{"--list-game-versions", "--show-historical"},
       "1.21.4 1.20.1 1.12.2 1.8.9 1.2.5 b1.7.3 a1.2.6 a0.2.8 c1.10.1 "},
      {{"minecraft-versions", "-s", "--show-historical"},
       "25w02a 1.21.4 24w14a 1.20.1 1.12.2 1.8.9 1.2.5 b1.7.3 a1.2.6 a0.2.8 c1.10.1 "},
      {{"game-versions", "--gen", "0"}, "1.12.2 1.8.9 1.2.5 "},
  };
  for (const Case& c : cases) {
    ProcessResult r = run(c.args);
    EXPECT_EQ(r.status, 0);
    // Each version is followed by a space, the last one too, so the line ends in a space before
    // its newline.
    EXPECT_EQ(r.out, "Available Minecraft versions:\n\n" + c.line + "\n") << c.args.back();
  }
}

TEST_F(Listing, GenerationReachesBothFetches) {
  // ASSERT, because the request list says nothing about a run that failed.
  ASSERT_EQ(run({"game-versions", "--gen", "2"}).status, 0);
  // Compares the order and the number of requests as well: the manifest first, then the
  // intermediary list, both with gen2 in the path and nothing else fetched.
  EXPECT_EQ(mirror_.request_paths(), (std::vector<std::string>{"/mc-versions/gen2/version_manifest.json",
                                                               "/v3/versions/gen2/intermediary"}));
}

TEST_F(Listing, LoaderVersions) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // Hiding betas affects the list but not the "Latest" line, which names 0.17.0-beta.1 either way.
  // An empty list, as for generation 8, is a success with a placeholder and an empty line.
  const Case cases[] = {
      {{"loader-versions"},
       "Latest Fabric Loader version: 0.17.0-beta.1\nAvailable Fabric Loader versions:\n"
       "0.16.10 0.16.9 0.16.0 0.15.11 \n"},
      {{"--list-loader-versions", "--show-betas"},
       "Latest Fabric Loader version: 0.17.0-beta.1\nAvailable Fabric Loader versions:\n"
       "0.17.0-beta.1 0.16.10 0.16.9 0.16.0 0.16.0-beta.3 0.15.11 \n"},
      {{"loader-versions", "--loader-type", "Quilt", "--gen", "1"},
       "Latest Quilt Loader version: 0.27.1\nAvailable Quilt Loader versions:\n0.27.1 0.27.0 0.26.4 0.26.0 "
       "\n"},
      {{"loader-versions", "--gen", "8"},
       "Latest Fabric Loader version: <not available>\nAvailable Fabric Loader versions:\n\n"},
  };
  for (const Case& c : cases) {
    ProcessResult r = run(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
  }
}

TEST_F(Listing, Generations) {
  ProcessResult r = run({"--intermediary-generations"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Latest Generation: 2\nStable Generation: 1\n");
}

TEST_F(Listing, AFailureWritesOnlyTheErrorLine) {
  // Replies for these generations cannot be decoded, unlike the empty but valid list of generation
  // 8. The check stops at the URL, which changes with the mirror.
  for (std::vector<std::string> args :
       {std::vector<std::string>{"game-versions", "--gen", "9"}, {"loader-versions", "--gen", "7"}}) {
    ProcessResult r = run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.starts_with(std::string(ERROR_LINE) + "HttpError { kind: Decode, url: ")) << r.out;
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
  }
}

// The HTTP library is loaded at the first request; a broken one found first on the library path
// fails every request with the loader's reason instead of ending the process.
TEST_F(Listing, AnHttpLibraryThatDoesNotLoadFailsTheRequests) {
  TempDir libraries;
  std::filesystem::path fake = libraries.path() / "libcurl.so.4";
  write_file(fake, "not a shared library\n");
  for (std::vector<std::string> args : {std::vector<std::string>{"game-versions"}, {"loader-versions"}}) {
    ProcessResult r = run(args, {{"LD_LIBRARY_PATH", libraries.path().string()}});
    EXPECT_EQ(r.status, 0);
    // The kind is Builder and not Timeout or Body: the request fails while it is being set up.
    EXPECT_TRUE(r.out.starts_with(std::string(ERROR_LINE) + "HttpError { kind: Builder, url: ")) << r.out;
    EXPECT_NE(r.out.find("source: \"cannot load libcurl.so.4: " + fake.string() + ": "), std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
  }
  // Neither run got as far as the mirror, so the failure comes before any connection.
  EXPECT_TRUE(mirror_.requests().empty());
}

}  // namespace
}  // namespace zalveth::testing
