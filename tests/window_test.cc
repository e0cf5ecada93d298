// The built program's window road, on an X server of the test's own (Xvfb) and against the local
// mirror: the window itself, the start-up error dialog, and the roads without a display or module.
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "support/mirror.h"
#include "support/process.h"
#include "support/xvfb.h"

namespace zalveth::testing {
namespace {

using std::chrono::seconds;

// The anchors and escaped dots make this match the whole title only, so the error dialog's title
// does not count as the main window.
constexpr const char* WINDOW_TITLE = "^Zalveth Installer 0\\.3\\.2$";

// The settings of a window run: the display, the services, the first-frame record, and the
// operating system's locale exactly as given (none: English).
std::map<std::string, std::optional<std::string>> window_env(const Xvfb& xvfb, const std::string& services,
                                                             std::optional<std::string> locale) {
  std::map<std::string, std::optional<std::string>> env = xvfb.env();
  // One address stands for all three services, so a single mirror serves a run and a single dead
  // address takes it offline.
  for (const char* service : {"ZALVETH_META_URL", "ZALVETH_MAVEN_URL", "ZALVETH_MANIFEST_URL"})
    env[service] = services;
  env["ZALVETH_LOG"] = "zalveth_installer=debug";
  // The tests search the log for exact text such as " ERROR ", which colour codes could break up.
  env["ZALVETH_LOG_STYLE"] = "never";
  // LC_ALL outranks LC_MESSAGES, which outranks LANG. Clearing the other two keeps the host's own
  // language from leaking in when no locale is given.
  env["LC_ALL"] = locale;
  env["LC_MESSAGES"] = std::nullopt;
  env["LANG"] = std::nullopt;
  return env;
}

// Counts matches that do not overlap, resuming after each one: "aa" is found twice in "aaaa". The
// part must not be empty, or the search would never advance.
std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// The cases share one mirror, but each starts its own X server and program, so the count of
// exactly one window cannot include a window from the case before. A failed ASSERT leaves the
// whole test, skipping any later case.
TEST(WindowUnderXvfb, OpensAsDesignedInEachLanguageAndEndsWithZeroWhenClosed) {
  struct Case {
    std::optional<std::string> locale;
    std::string screenshot;
    std::string adopted;  // the locale record, empty when none is expected
  };
  const Case cases[] = {
      {std::nullopt, "window-en.png", ""},
      {"ja_JP.UTF-8", "window-ja.png", "Trying to adjust language to user locale: ja-JP"},
  };
  Mirror mirror;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.screenshot);
    Xvfb xvfb;
    // Declared after the server, so it is destroyed first, also when an ASSERT returns early.
    Background window({installer_path().string()}, window_env(xvfb, mirror.base_url(), c.locale));
    std::vector<std::string> ids = xvfb.wait_for_windows(WINDOW_TITLE);
    ASSERT_EQ(ids.size(), 1u) << window.err();
    const std::string& id = ids[0];
    // A window can exist before anything is drawn in it, so the screenshot below depends on this
    // wait.
    ASSERT_TRUE(window.wait_for_err("First frame drawn")) << window.err();

    ProcessResult props = xvfb.tool({"xprop", "-id", id, "_NET_WM_NAME", "WM_NAME", "WM_NORMAL_HINTS"});
    EXPECT_NE(props.out.find("_NET_WM_NAME(UTF8_STRING) = \"Zalveth Installer 0.3.2\""), std::string::npos)
        << props.out;
    // The _NET_WM_NAME line cannot satisfy this search by accident, because its type reads
    // UTF8_STRING.
    EXPECT_NE(props.out.find("WM_NAME(STRING) = \"Zalveth Installer 0.3.2\""), std::string::npos)
        << props.out;
    // Not resizable: the smallest and the largest size are the window's size.
    EXPECT_NE(props.out.find("program specified minimum size: 630 by 490"), std::string::npos) << props.out;
    EXPECT_NE(props.out.find("program specified maximum size: 630 by 490"), std::string::npos) << props.out;
    // The hints only tell the window manager which sizes are allowed; this reads the size the
    // window really has. The newline in each pattern keeps 630 from matching a longer number.
    ProcessResult geometry = xvfb.tool({"xwininfo", "-id", id});
    EXPECT_NE(geometry.out.find("Width: 630\n"), std::string::npos) << geometry.out;
    EXPECT_NE(geometry.out.find("Height: 490\n"), std::string::npos) << geometry.out;
    // The icon's width and height, the first two values of the property.
    ProcessResult icon =
        xvfb.tool({"xprop", "-id", id, "-f", "_NET_WM_ICON", "32c", "=$0 $1\\n", "_NET_WM_ICON"});
    // Comparing the whole output also checks the property's type. The doubled backslash above
    // leaves xprop a \n to expand, hence the newline at the end.
    EXPECT_EQ(icon.out, "_NET_WM_ICON(CARDINAL)=512 512\n");
    if (!c.adopted.empty()) {
      EXPECT_NE(window.err().find(c.adopted), std::string::npos) << window.err();
    }

    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the frame reaches the screen
    EXPECT_TRUE(xvfb.screenshot(id, screenshot_dir() / c.screenshot));

    ASSERT_TRUE(xvfb.close_window(id));
    EXPECT_EQ(window.wait(seconds(20)), 0) << window.err();
    // Checked after the exit, so errors logged while closing count too.
    EXPECT_EQ(window.err().find(" ERROR "), std::string::npos) << window.err();
  }
}

// No mirror runs here, and all services point at a loopback address. The dialog must hold the
// program open until it is closed, and the exit status is still 0.
TEST(WindowUnderXvfb, OfflineStartShowsTheErrorDialogAndNoWindow) {
  Xvfb xvfb;
  Background window({installer_path().string()}, window_env(xvfb, "http://127.0.0.1:9", std::nullopt));
  std::vector<std::string> dialogs = xvfb.wait_for_windows("^Zalveth Installer Error$");
  ASSERT_EQ(dialogs.size(), 1u) << window.err();
  EXPECT_TRUE(xvfb.windows(WINDOW_TITLE).empty());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // GTK draws the dialog
  EXPECT_TRUE(xvfb.screenshot("root", screenshot_dir() / "offline-dialog.png"));
  // A zero timeout only asks whether the program has ended; no result means that it is still
  // running.
  EXPECT_FALSE(window.wait(std::chrono::milliseconds(0))) << "ended before its dialog was closed";

  ASSERT_TRUE(xvfb.close_window(dialogs[0]));
  EXPECT_EQ(window.wait(seconds(20)), 0) << window.err();
  const std::string err = window.err();
  EXPECT_EQ(count_of(err, " ERROR "), 1u) << err;
  // The newline closing the pattern pins the end of the message, so added text would fail the
  // test.
  EXPECT_NE(
      err.find("ERROR zalveth_installer::ui::gui] Could not find any available Minecraft versions. Make sure "
               "you are connected to the internet!\n"),
      std::string::npos)
      << err;
  // The shell was never started: no window, no context.
  EXPECT_EQ(err.find("OpenGL context created"), std::string::npos) << err;
}

TEST(WindowRoad, WithoutADisplayTheErrorIsLoggedOnceAndTheUsageFollows) {
  Mirror mirror;
  ProcessOptions options;
  // This assignment replaces the whole map, so it has to come before the single settings below.
  options.env = mirror.env();
  options.env["DISPLAY"] = std::nullopt;
  options.env["WAYLAND_DISPLAY"] = std::nullopt;
  options.env["ZALVETH_LOG"] = std::nullopt;
  options.env["ZALVETH_LOG_STYLE"] = "never";
  ProcessResult r = run_process({installer_path().string()}, options);
  EXPECT_EQ(r.status, 2);
  // The usage text belongs on the error stream here, so standard output stays empty.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(count_of(r.err, " ERROR "), 1u) << r.err;
  EXPECT_NE(r.err.find("ERROR zalveth_installer::ui::gui] No X11 or Wayland display is available"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("Usage: zalveth-installer [OPTIONS] <SUBCOMMAND>"), std::string::npos) << r.err;
}

// The executable is copied alone into an empty directory, which shows that the module is looked
// for beside the executable.
TEST(WindowRoad, AMissingModuleIsAWindowErrorNamingItsPath) {
  TempDir dir;
  const std::filesystem::path copy = dir.path() / "zalveth-installer";
  std::filesystem::copy_file(installer_path(), copy);
  ProcessOptions options;
  options.env["ZALVETH_LOG"] = std::nullopt;
  options.env["ZALVETH_LOG_STYLE"] = "never";
  ProcessResult r = run_process({copy.string()}, options);
  EXPECT_EQ(r.status, 2);
  // The path occurs twice in the expected line: once in the program's own words and once at the
  // start of the loader's message.
  const std::string module = (dir.path() / "zalveth-window.so").string();
  EXPECT_NE(r.err.find("ERROR zalveth_installer::ui::gui] Cannot load the window module " + module + ": " +
                       module + ": cannot open shared object file: No such file or directory\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("Usage: zalveth-installer"), std::string::npos) << r.err;
}

// The command line must not pay for the window's libraries at start-up.
TEST(WindowRoad, TheExecutableLinksNoWindowLibrary) {
  ProcessResult ldd = run_process({"ldd", installer_path().string()});
  // Without this, a failed ldd with no output would pass the search below.
  ASSERT_EQ(ldd.status, 0);
  // Names match by their beginning and in any case, so libgtk-3.so.0 is caught by "gtk". A library
  // loaded only at run time does not appear in ldd's list.
  const std::regex window_library(
      "lib(SDL|gtk|gdk|GL|X11|fontconfig|freetype|imgui|stb|glib|gio|cairo|pango)", std::regex::icase);
  EXPECT_FALSE(std::regex_search(ldd.out, window_library)) << ldd.out;
}

}  // namespace
}  // namespace zalveth::testing
