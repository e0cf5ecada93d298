/*
 * Compares what build_mmc_launch_json returns for fixed inputs, without fetching anything. One
 * test checks a complete patch byte for byte; the others start from small launch JSONs and look at
 * arguments and traits, absent members, the LWJGL uid, JVM arguments or failures. The fixture sets
 * the locale before each test because failures are compared by their message text, and its build()
 * parses the patch back so that members can be read by key.
 */
#include "actions/mmc_patch.h"

#include <gtest/gtest.h>

#include "i18n/i18n.h"

namespace zalveth::actions::mmc_pack {
namespace {

using Json = nlohmann::ordered_json;

// A launch JSON of the newer kind, as the manifest fetch hands it over: compact, its "id"
// rewritten to the profile name, keys in document order (not sorted).
constexpr std::string_view NEW_LAUNCH_JSON =
    R"({"arguments":{"game":["--username","${auth_player_name}",{"rules":[{"action":"allow"}],"value":["--demo"]},)"
    R"("--version","${version_name}"],"jvm":["-Xss1M"]},"assetIndex":{"url":"https://x.test/17.json","id":"17"},)"
    R"("downloads":{"client":{"url":"https://x.test/client.jar","sha1":"ab12","size":123},"server":{"size":1}},)"
    R"("id":"1.21.4-gen2","libraries":[{"name":"org.ow2.asm:asm:9.7","url":"https://m.test/"},)"
    R"({"url":"https://org.ow2.asm.test/","name":"com.example:lib:1"},"org.ow2.asm:bare-text:1",{"name":7},)"
    R"({"name":"org.ow2.asm:asm-tree:9.7"}],"mainClass":"net.minecraft.client.main.Main",)"
    R"("releaseTime":"2024-12-03T10:12:57+00:00","type":"release"})";

// What NEW_LAUNCH_JSON must become. Of its five libraries the two whose "name" holds the ASM group
// are gone, while the one with that text only in its "url", the bare text and the numeric name
// stay. The jar's name uses the version id passed in, "1.21.4", and not the "id" of the text,
// "1.21.4-gen2". The launch JSON's own "jvm" list does not appear.
constexpr std::string_view NEW_PATCH = R"({
  "assetIndex": {
    "url": "https://x.test/17.json",
    "id": "17"
  },
  "compatibleJavaMajors": [
    25,
    21,
    17,
    8
  ],
  "compatibleJavaName": "java-runtime-epsilon",
  "formatVersion": 1,
  "libraries": [
    {
      "url": "https://org.ow2.asm.test/",
      "name": "com.example:lib:1"
    },
    "org.ow2.asm:bare-text:1",
    {
      "name": 7
    }
  ],
  "mainClass": "net.minecraft.client.main.Main",
  "mainJar": {
    "downloads": {
      "artifact": {
        "url": "https://x.test/client.jar",
        "sha1": "ab12",
        "size": 123
      }
    },
    "name": "com.mojang:minecraft:1.21.4:client"
  },
  "minecraftArguments": "--username ${auth_player_name} --version ${version_name}",
  "name": "Minecraft",
  "releaseTime": "2024-12-03T10:12:57+00:00",
  "requires": [
    {
      "suggests": "3.3.3",
      "uid": "org.lwjgl3"
    }
  ],
  "type": "release",
  "uid": "net.minecraft",
  "version": "1.21.4",
  "+traits": [
    "FirstThreadOnMacOs"
  ],
  "+jvmArgs": [
    "-Dloader=1",
    {
      "value": "-XstartOnFirstThread"
    }
  ]
})";

// The smallest launch JSON that passes every check.
constexpr std::string_view MINIMAL_LAUNCH_JSON = R"({"downloads":{"client":{}},"libraries":[]})";

// The 14 keys every patch has, in output order. "+traits" and "+jvmArgs" come after them, and only
// when there is something to write.
const std::vector<std::string> FIXED_KEYS = {"assetIndex",
                                             "compatibleJavaMajors",
                                             "compatibleJavaName",
                                             "formatVersion",
                                             "libraries",
                                             "mainClass",
                                             "mainJar",
                                             "minecraftArguments",
                                             "name",
                                             "releaseTime",
                                             "requires",
                                             "type",
                                             "uid",
                                             "version"};

// Gives the keys in stored order, which for ordered_json is document order, so comparing the
// result also checks the order.
std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

class MmcPatchTest : public ::testing::Test {
 protected:
  // Without a fixed locale the expected English messages would depend on what was active before.
  void SetUp() override { i18n::set_active_locale("en"); }

  static Json build(std::string_view launch, const Json& loader = Json::object(),
                    std::string_view lwjgl = "3.3.3") {
    auto text = build_mmc_launch_json("1.21.4", launch, lwjgl, loader);
    // EXPECT and not ASSERT, because ASSERT macros work only in functions that return void. After
    // a failure the caller gets a null Json.
    EXPECT_TRUE(text.has_value()) << text.error().message();
    return text ? Json::parse(*text) : Json();
  }
};

TEST_F(MmcPatchTest, NewLaunchJsonGivesTheWholeExpectedText) {
  Json loader = Json::parse(
      R"({"id":"x","arguments":{"game":[],"jvm":["-Dloader=1",{"value":"-XstartOnFirstThread"}]}})");
  auto text = build_mmc_launch_json("1.21.4", NEW_LAUNCH_JSON, "3.3.3", loader);
  ASSERT_TRUE(text.has_value()) << text.error().message();
  // A comparison of text, not of parsed JSON, so indentation, key order and the lack of a final
  // newline count too.
  EXPECT_EQ(*text, NEW_PATCH);
}

TEST_F(MmcPatchTest, ArgumentsAndTraitsFollowTheLaunchJsonKind) {
  struct Case {
    const char* what;
    std::string launch;
    std::string arguments;
    // nullopt means that the key "+traits" must be absent, not that its list is empty.
    std::optional<std::vector<std::string>> traits;
  };
  // The members the builder insists on. Each row puts its own members in front and closes the
  // object after it.
  const std::string rest = R"("downloads":{"client":{}},"libraries":[])";
  // The first row keeps its outer and double spaces, as old-style text is not trimmed. In the
  // Unicode row the number 7 is skipped, the two strings join with a space after each, and
  // trimming removes the ideographic space, tab and blank in front and the no-break space and
  // blank behind, which leaves "a b".
  const Case cases[] = {
      {"old kind with launchwrapper",
       R"({"mainClass":"net.minecraft.launchwrapper.Launch","minecraftArguments":" --a  b ",)" + rest + "}",
       " --a  b ", std::vector<std::string>{"texturepacks"}},
      {"launchwrapper and new arguments",
       R"({"mainClass":"net.minecraft.launchwrapper.Launch","minecraftArguments":"old","arguments":{"game":["new"]},)" +
           rest + "}",
       "new", std::vector<std::string>{"texturepacks", "FirstThreadOnMacOs"}},
      {"empty game keeps the old text",
       R"({"minecraftArguments":"--old","arguments":{"game":[]},"mainClass":"a.Main",)" + rest + "}", "--old",
       std::nullopt},
      {"empty game and no old text", R"({"arguments":{"game":[]},)" + rest + "}", "", std::nullopt},
      {"only rule objects still count as arguments",
       R"({"minecraftArguments":"--old","arguments":{"game":[{"rules":[],"value":"x"}]},)" + rest + "}", "",
       std::vector<std::string>{"FirstThreadOnMacOs"}},
      {"Unicode white space trimmed at both ends",
       "{\"arguments\":{\"game\":[\"\\u3000\\t a\",7,\"b\\u00a0\"]}," + rest + "}", "a b",
       std::vector<std::string>{"FirstThreadOnMacOs"}},
      {"non-text old arguments and game", R"({"minecraftArguments":5,"arguments":{"game":"x"},)" + rest + "}",
       "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Json patch = build(c.launch);
    EXPECT_EQ(patch["minecraftArguments"], c.arguments);
    std::vector<std::string> keys = FIXED_KEYS;
    if (c.traits) keys.push_back("+traits");
    // Compared before "+traits" is read below, because operator[] on a non-const Json adds a
    // missing key as null.
    EXPECT_EQ(keys_of(patch), keys);
    if (c.traits) {
      EXPECT_EQ(patch["+traits"], Json(*c.traits));
    }
  }
}

TEST_F(MmcPatchTest, MissingMembersStayInPlaceAsNull) {
  Json patch = build(MINIMAL_LAUNCH_JSON);
  EXPECT_EQ(keys_of(patch), FIXED_KEYS);
  // These four are copied from the launch JSON. When absent there, they are written as null, so
  // the key list stays the same.
  for (const char* key : {"assetIndex", "mainClass", "releaseTime", "type"})
    EXPECT_TRUE(patch[key].is_null()) << key;
  EXPECT_EQ(patch["libraries"], Json::array());
  // An empty "client" object is enough to pass the download check, and it is copied as it is.
  EXPECT_EQ(patch["mainJar"]["downloads"], Json::parse(R"({"artifact":{}})"));
}

TEST_F(MmcPatchTest, LwjglUidFollowsTheFirstCharacter) {
  // "x3" shows that a 3 further on does not count, and "3" that the version may be a single
  // character.
  const std::pair<const char*, const char*> cases[] = {{"3.3.3", "org.lwjgl3"},
                                                       {"3", "org.lwjgl3"},
                                                       {"2.9.4-nightly-20150209", "org.lwjgl"},
                                                       {"x3", "org.lwjgl"}};
  for (const auto& [version, uid] : cases) {
    Json patch = build(MINIMAL_LAUNCH_JSON, Json::object(), version);
    // "suggests" carries the whole version, although the uid depends on its first character alone.
    EXPECT_EQ(patch["requires"], Json::array({Json::object({{"suggests", version}, {"uid", uid}})}))
        << version;
  }
}

TEST_F(MmcPatchTest, JvmArgumentsOnlyWhenTheLoaderHasAnArray) {
  // nullopt stands for a patch without "+jvmArgs". In the fourth row "arguments" is itself an
  // array, so looking up "jvm" in it finds nothing. An empty "jvm" array counts as present and is
  // passed on.
  const std::pair<const char*, std::optional<Json>> cases[] = {
      {R"({})", std::nullopt},
      {R"({"arguments":{"game":["-x"]}})", std::nullopt},
      {R"({"arguments":{"jvm":"-Dx"}})", std::nullopt},
      {R"({"arguments":["jvm"]})", std::nullopt},
      {R"({"arguments":{"jvm":[]}})", Json::array()},
      {R"({"arguments":{"jvm":["-Da",{"rules":[]}]}})", Json::parse(R"(["-Da",{"rules":[]}])")},
  };
  for (const auto& [loader, expected] : cases) {
    SCOPED_TRACE(loader);
    auto text = build_mmc_launch_json("1.21.4", MINIMAL_LAUNCH_JSON, "3.3.3", Json::parse(loader));
    ASSERT_TRUE(text.has_value());
    Json patch = Json::parse(*text);
    ASSERT_EQ(patch.contains("+jvmArgs"), expected.has_value());
    if (expected) {
      EXPECT_EQ(patch["+jvmArgs"], *expected);
      // The minimal launch JSON yields no traits, so the key comes straight after "version"; it
      // would follow "+traits" otherwise.
      EXPECT_EQ(keys_of(patch).back(), "+jvmArgs");
    }
  }
  auto empty = build_mmc_launch_json("1.21.4", MINIMAL_LAUNCH_JSON, "3.3.3",
                                     Json::parse(R"({"arguments":{"jvm":[]}})"));
  ASSERT_TRUE(empty.has_value());
  // Looks at the raw text, since parsing would hide how an empty array is printed and whether a
  // newline follows the last brace.
  EXPECT_TRUE(empty->ends_with("\"+jvmArgs\": []\n}")) << *empty;
}

TEST_F(MmcPatchTest, FailuresComeInOrder) {
  struct Case {
    const char* launch;
    const char* lwjgl;
    const char* message;
  };
  // Several rows break more than one rule, and the message shows which check ran first:
  // {"libraries":{}} with no LWJGL version fails all three checks but reports the download. The
  // first row is 15 characters long and lacks its closing brace, so the parser stops at column 16.
  const Case cases[] = {
      {R"({"libraries":[])", "", "[json.exception.parse_error.101] parse error at line 1, column 16"},
      {R"({"libraries":{}})", "", "Version does not have download for side client"},
      {R"({"downloads":{"client":"https://x"},"libraries":[]})", "3",
       "Version does not have download for side client"},
      {R"({"downloads":[{"client":{}}],"libraries":[]})", "3",
       "Version does not have download for side client"},
      {R"([{"downloads":{"client":{}},"libraries":[]}])", "3",
       "Version does not have download for side client"},
      {R"({"downloads":{"client":{}}})", "", "Error while fetching launch json from manifest"},
      {R"({"downloads":{"client":{}},"libraries":{}})", "3",
       "Error while fetching launch json from manifest"},
      {R"({"downloads":{"client":{}},"libraries":[]})", "",
       "Unable to find lwjgl version for Minecraft 1.21.4"},
  };
  for (const Case& c : cases) {
    auto text = build_mmc_launch_json("1.21.4", c.launch, c.lwjgl, Json::object());
    ASSERT_FALSE(text.has_value()) << c.launch;
    // Only the start is compared, because the parser adds further detail after the position.
    EXPECT_TRUE(text.error().message().starts_with(c.message)) << c.launch << ": " << text.error().message();
  }
}

TEST_F(MmcPatchTest, TextsThatCannotBeWrittenAsJsonFailCleanly) {
  // The byte 0xff never occurs in UTF-8. It comes in through the version id, so parsing succeeds
  // and it is dump that throws; the exception has to come back as an error instead of leaving the
  // function.
  auto text = build_mmc_launch_json("1.21\xff", MINIMAL_LAUNCH_JSON, "3.3.3", Json::object());
  ASSERT_FALSE(text.has_value());
  EXPECT_NE(text.error().message().find("invalid UTF-8"), std::string::npos) << text.error().message();
}

}  // namespace
}  // namespace zalveth::actions::mmc_pack
