// The built program's command table: what it accepts, what it refuses, and on which stream.
#include <gtest/gtest.h>

#include "support/mirror.h"
#include "support/process.h"

namespace zalveth::testing {
namespace {

// For an accepted command this line is the expected outcome here, because no service answers.
constexpr const char* ERROR_LINE = "Error while running Zalveth Installer CLI: ";

// Runs the installer with the given arguments, the program name left out. The defaults are added
// with emplace, which keeps an entry that is already there, so a test that passes a mirror's
// variables still talks to that mirror.
ProcessResult run_cli(std::vector<std::string> args, ProcessOptions options = {}) {
  args.insert(args.begin(), installer_path().string());
  // Only the parser's own output on standard error; and no command may reach a real service.
  options.env.emplace("ZALVETH_LOG", "off");
  for (const char* service : {"ZALVETH_META_URL", "ZALVETH_MAVEN_URL", "ZALVETH_MANIFEST_URL"}) {
    // A loopback port where no service is expected: a command that gets as far as a request fails
    // at once and leaves the network alone.
    options.env.emplace(service, "http://127.0.0.1:9");
  }
  return run_process(args, options);
}

// Brackets keep the arguments apart and make an empty one visible: "client" and "" give
// [client][].
std::string describe(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& arg : args) text += "[" + arg + "]";
  return text;
}

// The edges matter most: 4294967295 is the largest 32-bit unsigned value, 010 may have a leading
// zero, the loader type ignores case, and a value may be attached as in -m1.8.9. A directory may
// hold bytes that are not UTF-8, while the same kind of bytes after -m are refused in the next
// test.
TEST(CommandLine, AcceptsEveryCallFormAndStrictValue) {
  // Accepted commands run; whatever they then print, the parser has nothing to say.
  const std::vector<std::vector<std::string>> accepted = {
      {"client", "-m", "1.8.9"},
      {"--client", "-m", "1.8.9", "-p", "false", "-d", "/tmp/x"},
      {"client", "-m", "1.8.9", "--generate-profile=true"},
      {"client", "-m1.8.9", "--loader-type", "Fabric"},
      {"client", "-m", "1.8.9", "--loader-type=QUILT", "--loader-version", "0.16.1"},
      {"client", "-m", "1.8.9", "--gen", "4294967295"},
      {"client", "-m", "1.8.9", "--gen", "0"},
      {"client", "-m", "1.8.9", "--gen", "010"},
      {"client", "-m", "1.8.9", "--generation", "2"},
      {"client", "-m", "1.8.9", "-d", "/tmp/\xff\xfe"},
      {"mmc", "-m", "1.8.9"},
      {"prism", "-m", "1.8.9", "-z", "false", "-c", "true"},
      {"--mmc", "-m", "1.8.9"},
      {"--prism", "-m", "1.8.9"},
      {"server", "-m", "1.12.2", "--download-minecraft"},
      {"--server", "-m", "1.12.2", "run", "--java", "/usr/bin/java"},
      {"server", "-m", "1.12.2", "run", "--args", "-Xmx2G  -Xms1G"},
      {"game-versions"},
      {"minecraft-versions", "-s"},
      {"--list-game-versions", "--show-historical", "--gen", "2"},
      {"--list-minecraft-versions", "-s", "--show-historical"},
      {"loader-versions", "-b", "--loader-type", "quilt"},
      {"--list-loader-versions", "--generation", "1"},
      {"intermediary-generations"},
      {"--intermediary-generations"},
  };
  for (const auto& args : accepted) {
    ProcessResult r = run_cli(args);
    EXPECT_EQ(r.status, 0) << describe(args) << r.err;
    EXPECT_EQ(r.err, "") << describe(args);
    // rfind with position 0 can match only at the start, so this is a starts-with test. The error
    // line shows that the command got past the parser and failed while running.
    EXPECT_EQ(r.out.rfind(ERROR_LINE, 0), 0u) << describe(args) << r.out;
  }
}

TEST(CommandLine, UsageErrorsGoToStandardErrorWithStatus2) {
  struct Case {
    std::vector<std::string> args;
    std::string named;  // part of the message
  };
  // Counterparts of the accepted calls: 4294967296 is one above the largest generation, and a
  // boolean must be exactly true or false, so "False", "no" and "1" fail. Options belong to their
  // own level: -m after `run` is refused although `server` takes it. \xc0\xaf is an overlong form
  // and so not valid UTF-8. Plain switches refuse a value, even "true".
  const Case cases[] = {
      {{"client", "--version"}, "--version"},
      {{"client"}, "--minecraft-version is required"},
      {{"client", "-m", "1.8.9", "-p"}, "--generate-profile"},
      {{"client", "-m", "1.8.9", "-p", "False"}, "--generate-profile"},
      {{"client", "-m", "1.8.9", "-p", "no"}, "--generate-profile"},
      {{"mmc", "-m", "1.8.9", "-z", "1"}, "--generate-zip"},
      {{"client", "-m", "1.8.9", "--loader-type", "forge"}, "--loader-type"},
      {{"client", "-m", "1.8.9", "--gen", "4294967296"}, "--gen"},
      {{"client", "-m", "1.8.9", "--gen", "-1"}, "--gen"},
      {{"client", "-m", "1.8.9", "--gen=-1"}, "--gen"},
      {{"client", "-m", "1.8.9", "--gen", "x"}, "--gen"},
      {{"client", "-m", "1.8.9", "--gen", "+5"}, "--gen"},
      {{"client", "-m", "1.8.9", "--gen", "0x10"}, "--gen"},
      {{"client", "-m", "1.8.9", "--gen", ""}, "--gen"},
      {{"server", "run", "-m", "1.12.2"}, "-m 1.12.2"},
      {{"client", "-m", "\xff"}, "UTF-8"},
      {{"server", "-m", "1.12.2", "run", "--args", "-Xmx\xc0\xaf"}, "UTF-8"},
      {{"game-versions", "--show-snapshots=false"}, "show-snapshots"},
      {{"loader-versions", "--show-betas=true"}, "--show-betas takes no value"},
      {{"server", "-m", "1.12.2", "--download-minecraft=true"}, "--download-minecraft takes no value"},
      {{"loader-versions", "-m", "1.8.9"}, "-m"},
      {{"intermediary-generations", "--gen", "1"}, "--gen"},
      {{"frobnicate"}, "frobnicate"},
      {{"client", "mmc"}, "mmc"},
      {{"help", "nothing"}, "nothing"},
      {{""}, "not expected"},
  };
  for (const Case& c : cases) {
    ProcessResult r = run_cli(c.args);
    EXPECT_EQ(r.status, 2) << describe(c.args);
    // Nothing on standard output, so a script that reads it never takes a usage error for a
    // result.
    EXPECT_EQ(r.out, "") << describe(c.args);
    EXPECT_NE(r.err.find(c.named), std::string::npos) << describe(c.args) << r.err;
    EXPECT_NE(r.err.find("Usage: zalveth-installer"), std::string::npos) << describe(c.args) << r.err;
  }
}

TEST(CommandLine, VersionAndHelpGoToStandardOutputWithStatus0) {
  for (const char* flag : {"--version", "-V"}) {
    ProcessResult r = run_cli({flag});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Zalveth Installer 0.3.2\n");
    EXPECT_EQ(r.err, "");
  }
  struct Case {
    std::vector<std::string> args;
    std::string usage;
  };
  // An alias is shown under the main name, so --prism gives the usage of mmc. Help can be asked
  // for by flag, by the word before the command or by the word after it, and it wins over missing
  // options: `client` alone is an error, `client -h` is not.
  const Case cases[] = {
      {{"-h"}, "Usage: zalveth-installer [OPTIONS] <SUBCOMMAND>"},
      {{"help"}, "Usage: zalveth-installer [OPTIONS] <SUBCOMMAND>"},
      {{"client", "-h"}, "Usage: zalveth-installer client [OPTIONS]"},
      {{"client", "--help"}, "Usage: zalveth-installer client [OPTIONS]"},
      {{"--prism", "-h"}, "Usage: zalveth-installer mmc [OPTIONS]"},
      {{"help", "mmc"}, "Usage: zalveth-installer mmc [OPTIONS]"},
      {{"server", "help"}, "Usage: zalveth-installer server [OPTIONS] [SUBCOMMAND]"},
      {{"server", "run", "--help"}, "Usage: zalveth-installer server run [OPTIONS]"},
      {{"server", "help", "run"}, "Usage: zalveth-installer server run [OPTIONS]"},
      {{"help", "server", "run"}, "Usage: zalveth-installer server run [OPTIONS]"},
  };
  for (const Case& c : cases) {
    ProcessResult r = run_cli(c.args);
    EXPECT_EQ(r.status, 0) << describe(c.args) << r.err;
    EXPECT_EQ(r.err, "") << describe(c.args);
    EXPECT_NE(r.out.find(c.usage), std::string::npos) << describe(c.args) << r.out;
  }
}

TEST(CommandLine, NothingAfterTheProgramNameShowsTheRootHelpOnStandardError) {
  // Nothing after the program name is the window road; the help comes when the window cannot
  // open, here for want of a display.
  Mirror mirror;
  ProcessOptions options;
  options.env = mirror.env();
  // Both variables have to go, since either display system would be enough to open a window.
  options.env["DISPLAY"] = std::nullopt;
  options.env["WAYLAND_DISPLAY"] = std::nullopt;
  ProcessResult r = run_cli({}, options);
  // Status 2 and standard error, as for a usage error, although the text is the full help.
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("Usage: zalveth-installer [OPTIONS] <SUBCOMMAND>"), std::string::npos) << r.err;
  // A command name from the list shows that the whole help was printed and not just its usage
  // line.
  EXPECT_NE(r.err.find("intermediary-generations"), std::string::npos) << r.err;
}

TEST(CommandLine, UsageNamesTheProgramByTheFileItWasStartedAs) {
  TempDir dir;
  std::filesystem::path link = dir.path() / "my-installer";
  // The link has another name than its target, so the test can tell the name used at the start
  // from the resolved file.
  std::filesystem::create_symlink(installer_path(), link);
  ProcessOptions options;
  options.env["ZALVETH_LOG"] = "off";
  // Calls run_process directly because run_cli would put the installer's real path first.
  ProcessResult r = run_process({link.string(), "client", "-h"}, options);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Usage: my-installer client [OPTIONS]"), std::string::npos) << r.out;
}

TEST(CommandLine, HelpListsTheVisibleCallFormsOnly) {
  ProcessResult root = run_cli({"--help"});
  ASSERT_EQ(root.status, 0);
  for (const char* listed : {"client, --client", "mmc, prism, --mmc, --prism", "server, --server",
                             "game-versions, --list-game-versions", "loader-versions, --list-loader-versions",
                             "intermediary-generations, --intermediary-generations", "-V, --version"}) {
    EXPECT_NE(root.out.find(listed), std::string::npos) << listed << "\n" << root.out;
  }
  // The minecraft-versions forms are accepted as commands but stay out of the help; this search
  // also covers --list-minecraft-versions, which contains the text.
  EXPECT_EQ(root.out.find("minecraft-versions"), std::string::npos) << root.out;
  // Listed in table order.
  EXPECT_LT(root.out.find("client,"), root.out.find("mmc,"));
  // The comma ties each search to the row of the list. A missing right-hand name would give npos
  // and pass as larger, so these comparisons rely on the loop above having found every row.
  EXPECT_LT(root.out.find("mmc,"), root.out.find("server,"));
  EXPECT_LT(root.out.find("server,"), root.out.find("game-versions,"));
  EXPECT_LT(root.out.find("game-versions,"), root.out.find("loader-versions,"));
  EXPECT_LT(root.out.find("loader-versions,"), root.out.find("intermediary-generations,"));

  ProcessResult client = run_cli({"client", "--help"});
  EXPECT_NE(client.out.find("--gen <GENERATION>"), std::string::npos) << client.out;
  // --generation works but is not shown. The search is for the lower-case spelling with its two
  // dashes, so the placeholder <GENERATION> does not match, nor do --minecraft-version and
  // --loader-version match the search for --version below.
  EXPECT_EQ(client.out.find("--generation"), std::string::npos) << client.out;
  EXPECT_EQ(client.out.find("--version"), std::string::npos) << client.out;
}

TEST(CommandLine, ShortHelpShowsTheShortTextAndLongHelpTheLongOne) {
  const std::string short_text =
      "List supported game versions. Arguments: [--show-snapshots, --show-historical]";
  ProcessResult brief = run_cli({"game-versions", "-h"});
  // The newline in the search text makes this the complete first line, and position 0 makes it the
  // start of the output.
  EXPECT_EQ(brief.out.rfind(short_text + "\n", 0), 0u) << brief.out;
  ProcessResult full = run_cli({"game-versions", "--help"});
  // The long text ends its first line where the short one goes on with "Arguments:", so the two
  // forms cannot be mistaken for each other.
  EXPECT_EQ(full.out.rfind("List supported game versions.\n", 0), 0u) << full.out;
  EXPECT_EQ(full.out.find("Arguments:"), std::string::npos) << full.out;
  // The parent's list keeps the short text.
  EXPECT_NE(run_cli({"--help"}).out.find(short_text), std::string::npos);
}

TEST(CommandLine, DirectoryDefaultsFollowHomeAndCurrentDirectory) {
  TempDir home;
  TempDir work;
  ProcessOptions options;
  options.env["HOME"] = home.path().string();
  // Home and working directory are different, so each default shows which of them it came from:
  // the client uses .minecraft under home, mmc the working directory itself, and server a "server"
  // directory inside it.
  options.cwd = work.path();
  ProcessResult client = run_cli({"client", "-h"}, options);
  EXPECT_NE(client.out.find("[default: " + (home.path() / ".minecraft").string() + "]"), std::string::npos)
      << client.out;
  ProcessResult mmc = run_cli({"mmc", "-h"}, options);
  EXPECT_NE(mmc.out.find("[default: " + work.path().string() + "]"), std::string::npos) << mmc.out;
  ProcessResult server = run_cli({"server", "-h"}, options);
  EXPECT_NE(server.out.find("[default: " + (work.path() / "server").string() + "]"), std::string::npos)
      << server.out;

  // With the current directory gone, the home directory stands in.
  std::filesystem::create_directory(work.path() / "gone");
  // The shell enters the directory, deletes it and then becomes the installer through exec, so the
  // installer starts with a working directory that no longer exists. The && stops at a failed
  // step, and exec makes the status the installer's own.
  std::string script = "cd \"$1\" && rmdir \"$1\" && exec \"$2\" server -h";
  ProcessOptions in_removed;
  in_removed.env["HOME"] = home.path().string();
  in_removed.env["ZALVETH_LOG"] = "off";
  // The "sh" after the script fills $0, so that the directory is $1 and the installer $2.
  ProcessResult removed =
      run_process({"/bin/sh", "-c", script, "sh", (work.path() / "gone").string(), installer_path().string()},
                  in_removed);
  EXPECT_EQ(removed.status, 0) << removed.err;
  // The path is home's "server", where the call with a usable working directory gave the one below
  // `work`.
  EXPECT_NE(removed.out.find("[default: " + (home.path() / "server").string() + "]"), std::string::npos)
      << removed.out;
}

}  // namespace
}  // namespace zalveth::testing
