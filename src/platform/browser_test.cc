/*
 * Checks the browser launch against a shell script instead of a real browser. A test writes its
 * script with install() before opening an address, then looks at the file at record() or at the
 * returned error.
 */
#include "platform/browser.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "support/process.h"

namespace zalveth::platform {
namespace {

// Puts a stand-in xdg-open first on PATH for the test's life.
class StandInBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    old_path_ = std::getenv("PATH");
    // The directory is the whole PATH, so no real xdg-open can be found, and scripts must keep to
    // what the shell has built in.
    setenv("PATH", dir_.path().c_str(), 1);
  }
  void TearDown() override { setenv("PATH", old_path_.c_str(), 1); }

  void install(const std::string& script) {
    std::filesystem::path tool = dir_.path() / "xdg-open";
    testing::write_file(tool, "#!/bin/sh\n" + script);
    ::chmod(tool.c_str(), 0755);
  }
  std::filesystem::path record() const { return dir_.path() / "opened"; }

  testing::TempDir dir_;
  std::string old_path_;
};

TEST_F(StandInBrowser, HandsTheAddressToXdgOpen) {
  // No newline is printed, so the file equals the argument byte for byte; the space shows that the
  // address arrives as one argument.
  install("printf '%s' \"$1\" > '" + record().string() + "'\n");
  EXPECT_TRUE(open_in_browser("https://example.org/a b?c=d"));
  EXPECT_EQ(testing::read_file(record()), "https://example.org/a b?c=d");
}

TEST_F(StandInBrowser, AFailingOrMissingXdgOpenIsAFailure) {
  install("echo 'no browser' >&2\nexit 3\n");
  Result<void> failed = open_in_browser("https://example.org/");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "Cannot open https://example.org/ with xdg-open: exit status 3");

  std::filesystem::remove(dir_.path() / "xdg-open");
  Result<void> missing = open_in_browser("https://example.org/");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message().find("No such file or directory"), std::string::npos)
      << missing.error().message();
}

}  // namespace
}  // namespace zalveth::platform
