// The form of the real window under a virtual X display: typing and picking a version, switching
// modes and loader types by clicking, the folder chooser, and screenshots under build/screenshots.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/mirror.h"
#include "support/process.h"
#include "support/window_layout.h"
#include "support/xvfb.h"

namespace zalveth::testing {
namespace {

using namespace std::chrono_literals;

// Waits until `window` is gone or hidden.
bool gone(const Xvfb& x, const std::string& window, std::chrono::milliseconds timeout = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (x.tool({"xdotool", "getwindowname", window}).status != 0) return true;
    std::vector<std::string> shown = x.windows(".*");
    if (std::ranges::find(shown, window) == shown.end()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

class WindowForm : public ::testing::Test {
 protected:
  void SetUp() override {
    std::map<std::string, std::optional<std::string>> env = display.env();
    env["HOME"] = home.path().string();
    env["GSETTINGS_BACKEND"] = "memory";
    env["LANG"] = language();
    env["LC_ALL"] = std::nullopt;
    env["LC_MESSAGES"] = std::nullopt;
    env["ZALVETH_LOG"] = "off";
    for (const auto& [name, value] : mirror.env()) env[name] = value;
    std::filesystem::create_directories(home.path() / ".minecraft");
    write_file(home.path() / ".minecraft" / "launcher_profiles.json", R"({"profiles":{}})");
    installer = std::make_unique<Background>(std::vector<std::string>{installer_path().string()}, env);
    std::vector<std::string> found = display.wait_for_windows("^Zalveth Installer 0\\.3\\.2$");
    ASSERT_FALSE(found.empty()) << "the window did not appear: " << installer->err();
    window = found.front();
    settle();
  }

  virtual std::string language() const { return "en_US.UTF-8"; }

  // Lets the window draw the frames that follow an event.
  static void settle() { std::this_thread::sleep_for(400ms); }

  void click(Point at) {
    click_at(display, window, at);
    settle();
  }

  void type(const std::string& text) {
    type_into(display, window, text);
    settle();
  }

  // Keeps a picture of the window under build/screenshots; `whole` takes the screen's top left,
  // where the dialogs appear over the window (there is no window manager).
  void screenshot(const std::string& name, bool whole = false) {
    const std::filesystem::path file = screenshot_dir() / (name + ".png");
    if (!whole) {
      EXPECT_TRUE(display.screenshot(window, file)) << file;
      return;
    }
    ProcessResult shot = display.tool({"import", "-window", "root", "-crop", "900x700+0+0", file.string()});
    EXPECT_EQ(shot.status, 0) << shot.err;
  }

  // A dialog of the window, found by its title.
  std::optional<std::string> dialog(const std::string& title, std::chrono::milliseconds timeout = 20s) {
    std::vector<std::string> found = display.wait_for_windows("^" + title + "$", timeout);
    if (found.empty()) return std::nullopt;
    return found.front();
  }

  void escape(const std::string& target) {
    display.tool({"xdotool", "windowfocus", "--sync", target});
    display.tool({"xdotool", "key", "Escape"});
  }

  Xvfb display;
  Mirror mirror;
  TempDir home;
  std::unique_ptr<Background> installer;
  std::string window;
};

TEST_F(WindowForm, TypePickSwitchAndInstall) {
  screenshot("form-client");
  click(SEARCH_BOX);
  type("20.1");
  screenshot("form-version-list");
  click(FIRST_LIST_ROW);

  click(MMC_BUTTON);
  screenshot("form-mmc");
  click(SERVER_BUTTON);
  click(LOADER_TYPE_BOX);
  click(SECOND_LOADER_TYPE);
  screenshot("form-server-quilt");

  // Only the picked id installs: the typed "20.1" names no game version. The installation's
  // end shows its dialog, which proves the pick and the switches reached the installer.
  click(CLIENT_BUTTON);
  click(INSTALL_BUTTON);
  std::optional<std::string> done = dialog("Installation Successful", 60s);
  ASSERT_TRUE(done) << "no success dialog: the version was not picked from the list";
  EXPECT_TRUE(std::filesystem::exists(home.path() / ".minecraft" / "versions"));
}

TEST_F(WindowForm, FolderChooserClosedWithEscapeGivesThePageBack) {
  click(PICK_BUTTON);
  std::optional<std::string> chooser = dialog("Select Folder");
  ASSERT_TRUE(chooser) << "the folder chooser did not appear";
  screenshot("form-picker-open", true);
  escape(*chooser);
  EXPECT_TRUE(gone(display, *chooser));
  settle();
  screenshot("form-after-picker");

  // The page takes input again: the pick button opens a second chooser.
  click(PICK_BUTTON);
  chooser = dialog("Select Folder");
  ASSERT_TRUE(chooser) << "the page stayed disabled";
  escape(*chooser);
  EXPECT_TRUE(gone(display, *chooser));
  settle();

  // The client directory is the old one: an installation lands in it.
  click(SEARCH_BOX);
  type("20.1");
  click(FIRST_LIST_ROW);
  click(INSTALL_BUTTON);
  ASSERT_TRUE(dialog("Installation Successful", 60s));
  EXPECT_TRUE(std::filesystem::exists(home.path() / ".minecraft" / "versions"));
}

class WindowFormJapanese : public WindowForm {
 protected:
  std::string language() const override { return "ja_JP.UTF-8"; }
};

// Pictures only: the Japanese texts are longer and drawn with a borrowed font.
TEST_F(WindowFormJapanese, Screenshots) {
  screenshot("form-client-ja");
  click(MMC_BUTTON);
  screenshot("form-mmc-ja");
  click(SEARCH_BOX);
  screenshot("form-version-list-ja");
  EXPECT_FALSE(installer->wait(0ms).has_value()) << "the window ended";
}

}  // namespace
}  // namespace zalveth::testing
