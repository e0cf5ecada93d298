// The form of the real window under a virtual X display: typing and picking a version, switching
// modes and loader types by clicking, the folder chooser, and screenshots under build/screenshots.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/mirror.h"
#include "support/process.h"

extern char** environ;

namespace zalveth::testing {
namespace {

using namespace std::chrono_literals;

// The window's widgets, in window coordinates of the 630 x 490 window.
struct Point {
  int x;
  int y;
};
constexpr Point SERVER_BUTTON{552, 110};
constexpr Point MMC_BUTTON{385, 110};
constexpr Point CLIENT_BUTTON{140, 110};
constexpr Point SEARCH_BOX{135, 188};
constexpr Point FIRST_LIST_ROW{100, 234};
constexpr Point LOADER_TYPE_BOX{75, 266};
constexpr Point SECOND_LOADER_TYPE{75, 326};
constexpr Point LOCATION_BOX{150, 344};
constexpr Point PICK_BUTTON{505, 344};
constexpr Point INSTALL_BUTTON{315, 454};

// Starts a program in the background with `env` added to the environment; stopped when it goes.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
    std::vector<std::string> settings;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string entry(*e);
      if (!env.contains(entry.substr(0, entry.find('=')))) settings.push_back(entry);
    }
    for (const auto& [name, value] : env) settings.push_back(name + "=" + value);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& s : settings) envp.push_back(s.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Child() { stop(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// An X server of our own, so the test needs no display and disturbs none.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    int fds[2];
    if (pipe(fds) != 0) return;
    const std::string fd = std::to_string(fds[1]);
    std::vector<std::string> argv{"Xvfb", "-displayfd",   fd,          "-screen",
                                  "0",    "1280x1024x24", "-nolisten", "tcp"};
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
      pid_ = -1;
      close(fds[0]);
      return;
    }
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) name_ = ":" + number;
  }
  ~VirtualDisplay() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  const std::string& name() const { return name_; }

  // Runs an X tool on this display.
  ProcessResult run(std::vector<std::string> argv) const {
    ProcessOptions options;
    options.env["DISPLAY"] = name_;
    return run_process(argv, options);
  }

  // The first window whose title matches `title` exactly, waiting up to `timeout`.
  std::optional<std::string> find_window(const std::string& title,
                                         std::chrono::milliseconds timeout = 20s) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      ProcessResult found = run({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"});
      if (found.status == 0 && !found.out.empty()) return found.out.substr(0, found.out.find('\n'));
      std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
  }

  bool gone(const std::string& window, std::chrono::milliseconds timeout = 10s) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (run({"xdotool", "getwindowname", window}).status != 0) return true;
      if (run({"xdotool", "search", "--onlyvisible", "--name", ".*"}).out.find(window) == std::string::npos)
        return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

class WindowForm : public ::testing::Test {
 protected:
  void SetUp() override {
    if (display.name().empty()) GTEST_SKIP() << "Xvfb could not start";
    std::filesystem::create_directories(screenshots);
    std::map<std::string, std::string> env{{"DISPLAY", display.name()},
                                           {"HOME", home.path().string()},
                                           {"GSETTINGS_BACKEND", "memory"},
                                           {"LANG", language()},
                                           {"LC_ALL", ""},
                                           {"ZALVETH_LOG", "off"}};
    for (const auto& [name, value] : mirror.env()) env[name] = value.value_or("");
    std::filesystem::create_directories(home.path() / ".minecraft");
    write_file(home.path() / ".minecraft" / "launcher_profiles.json", R"({"profiles":{}})");
    installer = std::make_unique<Child>(std::vector<std::string>{installer_path().string()}, env);
    std::optional<std::string> found = display.find_window("Zalveth Installer 0.3.2");
    ASSERT_TRUE(found) << "the window did not appear";
    window = *found;
    settle();
  }

  virtual std::string language() const { return "en_US.UTF-8"; }

  // Lets the window draw the frames that follow an event.
  static void settle() { std::this_thread::sleep_for(400ms); }

  void click(Point at) {
    display.run({"xdotool", "mousemove", "--window", window, std::to_string(at.x), std::to_string(at.y)});
    display.run({"xdotool", "click", "1"});
    settle();
  }

  void type(const std::string& text) {
    display.run({"xdotool", "windowfocus", "--sync", window});
    display.run({"xdotool", "type", "--delay", "30", text});
    settle();
  }

  // Keeps a picture of the window under build/screenshots; `whole` takes the screen's top left,
  // where the dialogs appear over the window (there is no window manager).
  void screenshot(const std::string& name, bool whole = false) {
    const std::filesystem::path file = screenshots / (name + ".png");
    ProcessResult shot =
        whole ? display.run({"import", "-window", "root", "-crop", "900x700+0+0", file.string()})
              : display.run({"import", "-window", window, file.string()});
    EXPECT_EQ(shot.status, 0) << shot.err;
  }

  VirtualDisplay display;
  Mirror mirror;
  TempDir home;
  std::unique_ptr<Child> installer;
  std::string window;
  const std::filesystem::path screenshots = std::filesystem::path(ZALVETH_BINARY_DIR) / "screenshots";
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
  std::optional<std::string> done = display.find_window("Installation Successful", 60s);
  ASSERT_TRUE(done) << "no success dialog: the version was not picked from the list";
  EXPECT_TRUE(std::filesystem::exists(home.path() / ".minecraft" / "versions"));
}

TEST_F(WindowForm, FolderChooserClosedWithEscapeGivesThePageBack) {
  click(PICK_BUTTON);
  std::optional<std::string> chooser = display.find_window("Select Folder");
  ASSERT_TRUE(chooser) << "the folder chooser did not appear";
  screenshot("form-picker-open", true);
  display.run({"xdotool", "windowfocus", "--sync", *chooser});
  display.run({"xdotool", "key", "Escape"});
  EXPECT_TRUE(display.gone(*chooser));
  settle();
  screenshot("form-after-picker");

  // The page takes input again: the pick button opens a second chooser.
  click(PICK_BUTTON);
  chooser = display.find_window("Select Folder");
  ASSERT_TRUE(chooser) << "the page stayed disabled";
  display.run({"xdotool", "windowfocus", "--sync", *chooser});
  display.run({"xdotool", "key", "Escape"});
  EXPECT_TRUE(display.gone(*chooser));
  settle();

  // The client directory is the old one: an installation lands in it.
  click(SEARCH_BOX);
  type("20.1");
  click(FIRST_LIST_ROW);
  click(INSTALL_BUTTON);
  ASSERT_TRUE(display.find_window("Installation Successful", 60s));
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
  EXPECT_TRUE(installer->running());
}

}  // namespace
}  // namespace zalveth::testing
