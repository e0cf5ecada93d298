/*
 * Checks the directory choices and the two lookups behind them. The fallback table passes its
 * directories in and leaves the process alone; the other two tests change HOME or the current
 * directory, which the whole process shares, and put the old value back before their final checks.
 */
#include "ui/locations.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "support/process.h"

namespace zalveth::ui {
namespace {

using Path = std::optional<std::filesystem::path>;

// Each row gives a home and a current directory with the three texts expected from them. The last
// row shows that a current directory that is not valid text gives "/" even though a usable home is
// present.
TEST(Locations, FallBackFromHomeToCurrentDirectoryToRoot) {
  struct Case {
    Path home;
    Path current;
    std::string dot_minecraft;
    std::string current_location;
    std::string server;
  };
  const Case cases[] = {
      {"/home/ada", "/tmp/w", "/home/ada/.minecraft", "/tmp/w", "/tmp/w/server"},
      {std::nullopt, "/tmp/w", "/tmp/w", "/tmp/w", "/tmp/w/server"},
      {"/home/ada", std::nullopt, "/home/ada/.minecraft", "/home/ada", "/home/ada/server"},
      {std::nullopt, std::nullopt, "/", "/", "/server"},
      {"/", "/", "/.minecraft", "/", "/server"},
      // A directory that is not valid text is replaced by "/", also once "server" is joined on.
      {"/home/\xff", "/tmp/\xfe", "/", "/", "/"},
      {"/home/ada", "/tmp/\xfe", "/home/ada/.minecraft", "/", "/"},
  };
  for (const Case& c : cases) {
    // Names the row in any failure message, since the three checks are the same lines for each
    // row.
    SCOPED_TRACE(c.home.value_or("<none>").native() + " | " + c.current.value_or("<none>").native());
    EXPECT_EQ(dot_minecraft_location(c.home, c.current), c.dot_minecraft);
    EXPECT_EQ(current_location(c.home, c.current), c.current_location);
    EXPECT_EQ(server_location(c.home, c.current), c.server);
  }
}

TEST(Locations, HomeComesFromTheEnvironmentFirst) {
  const char* saved = std::getenv("HOME");
  // Copied because the pointer from getenv may no longer hold the old value once setenv has run.
  std::string saved_home = saved ? saved : "";
  setenv("HOME", "/srv/somebody", 1);
  EXPECT_EQ(home_directory(), std::filesystem::path("/srv/somebody"));
  EXPECT_EQ(dot_minecraft_location(), "/srv/somebody/.minecraft");
  // Without HOME, the account's entry still names a home directory.
  unsetenv("HOME");
  // Kept in a variable so that HOME is restored before the assertions: a failing ASSERT leaves the
  // test at once and would skip the restoring.
  Path account_home = home_directory();
  // If HOME was unset at the start, it simply stays unset.
  if (saved) {
    setenv("HOME", saved_home.c_str(), 1);
  }
  ASSERT_TRUE(account_home.has_value());
  EXPECT_FALSE(account_home->empty());
}

TEST(Locations, RemovedCurrentDirectoryIsUnknown) {
  std::filesystem::path before = std::filesystem::current_path();
  testing::TempDir dir;
  std::filesystem::path gone = dir.path() / "gone";
  std::filesystem::create_directory(gone);
  // The process has to be inside the directory when it is removed; that leaves it with a current
  // directory that has no path.
  ASSERT_EQ(chdir(gone.c_str()), 0);
  std::filesystem::remove(gone);
  Path current = current_directory();
  // Goes back before checking the result, so that later tests do not start in a removed directory.
  ASSERT_EQ(chdir(before.c_str()), 0);
  EXPECT_EQ(current, std::nullopt);
}

}  // namespace
}  // namespace zalveth::ui
