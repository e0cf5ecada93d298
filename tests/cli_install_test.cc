// Installations through the built program against the local mirror: completion and error
// lines, and when the progress bar is drawn.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/mirror.h"
#include "support/process.h"

namespace zalveth::testing {
namespace {

namespace fs = std::filesystem;

// A plain install has to print exactly this text, so a changed word or line break fails the tests
// that compare it whole. Adjacent literals join with no break of their own: the third printed line
// runs on to "mods folder."
constexpr const char* COMPLETION =
    "Installation complete!\n"
    "Zalveth has been successfully installed.\n"
    "Most mods require that you also download the Zalveth Standard Libraries mod and place it in your mods "
    "folder.\n"
    "You can find it at https://modrinth.com/mod/tivu\n";
// Carries no newline: the cause follows on the same line, and a test that compares the whole line
// adds both.
constexpr const char* ERROR_LINE = "Error while running Zalveth Installer CLI: ";

// Wraps the text in single quotes, where a shell takes each character literally. A quote inside
// ends the string, adds an escaped quote and opens the string again, so it's becomes 'it'\''s'. An
// empty text gives '', which still counts as an argument.
std::string shell_quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// GoogleTest builds a new fixture for each test, so no test sees another's mirror or files. Runs
// within one test share both, and several tests build on that by installing twice into the same
// directory.
class Install : public ::testing::Test {
 protected:
  // The directory has to be there first: a client installation into a missing one is refused, as
  // the test with the `missing` path shows.
  void SetUp() override {
    game_ = work_.path() / "game";
    fs::create_directories(game_);
  }

  // Starts from the mirror's variables, silences the log so that standard error holds nothing but
  // the installer's own output, and sets up a terminal that permits the bar. An empty optional
  // stands for a variable that is to be absent.
  ProcessOptions options(std::map<std::string, std::optional<std::string>> extra = {}) const {
    ProcessOptions o;
    o.env = mirror_.env();
    o.env["ZALVETH_LOG"] = "off";
    o.env["NO_COLOR"] = std::nullopt;
    o.env["TERM"] = "xterm";
    // Applied last, so a test's value replaces the default: {"TERM", "dumb"} wins over xterm.
    for (auto& [k, v] : extra) o.env[k] = v;
    return o;
  }

  ProcessResult run(std::vector<std::string> args,
                    std::map<std::string, std::optional<std::string>> extra = {}) {
    args.insert(args.begin(), installer_path().string());
    return run_process(args, options(std::move(extra)));
  }

  // Runs under a pseudo-terminal, so standard error is a terminal; its output comes back in `out`
  // together with standard output.
  ProcessResult run_in_terminal(std::vector<std::string> args,
                                std::map<std::string, std::optional<std::string>> extra = {}) {
    // `script` takes the command as one string and hands it to a shell, so each word is quoted on
    // its own; otherwise a space in a path would split it.
    std::string command = shell_quote(installer_path().string());
    for (auto& a : args) command += " " + shell_quote(a);
    // With -e `script` ends with the installer's status instead of its own, which keeps `status`
    // meaningful; -q drops its start and end notes, and the typescript goes to /dev/null.
    return run_process({"script", "-qfec", command, "/dev/null"}, options(std::move(extra)));
  }

  Mirror mirror_;
  TempDir work_;
  fs::path game_;
};

TEST_F(Install, ClientWritesTheCompletionLinesAndNoProgressWithoutATerminal) {
  ProcessResult r = run({"client", "-m", "1.12.2", "--dir", game_.string(), "--generate-profile", "false"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, COMPLETION);
  // The log is off, so an empty standard error means that no bar was drawn.
  EXPECT_EQ(r.err, "");
  // Without --gen this version is installed as generation 2, whereas 1.2.5 in the next test comes
  // out as Gen1: the default depends on the game version. The loader directory below shows that a
  // beta is taken when no loader version is given.
  EXPECT_TRUE(fs::exists(game_ / "versions/1.12.2-gen2/1.12.2-gen2.json"));
  EXPECT_TRUE(fs::exists(game_ / "versions/fabric-loader-0.17.0-beta.1-1.12.2/kuvet.jar"));
}

// A pack is named after generation, loader and game version, and the directory form has the same
// kind of name without ".zip". The two runs differ in all three parts, so they can share `game_`.
TEST_F(Install, InstancePackAsZipAndAsDirectory) {
  ProcessResult zip = run({"--prism", "-m", "1.2.5", "--dir", game_.string()});
  EXPECT_EQ(zip.status, 0);
  EXPECT_EQ(zip.out, COMPLETION);
  EXPECT_TRUE(fs::is_regular_file(game_ / "Zalveth Gen1 Fabric 1.2.5.zip"));

  ProcessResult dir = run({"mmc", "-m", "1.12.2", "--dir", game_.string(), "--generate-zip", "false",
                           "--loader-type", "quilt", "--gen", "2"});
  EXPECT_EQ(dir.status, 0);
  EXPECT_EQ(dir.out, COMPLETION);
  EXPECT_TRUE(fs::is_regular_file(game_ / "Zalveth Gen2 Quilt 1.12.2" / "mmc-pack.json"));
}

TEST_F(Install, ServerAndServerRun) {
  // Not created here: unlike the client, the server installation makes its own directory.
  fs::path server = work_.path() / "server";
  ProcessResult plain = run({"--server", "-m", "1.8.9", "--dir", server.string(), "--loader-type", "quilt"});
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(plain.out, COMPLETION);
  EXPECT_TRUE(fs::is_regular_file(server / "quilt-server-launch.jar"));

  // A stand-in for java that records how it was started.
  fs::path java = work_.path() / "java";
  fs::path record = work_.path() / "java-args";
  // The first redirection starts the record anew with the working directory, and the loop appends
  // one argument per line. The brackets make an empty argument visible as [].
  write_file(java, "#!/bin/sh\npwd > '" + record.string() +
                       "'\nfor a in \"$@\"; do echo \"[$a]\"; done >> '" + record.string() + "'\n");
  // The script is started as a program, which needs the execute permission.
  fs::permissions(java, fs::perms::owner_all);
  // The two spaces in the --args value are deliberate. It is split at each single space, so an
  // empty argument comes between the two options and shows up as [] in the record.
  std::vector<std::string> args = {"server", "-m",     "1.12.2",      "--dir",  server.string(),
                                   "run",    "--java", java.string(), "--args", "-Xmx2G  -Xms1G"};
  // The directory still holds the Quilt server for 1.8.9 from above. That does not count as
  // installed for 1.12.2, so this run installs and prints the completion lines before java starts.
  ProcessResult first = run(args);
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(first.out, COMPLETION);
  // Built after the first run because fs::canonical fails on a path that does not exist. The order
  // is the working directory, the --args pieces, -jar with the full path of the launch jar, then
  // nogui.
  std::string expected = fs::canonical(server).string() + "\n[-Xmx2G]\n[]\n[-Xms1G]\n[-jar]\n[" +
                         (fs::canonical(server) / "fabric-server-launch.jar").string() + "]\n[nogui]\n";
  EXPECT_EQ(read_file(record), expected);

  // Installed for this version already: nothing is installed and no completion lines follow.
  fs::remove(record);
  // With the record removed, reading it below proves that java was started again and not that the
  // first run's file was left over.
  ProcessResult again = run(args);
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.out, "");
  EXPECT_EQ(read_file(record), expected);
}

TEST_F(Install, ProgressIsDrawnOnlyOnAUsableTerminal) {
  std::vector<std::string> args = {"client", "-m", "1.8.9", "--dir", game_.string(), "--generate-profile",
                                   "false"};
  ProcessResult drawn = run_in_terminal(args);
  EXPECT_EQ(drawn.status, 0);
  EXPECT_NE(drawn.out.find("Fetching launch jsons..."), std::string::npos) << drawn.out;
  // One step in the middle of the bar is enough to show that it was drawn with a percentage.
  EXPECT_NE(drawn.out.find("] [20%] "), std::string::npos) << drawn.out;
  EXPECT_NE(drawn.out.find("Installation complete!"), std::string::npos);

  // Standard error is a terminal in these runs too, so the environment alone has to keep the bar
  // away: a dumb terminal, no TERM at all, or NO_COLOR set.
  for (auto extra : std::vector<std::map<std::string, std::optional<std::string>>>{
           {{"TERM", "dumb"}}, {{"TERM", std::nullopt}}, {{"NO_COLOR", "1"}}}) {
    ProcessResult plain = run_in_terminal(args, extra);
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.out.find("Fetching"), std::string::npos) << plain.out;
    EXPECT_EQ(plain.out.find("%]"), std::string::npos) << plain.out;
    EXPECT_NE(plain.out.find("Installation complete!"), std::string::npos);
  }
}

TEST_F(Install, ResolutionErrorsAreOneLine) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The messages repeat the argument as it was typed. 1.2.5 exists for the client alone and a0.2.8
  // for the server alone, so each is asked of the other side. For generation 8 the mirror's loader
  // list is empty, which gives a different message from a named version that is not in the list.
  const Case cases[] = {
      {{"client", "-m", "1.2.4"}, "Could not find Minecraft version 1.2.4 among supported versions!"},
      {{"client", "-m", "23w13a_or_b"},
       "Could not find Minecraft version 23w13a_or_b among supported versions!"},
      {{"server", "-m", "1.2.5"}, "Cannot install 1.2.5 for the server! This version is client-only!"},
      {{"mmc", "-m", "a0.2.8"}, "Cannot install a0.2.8 for the client! This version is server-only!"},
      {{"client", "-m", "1.12.2", "--gen", "8"}, "Failed to find loader version in list"},
      {{"client", "-m", "1.12.2", "--loader-version", "Latest"}, "Could not find loader version: Latest"},
      {{"client", "-m", "1.12.2", "--loader-version", "0.0.1"}, "Could not find loader version: 0.0.1"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--dir", game_.string()});
    ProcessResult r = run(args);
    // A command that parsed but failed still ends with status 0; the error line is what tells the
    // failure.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string(ERROR_LINE) + c.message + "\n");
  }
}

TEST_F(Install, AFailingInstallerShowsItsEarlierMessagesThenOnlyTheErrorLine) {
  fs::path missing = work_.path() / "missing";
  ProcessResult r = run_in_terminal({"client", "-m", "1.12.2", "--dir", missing.string()});
  EXPECT_EQ(r.status, 0);
  std::string error = std::string(ERROR_LINE) + "The directory " + missing.string() + " does not exist.";
  auto at = r.out.find(error);
  // The searches below start from `at`, so they would mean nothing if the error line had not been
  // found; hence ASSERT.
  ASSERT_NE(at, std::string::npos) << r.out;
  // The bar was cleared before the error line, and nothing but the error line followed.
  EXPECT_NE(r.out.rfind("\x1b[2K", at), std::string::npos);
  EXPECT_EQ(r.out.find("Installation complete!"), std::string::npos);
  EXPECT_EQ(r.out.find("%]", at), std::string::npos);
}

// The zip library is loaded at the first archive; a broken one found first on the library path
// leaves every road without archives working and fails the others (downloaded jars are checked
// as archives too) with the loader's reason, before anything on disk is replaced.
TEST_F(Install, WithoutTheZipLibraryOnlyTheArchivesFail) {
  TempDir libraries;
  fs::path fake = libraries.path() / "libzip.so.4";
  // The file has the name the loader looks for, and LD_LIBRARY_PATH puts its directory ahead of
  // the system's, so the loader stops at this text file.
  write_file(fake, "not a shared library\n");
  const std::map<std::string, std::optional<std::string>> broken = {
      {"LD_LIBRARY_PATH", libraries.path().string()}};
  // Ends after the path because the rest is the loader's own wording.
  const std::string reason =
      "cannot read or write zip archives: cannot load libzip.so.4: " + fake.string() + ": ";

  ProcessResult version = run({"--version"}, broken);
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "Zalveth Installer 0.3.2\n");
  ProcessResult directory =
      run({"mmc", "-m", "1.12.2", "--dir", game_.string(), "--generate-zip", "false"}, broken);
  EXPECT_EQ(directory.out, COMPLETION);

  // These are the names the default loader and generation give for 1.12.2, so a run that got as
  // far as writing its result would overwrite the planted files.
  fs::path old_zip = game_ / "Zalveth Gen2 Fabric 1.12.2.zip";
  fs::path server = work_.path() / "server";
  fs::create_directories(server);
  fs::path old_jar = server / "fabric-server-launch.jar";
  write_file(old_zip, "an older pack");
  write_file(old_jar, "an older launch jar");
  for (std::vector<std::string> args :
       {std::vector<std::string>{"mmc", "-m", "1.12.2", "--dir", game_.string()},
        {"server", "-m", "1.12.2", "--dir", server.string()},
        {"client", "-m", "1.12.2", "--dir", game_.string(), "--generate-profile", "false"}}) {
    ProcessResult r = run(args, broken);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.starts_with(ERROR_LINE)) << r.out;
    EXPECT_NE(r.out.find(reason), std::string::npos) << r.out;
    // The first newline is also the last character, so the output is a single line. For an empty
    // output both sides would be npos and agree; the starts_with check above rules that out.
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
  }
  EXPECT_EQ(read_file(old_zip), "an older pack");
  EXPECT_EQ(read_file(old_jar), "an older launch jar");
}

}  // namespace
}  // namespace zalveth::testing
