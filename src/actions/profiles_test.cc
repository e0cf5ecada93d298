/*
 * Runs update_profiles on files in temporary directories, then checks the text, key order, mode,
 * owner and the names left in the directory. The local update() fixes the game version and the
 * generation, so the key of the resulting entry is known in advance. Permission checks mean
 * nothing to root, so under root that test runs the update in a forked child that has given up its
 * rights. The timestamp and icon functions are tested at the end without any profile file.
 */
#include "actions/profiles.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <thread>

#include "assets.h"
#include "support/process.h"

namespace zalveth::actions::client {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using net::meta::LoaderType;
using nlohmann::ordered_json;
using ::testing::ElementsAre;
using zalveth::testing::read_file;
using zalveth::testing::TempDir;
using zalveth::testing::write_file;

// These two names repeat constants private to the implementation and must change together with
// them.
constexpr const char* STORE = "launcher_profiles_microsoft_store.json";
constexpr const char* PLAIN = "launcher_profiles.json";
// What profile_name gives for the values update() passes by default. It is spelt out, so a change
// to the name format makes these tests fail.
constexpr const char* FABRIC_1_12_2 = "Zalveth Gen1 Fabric 1.12.2";

net::manifest::MinecraftVersion game_version(std::string id) {
  // Only `id` is filled in, as update_profiles reads nothing else of the version.
  net::manifest::MinecraftVersion version;
  version.id = std::move(id);
  return version;
}

Result<void> update(const fs::path& dir, std::string_view loader_id, LoaderType type = LoaderType::Fabric) {
  return update_profiles(dir, loader_id, game_version("1.12.2"), type, 1);
}

// A set, because directory iteration has no defined order. Comparing it before and after an update
// reveals a temporary file left behind.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

std::vector<std::string> keys_of(const ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

TEST(UpdateProfiles, PrefersTheStoreEditionsFileAndNeedsOneOfTheTwo) {
  const std::string untouched = R"({"profiles":{}, "untouched":true})";
  struct Case {
    bool store, plain;
    const char* written;  // nullptr: the update fails and nothing is written
  };
  // With both files present the store edition's is written; the plain one is used only when the
  // other is absent.
  for (const Case& c : {Case{true, true, STORE}, Case{false, true, PLAIN}, Case{false, false, nullptr}}) {
    SCOPED_TRACE(c.written ? c.written : "neither");
    TempDir dir;
    if (c.store) write_file(dir.path() / STORE, untouched);
    if (c.plain) write_file(dir.path() / PLAIN, untouched);
    std::set<std::string> before = names_in(dir.path());

    auto result = update(dir.path(), "fabric-loader-0.16.10-1.12.2");

    // No temporary file stays behind.
    EXPECT_EQ(names_in(dir.path()), before);
    if (!c.written) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().message(), "Could not find a launcher_profiles json!");
      // Nothing was written in this case, so there is no file to look into.
      continue;
    }
    ASSERT_TRUE(result) << result.error().message();
    for (const char* name : {STORE, PLAIN}) {
      if (!fs::exists(dir.path() / name)) continue;
      auto text = read_file(dir.path() / name);
      // Comparing through string_view compares the characters; two plain char pointers would be
      // compared by address.
      if (name == std::string_view(c.written)) {
        EXPECT_TRUE(ordered_json::parse(*text)["profiles"].contains(FABRIC_1_12_2));
      } else {
        // The space after the comma in `untouched` would be lost if this file were parsed and
        // written again, so even a rewrite without changes would show.
        EXPECT_EQ(text, untouched);
      }
    }
  }
}

TEST(UpdateProfiles, AppendsANewEntryWithItsSixKeysInOrder) {
  TempDir dir;
  write_file(dir.path() / PLAIN, R"({"profiles":{"theirs":{"name":"x"}},"settings":{}})");
  ASSERT_TRUE(update(dir.path(), "fabric-loader-0.16.10-1.12.2"));

  ordered_json document = ordered_json::parse(*read_file(dir.path() / PLAIN));
  EXPECT_THAT(keys_of(document), ElementsAre("profiles", "settings"));
  // A new key goes to the end of "profiles", after the entries already there.
  EXPECT_THAT(keys_of(document["profiles"]), ElementsAre("theirs", FABRIC_1_12_2));
  const ordered_json& entry = document["profiles"][FABRIC_1_12_2];
  EXPECT_THAT(keys_of(entry), ElementsAre("name", "type", "created", "lastUsed", "icon", "lastVersionId"));
  EXPECT_EQ(entry["name"], FABRIC_1_12_2);
  EXPECT_EQ(entry["type"], "custom");
  // The fraction is optional, because a time that falls on a whole second is written without one.
  const std::regex stamp(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.(\d{3}|\d{6}|\d{9}))?Z)");
  EXPECT_TRUE(std::regex_match(entry["created"].get<std::string>(), stamp)) << entry["created"];
  EXPECT_TRUE(std::regex_match(entry["lastUsed"].get<std::string>(), stamp)) << entry["lastUsed"];
  EXPECT_EQ(entry["icon"], get_icon_string());
  EXPECT_EQ(entry["lastVersionId"], "fabric-loader-0.16.10-1.12.2");
}

TEST(UpdateProfiles, ReinstallChangesOnlyLastVersionIdAndAnotherLoaderAddsAnEntry) {
  TempDir dir;
  // An entry as the launcher keeps it: its own keys, "lastVersionId" in the middle.
  write_file(dir.path() / STORE,
             std::string(R"({"profiles":{")") + FABRIC_1_12_2 +
                 R"(":{"name":"mine","lastVersionId":"old","lastUsed":"2020-01-01T00:00:00Z",)"
                 R"("javaArgs":"-Xmx4G"}}})");
  ASSERT_TRUE(update(dir.path(), "fabric-loader-0.16.10-1.12.2"));
  // Comparing the full text shows that "lastVersionId" is changed where it stood and that the
  // launcher's own name, time and Java arguments survive.
  EXPECT_EQ(*read_file(dir.path() / STORE),
            std::string(R"({"profiles":{")") + FABRIC_1_12_2 +
                R"(":{"name":"mine","lastVersionId":"fabric-loader-0.16.10-1.12.2",)"
                R"("lastUsed":"2020-01-01T00:00:00Z","javaArgs":"-Xmx4G"}}})");

  // The loader's display name is part of the key, so Quilt gets an entry of its own and the Fabric
  // one stays.
  ASSERT_TRUE(update(dir.path(), "quilt-loader-0.27.1-1.12.2", LoaderType::Quilt));
  ordered_json profiles = ordered_json::parse(*read_file(dir.path() / STORE))["profiles"];
  EXPECT_THAT(keys_of(profiles), ElementsAre(FABRIC_1_12_2, "Zalveth Gen1 Quilt 1.12.2"));
  EXPECT_EQ(profiles["Zalveth Gen1 Quilt 1.12.2"]["lastVersionId"], "quilt-loader-0.27.1-1.12.2");

  // An entry without "lastVersionId" gets it as its last key.
  write_file(dir.path() / STORE, std::string(R"({"profiles":{")") + FABRIC_1_12_2 + R"(":{"name":"mine"}}})");
  ASSERT_TRUE(update(dir.path(), "fabric-loader-0.16.9-1.12.2"));
  EXPECT_EQ(*read_file(dir.path() / STORE),
            std::string(R"({"profiles":{")") + FABRIC_1_12_2 +
                R"(":{"name":"mine","lastVersionId":"fabric-loader-0.16.9-1.12.2"}}})");
}

TEST(UpdateProfiles, RefusesFilesItCannotUseAndLeavesThemAsTheyWere) {
  struct Case {
    std::string content;
    std::string message;
  };
  // The rows stop at different stages. The lone byte 0xE9 is not UTF-8, so it is reported as a
  // failed read before any parsing. The byte-order mark is valid UTF-8 and gets as far as the
  // parser, which refuses it, as it does the trailing comma and the empty file.
  const Case cases[] = {
      {R"([{"profiles":{}}])", "Invalid launcher_profiles.json file!"},
      {R"({"settings":{}})", "Invalid launcher_profiles.json file!"},
      {R"({"profiles":[]})", "\"profiles\" field must be an object"},
      {R"({"profiles":null})", "\"profiles\" field must be an object"},
      {std::string(R"({"profiles":{")") + FABRIC_1_12_2 + R"(":"a string"}})",
       std::string("Cannot update profile of name ") + FABRIC_1_12_2 + " because it is not an object!"},
      {"{\"profiles\":{\"caf\xE9\":{}}}", "Failed to read launcher_profiles.json"},
      {R"({"profiles":{},})", "Failed to parse launcher_profiles.json json"},
      {"", "Failed to parse launcher_profiles.json json"},
      {"\xEF\xBB\xBF{\"profiles\":{}}", "Failed to parse launcher_profiles.json json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    TempDir dir;
    write_file(dir.path() / PLAIN, c.content);
    auto result = update(dir.path(), "fabric-loader-0.16.10-1.12.2");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), c.message);
    // A refused file must keep its exact bytes, and the next check makes sure that nothing was put
    // beside it.
    EXPECT_EQ(read_file(dir.path() / PLAIN), c.content);
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{PLAIN});
  }

  TempDir dir;
  // A directory of the right name is found by the search but refused when it is opened for
  // locking.
  fs::create_directory(dir.path() / PLAIN);
  auto result = update(dir.path(), "fabric-loader-0.16.10-1.12.2");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "Failed to read launcher_profiles.json");
}

// Plain numbers, so the test needs no lookup in the user database.
constexpr uid_t NOBODY = 65534;
constexpr gid_t NOGROUP = 65534;

// The message of update() run as a user that is not root (the permission checks do not apply
// to root): in a child process as nobody when the test runs as root, here otherwise. Empty on
// success.
std::string update_as_unprivileged_user(const fs::path& dir) {
  // Shared by both ways of running: directly, or in the child after it has changed user.
  auto message_of = [&] {
    auto result = update(dir, "fabric-loader-0.16.10-1.12.2");
    return result ? std::string() : result.error().message();
  };
  if (::geteuid() != 0) return message_of();
  // The child's memory is its own after the fork, so its message has to travel back through a
  // pipe.
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return "pipe failed";
  pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    // The groups have to go first: once the user id has changed, the process no longer has the
    // right to change them.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(NOGROUP, NOGROUP, NOGROUP) != 0 ||
        ::setresuid(NOBODY, NOBODY, NOBODY) != 0) {
      ::_exit(2);
    }
    std::string message = message_of();
    // The child leaves through _exit, which skips exit handlers and the flushing of stdio buffers
    // inherited from the parent. A short or failed write gives status 1.
    ssize_t written = ::write(pipe_fds[1], message.data(), message.size());
    ::_exit(written == static_cast<ssize_t>(message.size()) ? 0 : 1);
  }
  ::close(pipe_fds[1]);
  // The parent's write end has to be closed by now, or the loop below would never see the end of
  // the pipe.
  std::string message;
  char buffer[512];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) message.append(buffer, n);
  ::close(pipe_fds[0]);
  // Waiting comes after reading, because a child blocked on a full pipe would never exit.
  int status = 0;
  ::waitpid(child, &status, 0);
  // Status 2 means the child could not change user and 1 that its message was not fully written.
  // In both cases the returned text is not to be relied on.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  return message;
}

// The directory lets anybody create the replacement; only the file's own mode forbids writing.
TEST(UpdateProfiles, AFileThatMayNotBeWrittenFailsWithThePermissionError) {
  TempDir dir;
  ::chmod(dir.path().c_str(), 0777);
  const fs::path file = dir.path() / PLAIN;
  write_file(file, R"({"profiles":{}})");
  ::chmod(file.c_str(), 0444);
  // The child runs as nobody, so the file is given to that user; the owner's own mode bits, 0444,
  // are then what forbids writing.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(file.c_str(), NOBODY, NOGROUP), 0);
  }

  EXPECT_EQ(update_as_unprivileged_user(dir.path()), "Permission denied (os error 13)");
  EXPECT_EQ(read_file(file), R"({"profiles":{}})");
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{PLAIN});
}

TEST(UpdateProfiles, TheReplacementKeepsTheOwnerAndGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give the file to another user";
  TempDir dir;
  const fs::path file = dir.path() / PLAIN;
  write_file(file, R"({"profiles":{}})");
  // The update runs as root, so a replacement that did not copy the owner would belong to root and
  // fail the checks below.
  ASSERT_EQ(::chown(file.c_str(), NOBODY, NOGROUP), 0);
  ASSERT_TRUE(update(dir.path(), "fabric-loader-0.16.10-1.12.2"));
  struct stat info;
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, NOBODY);
  EXPECT_EQ(info.st_gid, NOGROUP);
  EXPECT_TRUE(ordered_json::parse(*read_file(file))["profiles"].contains(FABRIC_1_12_2));
}

TEST(UpdateProfiles, AFifoOrDeviceIsRefusedWithoutBlocking) {
  TempDir dir;
  const fs::path fifo = dir.path() / PLAIN;
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  // Opening a FIFO for reading normally waits for a writer. The update runs in its own thread so
  // that such a wait becomes a failed test and not a hang.
  std::future<Result<void>> fifo_update =
      std::async(std::launch::async, [&] { return update(dir.path(), "x"); });
  // The future of std::async waits for its thread when destroyed, so a blocked reader has to be
  // released before FAIL returns.
  if (fifo_update.wait_for(seconds(30)) != std::future_status::ready) {
    // Release the blocked reader so that the test can end.
    int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    ::close(writer);
    FAIL() << "reading the FIFO blocked";
  }
  Result<void> result = fifo_update.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "Failed to read launcher_profiles.json");

  TempDir device_dir;
  // The link is followed, so what counts is the type of its target, a character device.
  fs::create_symlink("/dev/null", device_dir.path() / PLAIN);
  Result<void> device = update(device_dir.path(), "x");
  ASSERT_FALSE(device);
  EXPECT_EQ(device.error().message(), "Failed to read launcher_profiles.json");
}

TEST(UpdateProfiles, IndentedFileComesBackCompactWithEveryKeyInItsPlace) {
  TempDir dir;
  write_file(dir.path() / PLAIN,
             "{\n  \"profiles\" : {\n    \"a\" : {\n      \"name\" : \"A\",\n"
             "      \"caf\u00e9\" : [ 1, 2.5, true, null, \"\\u00e9\\n\" ]\n    }\n  },\n"
             "  \"settings\" : { \"z\" : 1, \"a\" : { } },\n  \"version\" : 3\n}\n");
  ASSERT_TRUE(update(dir.path(), "fabric-loader-0.16.10-1.12.2"));

  std::string text = *read_file(dir.path() / PLAIN);
  const std::string head =
      "{\"profiles\":{\"a\":{\"name\":\"A\",\"caf\u00e9\":[1,2.5,true,null,\"\u00e9\\n\"]},\"" +
      std::string(FABRIC_1_12_2) + "\":{";
  EXPECT_TRUE(text.starts_with(head)) << text.substr(0, 200);
  // "z" still stands before "a": the settings keep their order and are not sorted.
  EXPECT_TRUE(text.ends_with(
      R"("lastVersionId":"fabric-loader-0.16.10-1.12.2"}},"settings":{"z":1,"a":{}},"version":3})"))
      << text.substr(text.size() - 200);
}

TEST(UpdateProfiles, ReplacesTheFileBehindALinkAndKeepsItsMode) {
  TempDir dir;
  fs::create_directory(dir.path() / "shared");
  write_file(dir.path() / "shared" / "profiles.json", R"({"profiles":{}})");
  ::chmod((dir.path() / "shared" / "profiles.json").c_str(), 0640);
  // The relative target is resolved from the link's own directory, not from the working directory.
  fs::create_symlink("shared/profiles.json", dir.path() / PLAIN);

  ASSERT_TRUE(update(dir.path(), "fabric-loader-0.16.10-1.12.2"));

  // Renaming onto the link's path would turn the link into a regular file and leave the shared one
  // as it was.
  EXPECT_TRUE(fs::is_symlink(dir.path() / PLAIN));
  EXPECT_TRUE(ordered_json::parse(*read_file(dir.path() / "shared" / "profiles.json"))["profiles"].contains(
      FABRIC_1_12_2));
  // 0640, as set above; a newly created file would not have this mode by itself.
  EXPECT_EQ(fs::status(dir.path() / "shared" / "profiles.json").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // The replacement is made next to the link's target, so this is another directory where a
  // temporary file could be left.
  EXPECT_EQ(names_in(dir.path() / "shared"), std::set<std::string>{"profiles.json"});
}

TEST(FormatTimestamp, WritesOnlyTheFractionDigitsTheTimeNeeds) {
  const sys_time<nanoseconds> second = sys_days(2024y / May / 1) + 12h + 34min + 56s;
  struct Case {
    nanoseconds fraction;
    const char* text;
  };
  // The digits come in groups of three: 100 ms is written ".100" and not ".1", and 1 ns is padded
  // to nine digits. 789012 us is 789012000 ns, which 1,000 divides but 1,000,000 does not, hence
  // six digits.
  for (const Case& c :
       {Case{0ns, "2024-05-01T12:34:56Z"}, Case{789ms, "2024-05-01T12:34:56.789Z"},
        Case{100ms, "2024-05-01T12:34:56.100Z"}, Case{789012us, "2024-05-01T12:34:56.789012Z"},
        Case{789012345ns, "2024-05-01T12:34:56.789012345Z"}, Case{1ns, "2024-05-01T12:34:56.000000001Z"}}) {
    EXPECT_EQ(format_timestamp(second + c.fraction), c.text);
  }
  // A second before the new year, where a rounding error would show in every field.
  EXPECT_EQ(format_timestamp(sys_days(1999y / December / 31) + 23h + 59min + 59s), "1999-12-31T23:59:59Z");
}

TEST(IconString, IsUnpaddedBase64OfTheBuiltInPng) {
  EXPECT_EQ(png_data_url(""), "data:image/png;base64,");
  // Padded Base64 of "f" is "Zg=="; both signs are removed. "fo" loses one, and "foo" has none to
  // lose.
  EXPECT_EQ(png_data_url("f"), "data:image/png;base64,Zg");
  EXPECT_EQ(png_data_url("fo"), "data:image/png;base64,Zm8");
  EXPECT_EQ(png_data_url("foo"), "data:image/png;base64,Zm9v");
  // The bits fall into the groups 62, 63 and 60, and the first two are where standard Base64 ("+"
  // and "/") differs from the URL-safe alphabet.
  EXPECT_EQ(png_data_url("\xfb\xff"), "data:image/png;base64,+/8");

  // A 512 by 512 PNG: the signature, then the IHDR chunk with width and height.
  ASSERT_GT(assets::ICON_PNG.size(), 24u);
  // The length is given because the literal contains zero bytes, at which a view made from a plain
  // char pointer would end.
  EXPECT_EQ(assets::ICON_PNG.substr(0, 16), std::string_view("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16));
  // Both sizes are four-byte big-endian numbers: 0x00000200 is 512.
  EXPECT_EQ(assets::ICON_PNG.substr(16, 8), std::string_view("\0\0\x02\0\0\0\x02\0", 8));

  std::string icon = get_icon_string();
  const std::string prefix = "data:image/png;base64,";
  EXPECT_TRUE(icon.starts_with(prefix));
  // Unpadded Base64 of n bytes takes 4n/3 characters, rounded up by the added 2: one byte gives
  // 6/3 = 2, two give 10/3 = 3, three give 14/3 = 4.
  EXPECT_EQ(icon.size(), prefix.size() + (assets::ICON_PNG.size() * 4 + 2) / 3);
  EXPECT_EQ(icon.find('='), std::string::npos);
}

}  // namespace
}  // namespace zalveth::actions::client
