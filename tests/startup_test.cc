// The built program's start-up: front-end choice, worker-count setting, log filter.
#include <gtest/gtest.h>

#include "support/mirror.h"
#include "support/process.h"

namespace zalveth::testing {
namespace {

// The tests search for this inside the output, since the log puts more text before the level. It
// holds the version number, so the two have to change together.
constexpr const char* START_LINE = "INFO  zalveth_installer] Zalveth Installer v0.3.2\n";

ProcessResult run_installer(std::vector<std::string> args, ProcessOptions options = {}) {
  args.insert(args.begin(), installer_path().string());
  // The window road needs no display to fail; keep the tests from reaching a real one.
  options.env.emplace("DISPLAY", std::nullopt);
  // emplace keeps an entry that is already there, so a test's own setting wins; nullopt leaves the
  // variable out of the child's environment.
  options.env.emplace("WAYLAND_DISPLAY", std::nullopt);
  options.env.emplace("ZALVETH_LOG", std::nullopt);
  return run_process(args, options);
}

// The service settings of a mirror, for runs that take the window road.
ProcessOptions against(const Mirror& mirror) {
  ProcessOptions options;
  options.env = mirror.env();
  return options;
}

TEST(Startup, NoArgumentFallsBackToTheUsageAfterTheStartLine) {
  Mirror mirror;
  ProcessResult r = run_installer({}, against(mirror));
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  auto start = r.err.find(START_LINE);
  ASSERT_NE(start, std::string::npos) << r.err;
  // The log line opens standard error: its bracket is the very first character, and the usage is
  // then searched for only from the start line on.
  EXPECT_EQ(r.err.find('['), 0u);
  EXPECT_NE(r.err.find("Usage", start), std::string::npos) << r.err;
}

TEST(Startup, BadWorkerCountStopsBeforeLogging) {
  struct Case {
    std::string value;
    std::string message_part;
  };
  // An empty value is not taken as unset but refused like any other text that is no number.
  const Case cases[] = {
      {"0", "cannot be set to 0"},
      {"four", "must be a whole number"},
      {"\xff\xfe", "must be valid text"},
      {"", "must be a whole number"},
  };
  for (const Case& c : cases) {
    ProcessOptions options;
    options.env["ZALVETH_WORKER_THREADS"] = c.value;
    // A plain --version request still ends with status 1, which shows that the setting is checked
    // before the arguments are acted on.
    ProcessResult r = run_installer({"--version"}, options);
    EXPECT_EQ(r.status, 1) << c.value;
    EXPECT_NE(r.err.find("ZALVETH_WORKER_THREADS"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.message_part), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Zalveth Installer v"), std::string::npos) << r.err;
  }
  ProcessOptions four;
  four.env["ZALVETH_WORKER_THREADS"] = "four";
  // The message has to quote the refused value, not just name the variable.
  EXPECT_NE(run_installer({"x"}, four).err.find("\"four\""), std::string::npos);
}

TEST(Startup, OneWorkerIsEnough) {
  Mirror mirror;
  ProcessOptions options = against(mirror);
  options.env["ZALVETH_WORKER_THREADS"] = "1";
  ProcessResult r = run_installer({}, options);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find(START_LINE), std::string::npos) << r.err;
}

TEST(Startup, LogFilterDecidesTheStartLine) {
  struct Case {
    std::optional<std::string> filter;
    bool shown;
  };
  // The start line is logged at info under zalveth_installer, so a filter must let that level
  // through for that name. "other=info" and "zalveth_installer::ui=info" name different targets
  // and give no level for the rest, which hides the line.
  const Case cases[] = {
      {std::nullopt, true},
      {"warn", false},
      {"zalveth_installer=debug", true},
      {"zalveth_installer=warn", false},
      {"other=info", false},
      {"zalveth_installer::ui=info", false},
  };
  for (const Case& c : cases) {
    ProcessOptions options;
    ProcessResult r = [&] {
      std::vector<std::string> args = {installer_path().string(), ""};
      options.env["DISPLAY"] = std::nullopt;
      options.env["ZALVETH_LOG"] = c.filter;
      return run_process(args, options);
    }();
    EXPECT_EQ(r.err.find(START_LINE) != std::string::npos, c.shown) << c.filter.value_or("<absent>") << r.err;
  }
}

TEST(Startup, NonTextArgumentChoosesTheCommandLine) {
  ProcessResult r = run_installer({"\xff"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find(START_LINE), std::string::npos);
  // The byte \xff is not valid UTF-8, yet it counts as an argument, so the window road is not
  // tried and no message mentions it.
  EXPECT_EQ(r.err.find("window"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace zalveth::testing
