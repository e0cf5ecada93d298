/*
 * Runs copy_to_clipboard against scripts standing in for xclip and wl-copy, so no display is
 * needed. fake_tool writes a script that leaves its evidence in files beside itself, ScopedEnv
 * sets the display variables and PATH for one case, and the tests then compare those files or
 * expect an error. Scripts must exist before the copy, and the environment is restored before
 * their directories go.
 */
#include "platform/clipboard.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "support/process.h"

namespace zalveth::platform {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;

// Sets environment variables for one test and puts the old values back afterwards.
class ScopedEnv {
 public:
  explicit ScopedEnv(const std::map<std::string, std::optional<std::string>>& values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name.c_str());
      // nullopt marks a variable that was not set, so the destructor unsets it rather than leaving
      // it empty.
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// A stand-in for a clipboard tool: records its arguments, where its standard output goes and the
// text it was given, then ends with `status`.
void fake_tool(const fs::path& dir, const std::string& name, int status) {
  const fs::path record = dir / "record";
  // Inside the command substitution $$ is still the script's own process id, where /proc/self
  // would show the substitution's pipe as standard output. Each redirection covers one command
  // alone, so the script's own descriptors stay as they were handed over.
  testing::write_file(dir / name,
                      "#!/bin/sh\n"
                      "echo \"$(basename \"$0\") $*\" > '" +
                          record.string() +
                          ".args'\n"
                          "streams=$(readlink /proc/$$/fd/1 /proc/$$/fd/2)\n"
                          "echo \"$streams\" > '" +
                          record.string() +
                          ".streams'\n"
                          "cat > '" +
                          record.string() +
                          ".text'\n"
                          "exit " +
                          std::to_string(status) + "\n");
  fs::permissions(dir / name, fs::perms::owner_all);
}

TEST(Clipboard, HandsTheTextToTheToolOfTheDisplay) {
  struct Case {
    std::optional<std::string> wayland;
    std::optional<std::string> x11;
    std::string args;
  };
  const std::string text = "/home/somebody/Zalveth Gen2 Fabric 1.12.2.zip";
  // wl-copy gets no arguments, so its recorded line ends in the space that separates name and
  // arguments. With both displays set, Wayland wins.
  for (const Case& c : {Case{std::nullopt, ":0", "xclip -selection clipboard -i"},
                        Case{"wayland-0", std::nullopt, "wl-copy "}, Case{"wayland-0", ":0", "wl-copy "}}) {
    SCOPED_TRACE(c.args);
    TempDir tools;
    fake_tool(tools.path(), "xclip", 0);
    fake_tool(tools.path(), "wl-copy", 0);
    // The scripts come first on PATH; the system directories supply the basename, readlink and cat
    // they call.
    ScopedEnv env({{"WAYLAND_DISPLAY", c.wayland},
                   {"DISPLAY", c.x11},
                   {"PATH", tools.path().string() + ":/usr/bin:/bin"}});
    auto copied = copy_to_clipboard(text);
    ASSERT_TRUE(copied) << copied.error().message();
    const fs::path record = tools.path() / "record";
    EXPECT_EQ(read_file(record.string() + ".args"), c.args + "\n");
    EXPECT_EQ(read_file(record.string() + ".text"), text);
    // The tool leaves a process behind that serves the clipboard; it must not hold our streams.
    EXPECT_EQ(read_file(record.string() + ".streams"), "/dev/null\n/dev/null\n");
  }
}

TEST(Clipboard, NoDisplayNoToolOrAFailingToolIsAFailure) {
  TempDir working;
  fake_tool(working.path(), "xclip", 0);
  fake_tool(working.path(), "wl-copy", 0);
  TempDir failing;
  fake_tool(failing.path(), "xclip", 1);
  TempDir empty;
  struct Case {
    const char* what;
    std::optional<std::string> display;
    std::string path;
  };
  const std::string tools = working.path().string() + ":/usr/bin:/bin";
  // In the first two cases working tools are on PATH, so the failure comes from the display check;
  // an empty DISPLAY counts as unset. The "no tool" case leaves out /usr/bin and /bin, where a
  // real xclip could be found.
  for (const Case& c : {Case{"no display", std::nullopt, tools}, Case{"empty display", "", tools},
                        Case{"no tool", ":0", empty.path().string()},
                        Case{"tool fails", ":0", failing.path().string() + ":/usr/bin:/bin"}}) {
    SCOPED_TRACE(c.what);
    ScopedEnv env({{"WAYLAND_DISPLAY", std::nullopt}, {"DISPLAY", c.display}, {"PATH", c.path}});
    EXPECT_FALSE(copy_to_clipboard("text"));
  }
}

}  // namespace
}  // namespace zalveth::platform
