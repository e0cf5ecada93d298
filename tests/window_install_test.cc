// The installation through the real window under Xvfb, against the mirror: each of the three
// modes from the version search to the installed files, a failing installation, and the offer
// to open the library page with a stand-in browser.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "net/services.h"
#include "support/mirror.h"
#include "support/process.h"
#include "support/window_layout.h"
#include "support/xvfb.h"
#include "support/zip_reading.h"

namespace zalveth::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char* const VERSION = "1.20.1";
// Typed into the search box: only 1.20.1 holds it, so the list shows that one row.
const char* const TYPED = "20.1";

class WindowInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    MirrorOptions options;
    options.latency_ms = 150;  // slow enough to see the progress view while it runs
    mirror = std::make_unique<Mirror>(options);
    fs::create_directories(home.path() / ".minecraft");
    write_file(home.path() / ".minecraft" / "launcher_profiles.json", R"({"profiles":{}})");
  }

  std::map<std::string, std::optional<std::string>> env() const {
    std::map<std::string, std::optional<std::string>> out = xvfb.env();
    for (const auto& [key, value] : mirror->env()) out[key] = value;
    out["HOME"] = home.path().string();
    out["ZALVETH_LOG_STYLE"] = "never";
    out["LC_ALL"] = "en_US.UTF-8";
    return out;
  }

  // The first window whose name holds `name`, waited for at most `limit`; none also when the
  // program has ended, since nothing more will come then.
  std::optional<std::string> find_window(const std::string& name, std::chrono::milliseconds limit = 30s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (window && window->wait(0ms)) return std::nullopt;
      std::vector<std::string> found = xvfb.windows(name);
      if (!found.empty()) return found.front();
      std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
  }

  void start_window(std::map<std::string, std::optional<std::string>> extra = {}) {
    std::map<std::string, std::optional<std::string>> all = env();
    for (auto& [key, value] : extra) all[key] = value;
    window =
        std::make_unique<Background>(std::vector<std::string>{installer_path().string()}, all, work.path());
    auto id = find_window("Zalveth Installer 0");
    ASSERT_TRUE(id.has_value()) << "no window appeared; log:\n" << log_text();
    window_id = *id;
    ProcessResult geometry = xvfb.tool({"xdotool", "getwindowgeometry", "--shell", window_id});
    auto value = [&](const std::string& key) {
      auto at = geometry.out.find(key + "=");
      return std::stoi(geometry.out.substr(at + key.size() + 1));
    };
    origin = {value("X"), value("Y")};
    // The first frames draw the form before the pointer reaches it.
    ASSERT_TRUE(window->wait_for_err("Filtered ")) << log_text();
    std::this_thread::sleep_for(300ms);
  }

  void click(Point p) {
    click_at(xvfb, window_id, p);
    std::this_thread::sleep_for(150ms);
  }

  void type(const std::string& text) {
    type_into(xvfb, window_id, text);
    std::this_thread::sleep_for(200ms);
  }

  // Chooses the version as a user does: types it into the search box and picks it from the list.
  void choose_version(const std::string& text) {
    click(SEARCH_BOX);
    type(text);
    click(FIRST_LIST_ROW);
  }

  // The window and the dialogs, which open at the screen's top left without a window manager.
  void screenshot(const std::string& name) {
    const fs::path whole = work.path() / "screen.png";
    ASSERT_TRUE(xvfb.screenshot("root", whole));
    const std::string area =
        std::to_string(origin.x + WINDOW_SIZE.x) + "x" + std::to_string(origin.y + WINDOW_SIZE.y) + "+0+0";
    ProcessResult cut = run_process(
        {"convert", whole.string(), "-crop", area, "+repage", (screenshot_dir() / (name + ".png")).string()});
    EXPECT_EQ(cut.status, 0) << cut.err;
  }

  // Answers the GTK dialog `id` with the button whose mnemonic is `key` ("n" for No, "y" for Yes).
  void answer(const std::string& id, const std::string& key) {
    xvfb.tool({"xdotool", "windowfocus", "--sync", id});
    xvfb.tool({"xdotool", "key", "alt+" + key});
    std::this_thread::sleep_for(300ms);
  }

  std::string log_text() const { return window ? window->err() : ""; }

  // Installs VERSION in the mode of `mode_button` as a user does, with screenshots of the running
  // and the finished view under `name`, and answers No to the success dialog.
  void install_and_answer_no(Point mode_button, const std::string& name) {
    ASSERT_NO_FATAL_FAILURE(start_window());
    click(mode_button);
    choose_version(TYPED);
    click(INSTALL_BUTTON);
    std::this_thread::sleep_for(400ms);
    screenshot("install-" + name + "-progress");
    auto dialog = find_window("Installation Successful", 120s);
    ASSERT_TRUE(dialog.has_value()) << log_text();
    screenshot("install-" + name + "-finished");
    answer(*dialog, "n");
  }

  void close_window() {
    ASSERT_TRUE(xvfb.close_window(window_id));
    EXPECT_EQ(window->wait(10s), std::optional<int>(0)) << log_text();
  }

  Xvfb xvfb;
  std::unique_ptr<Mirror> mirror;
  TempDir home;
  TempDir work;
  std::unique_ptr<Background> window;
  std::string window_id;
  Point origin{0, 0};
};

TEST_F(WindowInstall, ClientInstallsIntoTheGameFolder) {
  ASSERT_NO_FATAL_FAILURE(install_and_answer_no(CLIENT_BUTTON, "client"));
  EXPECT_FALSE(find_window("Installation Successful", 2s).has_value());
  screenshot("install-client-finished-no-dialog");

  const fs::path game = home.path() / ".minecraft";
  // The preselected loader version: the list's first, a beta in the mirror's world.
  const std::string loader_id = "fabric-loader-0.17.0-beta.1-" + std::string(VERSION);
  EXPECT_TRUE(fs::exists(game / "versions" / loader_id / (loader_id + ".json")));
  EXPECT_TRUE(fs::exists(game / "versions" / (std::string(VERSION) + "-gen2")));
  auto profiles = read_file(game / "launcher_profiles.json");
  ASSERT_TRUE(profiles.has_value());
  EXPECT_NE(profiles->find(loader_id), std::string::npos) << *profiles;
  close_window();
}

TEST_F(WindowInstall, MmcWritesTheInstanceZip) {
  ASSERT_NO_FATAL_FAILURE(install_and_answer_no(MMC_BUTTON, "mmc"));
  std::vector<fs::path> zips;
  for (const auto& entry : fs::directory_iterator(work.path())) {
    if (entry.path().extension() == ".zip") zips.push_back(entry.path());
  }
  ASSERT_EQ(zips.size(), 1u);
  EXPECT_NE(zips[0].filename().string().find(VERSION), std::string::npos);
  std::vector<std::string> names;
  for (const ZipEntry& entry : read_zip(zips[0])) names.push_back(entry.name);
  EXPECT_NE(std::find(names.begin(), names.end(), "mmc-pack.json"), names.end());
  close_window();
}

TEST_F(WindowInstall, ServerInstallsItsLaunchJar) {
  ASSERT_NO_FATAL_FAILURE(install_and_answer_no(SERVER_BUTTON, "server"));
  const fs::path server = work.path() / "server";
  EXPECT_TRUE(fs::exists(server / "fabric-server-launch.jar"));
  EXPECT_TRUE(fs::exists(server / "server.jar"));
  EXPECT_TRUE(fs::exists(server / "libraries"));
  close_window();
}

TEST_F(WindowInstall, AFailingInstallationShowsItsDialog) {
  fs::remove(home.path() / ".minecraft" / "launcher_profiles.json");
  ASSERT_NO_FATAL_FAILURE(start_window());
  choose_version(TYPED);
  click(INSTALL_BUTTON);
  auto dialog = find_window("Installation Failed", 120s);
  ASSERT_TRUE(dialog.has_value()) << log_text();
  screenshot("install-failed");
  EXPECT_TRUE(window->wait_for_err("Displaying dialog: Installation Failed: Failed to install: "))
      << log_text();
  close_window();
}

TEST_F(WindowInstall, YesOpensTheLibraryPageInTheBrowser) {
  const fs::path bin = work.path() / "bin";
  fs::create_directories(bin);
  const fs::path opened = work.path() / "opened.txt";
  write_file(bin / "xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > '" + opened.string() + "'\n");
  fs::permissions(bin / "xdg-open", fs::perms::owner_all, fs::perm_options::add);
  ASSERT_NO_FATAL_FAILURE(start_window({{"PATH", bin.string() + ":" + std::getenv("PATH")}}));
  choose_version(TYPED);
  click(INSTALL_BUTTON);
  auto dialog = find_window("Installation Successful", 120s);
  ASSERT_TRUE(dialog.has_value()) << log_text();
  answer(*dialog, "y");
  for (int i = 0; i < 100 && !fs::exists(opened); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(read_file(opened), std::optional<std::string>(net::TIVU_URL));
  EXPECT_FALSE(find_window("Failed to open modrinth", 1s).has_value());
  close_window();
}

}  // namespace
}  // namespace zalveth::testing
