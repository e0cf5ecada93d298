#include "actions/profiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <set>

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

constexpr const char* STORE = "launcher_profiles_microsoft_store.json";
constexpr const char* PLAIN = "launcher_profiles.json";
constexpr const char* FABRIC_1_12_2 = "Zalveth Gen1 Fabric 1.12.2";

net::manifest::MinecraftVersion game_version(std::string id) {
  net::manifest::MinecraftVersion version;
  version.id = std::move(id);
  return version;
}

Result<void> update(const fs::path& dir, std::string_view loader_id, LoaderType type = LoaderType::Fabric) {
  return update_profiles(dir, loader_id, game_version("1.12.2"), type, 1);
}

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
      continue;
    }
    ASSERT_TRUE(result) << result.error().message();
    for (const char* name : {STORE, PLAIN}) {
      if (!fs::exists(dir.path() / name)) continue;
      auto text = read_file(dir.path() / name);
      if (name == std::string_view(c.written)) {
        EXPECT_TRUE(ordered_json::parse(*text)["profiles"].contains(FABRIC_1_12_2));
      } else {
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
  EXPECT_THAT(keys_of(document["profiles"]), ElementsAre("theirs", FABRIC_1_12_2));
  const ordered_json& entry = document["profiles"][FABRIC_1_12_2];
  EXPECT_THAT(keys_of(entry), ElementsAre("name", "type", "created", "lastUsed", "icon", "lastVersionId"));
  EXPECT_EQ(entry["name"], FABRIC_1_12_2);
  EXPECT_EQ(entry["type"], "custom");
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
  EXPECT_EQ(*read_file(dir.path() / STORE),
            std::string(R"({"profiles":{")") + FABRIC_1_12_2 +
                R"(":{"name":"mine","lastVersionId":"fabric-loader-0.16.10-1.12.2",)"
                R"("lastUsed":"2020-01-01T00:00:00Z","javaArgs":"-Xmx4G"}}})");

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
    EXPECT_EQ(read_file(dir.path() / PLAIN), c.content);
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{PLAIN});
  }

  TempDir dir;
  fs::create_directory(dir.path() / PLAIN);
  auto result = update(dir.path(), "fabric-loader-0.16.10-1.12.2");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "Failed to read launcher_profiles.json");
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
  EXPECT_TRUE(text.ends_with(
      R"("lastVersionId":"fabric-loader-0.16.10-1.12.2"}},"settings":{"z":1,"a":{}},"version":3})"))
      << text.substr(text.size() - 200);
}

TEST(UpdateProfiles, ReplacesTheFileBehindALinkAndKeepsItsMode) {
  TempDir dir;
  fs::create_directory(dir.path() / "shared");
  write_file(dir.path() / "shared" / "profiles.json", R"({"profiles":{}})");
  ::chmod((dir.path() / "shared" / "profiles.json").c_str(), 0640);
  fs::create_symlink("shared/profiles.json", dir.path() / PLAIN);

  ASSERT_TRUE(update(dir.path(), "fabric-loader-0.16.10-1.12.2"));

  EXPECT_TRUE(fs::is_symlink(dir.path() / PLAIN));
  EXPECT_TRUE(ordered_json::parse(*read_file(dir.path() / "shared" / "profiles.json"))["profiles"].contains(
      FABRIC_1_12_2));
  EXPECT_EQ(fs::status(dir.path() / "shared" / "profiles.json").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(names_in(dir.path() / "shared"), std::set<std::string>{"profiles.json"});
}

TEST(FormatTimestamp, WritesOnlyTheFractionDigitsTheTimeNeeds) {
  const sys_time<nanoseconds> second = sys_days(2024y / May / 1) + 12h + 34min + 56s;
  struct Case {
    nanoseconds fraction;
    const char* text;
  };
  for (const Case& c :
       {Case{0ns, "2024-05-01T12:34:56Z"}, Case{789ms, "2024-05-01T12:34:56.789Z"},
        Case{100ms, "2024-05-01T12:34:56.100Z"}, Case{789012us, "2024-05-01T12:34:56.789012Z"},
        Case{789012345ns, "2024-05-01T12:34:56.789012345Z"}, Case{1ns, "2024-05-01T12:34:56.000000001Z"}}) {
    EXPECT_EQ(format_timestamp(second + c.fraction), c.text);
  }
  EXPECT_EQ(format_timestamp(sys_days(1999y / December / 31) + 23h + 59min + 59s), "1999-12-31T23:59:59Z");
}

TEST(IconString, IsUnpaddedBase64OfTheBuiltInPng) {
  EXPECT_EQ(png_data_url(""), "data:image/png;base64,");
  EXPECT_EQ(png_data_url("f"), "data:image/png;base64,Zg");
  EXPECT_EQ(png_data_url("fo"), "data:image/png;base64,Zm8");
  EXPECT_EQ(png_data_url("foo"), "data:image/png;base64,Zm9v");
  EXPECT_EQ(png_data_url("\xfb\xff"), "data:image/png;base64,+/8");

  // A 512 by 512 PNG: the signature, then the IHDR chunk with width and height.
  ASSERT_GT(assets::ICON_PNG.size(), 24u);
  EXPECT_EQ(assets::ICON_PNG.substr(0, 16), std::string_view("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16));
  EXPECT_EQ(assets::ICON_PNG.substr(16, 8), std::string_view("\0\0\x02\0\0\0\x02\0", 8));

  std::string icon = get_icon_string();
  const std::string prefix = "data:image/png;base64,";
  EXPECT_TRUE(icon.starts_with(prefix));
  EXPECT_EQ(icon.size(), prefix.size() + (assets::ICON_PNG.size() * 4 + 2) / 3);
  EXPECT_EQ(icon.find('='), std::string::npos);
}

}  // namespace
}  // namespace zalveth::actions::client
