/*
 * Checks the JSON decoder through the records that use it: whole bodies go into decode_json, and
 * the outcome is compared with a record, with single fields or with the exact error text and
 * position. Failures run through a table that pairs a body with the decoder for its type. Later
 * tests cover nesting depth, object and array forms, absent members, raw JSON order and time
 * offsets. The last ones leave the decoder aside and check rules computed from record fields and
 * the loader table.
 */
#include "net/decode.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "net/manifest.h"
#include "net/maven.h"
#include "net/meta.h"

namespace zalveth::net {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;
using manifest::MinecraftVersion;
using manifest::VersionDetails;
using manifest::VersionDownload;
using manifest::VersionDownloads;
using manifest::VersionManifest;
using maven::MavenVersion;
using meta::IntermediaryGenerations;
using meta::IntermediaryVersion;
using meta::LoaderVersion;
using meta::ProfileJsonLibrary;

// Flattens a decode into one string, so that a body which should fail but does not shows up as
// "decoded" in the mismatch.
template <class T>
std::string error_of(std::string_view body) {
  auto value = decode_json<T>(body);
  return value ? "decoded" : value.error();
}

TEST(DecodeJson, FailsWithTheMessageAndPosition) {
  struct Case {
    // A plain function pointer, since error_of has this signature for every T and different record
    // types can then share one table.
    std::string (*decode)(std::string_view);
    const char* body;
    const char* expected;
  };
  // A column counts the characters of its line up to where reading stopped, so 0 means nothing was
  // taken yet. In "[3.0, 2]" the number ends at column 4; a missing field is noticed only at the
  // closing brace, column 35 in the first row.
  const Case cases[] = {
      {error_of<IntermediaryGenerations>, R"({"latestIntermediaryGeneration": 3})",
       "missing field `stableIntermediaryGeneration` at line 1 column 35"},
      {error_of<IntermediaryGenerations>, "{}",
       "missing field `latestIntermediaryGeneration` at line 1 column 2"},
      {error_of<IntermediaryGenerations>, "[3]",
       "invalid length 1, expected struct IntermediaryGenerations with 2 elements at line 1 column 3"},
      {error_of<IntermediaryGenerations>, "[3, 2, 1]",
       "invalid length 3, expected struct IntermediaryGenerations with 2 elements at line 1 column 9"},
      {error_of<IntermediaryGenerations>, R"([3, "x"])",
       R"(invalid type: string "x", expected u32 at line 1 column 7)"},
      {error_of<IntermediaryGenerations>, "[3.0, 2]",
       "invalid type: floating point `3.0`, expected u32 at line 1 column 4"},
      {error_of<IntermediaryGenerations>, "[18446744073709551616, 2]",
       "invalid type: floating point `1.8446744073709552e19`, expected u32 at line 1 column 21"},
      {error_of<LoaderVersion>, R"({"build": 2147483648})",
       "invalid value: integer `2147483648`, expected i32 at line 1 column 20"},
      {error_of<VersionDownload>, R"({"size": -1})",
       "invalid value: integer `-1`, expected u32 at line 1 column 11"},
      {error_of<LoaderVersion>, R"("x")",
       R"(invalid type: string "x", expected struct LoaderVersion at line 1 column 3)"},
      {error_of<MavenVersion>, R"({"isSnapshot": null, "version": "1"})",
       "invalid type: null, expected a boolean at line 1 column 19"},
      {error_of<IntermediaryVersion>, R"({"stable": "tr\"ue"})",
       R"(invalid type: string "tr\"ue", expected a boolean at line 1 column 19)"},
      // The second "version" is caught at once, after the key and the blanks behind it; keys
      // inside an unknown key's value do not count.
      {error_of<IntermediaryVersion>,
       "{\n  \"version\": \"1\",\n  \"extra\": {\"version\": [1, {\"version\": null}]},\n  \"version\" : 2 x",
       "duplicate field `version` at line 4 column 12"},
      {error_of<VersionDetails>, R"({"normalizedVersion": "1.20"})",
       "missing field `downloads` at line 1 column 29"},
      {error_of<VersionManifest>, R"({"versions": {}})",
       "invalid type: map, expected a sequence at line 1 column 13"},
      {error_of<VersionManifest>, R"({"versions": [{"releaseTime": "2024-01-01"}]})",
       "premature end of input at line 1 column 42"},
      {error_of<MinecraftVersion>, R"({"releaseTime": "2024-13-01T00:00:00Z"})",
       "input is out of range at line 1 column 38"},
      {error_of<VersionDownloads>, "{}  x", "trailing characters at line 1 column 5"},
      {error_of<std::vector<ProfileJsonLibrary>>, "[{\"name\": \"a\", \"url\": \"u\"},\n {\"name\": \"b\"}]",
       "missing field `url` at line 2 column 14"},
      {error_of<std::vector<LoaderVersion>>, "{}",
       "invalid type: map, expected a sequence at line 1 column 0"},
      // Syntax errors, also inside values that are skipped.
      {error_of<IntermediaryGenerations>, "", "EOF while parsing a value at line 1 column 0"},
      {error_of<IntermediaryVersion>, R"({"version": tru})", "expected ident at line 1 column 16"},
      {error_of<IntermediaryVersion>, R"({"extra": [1,, 2]})", "expected value at line 1 column 14"},
      {error_of<std::vector<ProfileJsonLibrary>>, R"([{"name": "a", "url": "b",}])",
       "trailing comma at line 1 column 27"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.decode(c.body), c.expected) << c.body;
}

TEST(DecodeJson, NestingIsBounded) {
  auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // The limit itself, 128 levels, still decodes.
  EXPECT_EQ(error_of<nlohmann::ordered_json>(nested(128)), "decoded");
  // Column 129 is the 129th opening bracket: reading stops there, long before the closing half of
  // this 200000-character body.
  EXPECT_EQ(error_of<nlohmann::ordered_json>(nested(100000)),
            "recursion limit exceeded at line 1 column 129");
}

TEST(DecodeJson, ReadsRecordsFromObjectsAndArrays) {
  // In the array form the position decides the field, and the element count must match, as the
  // failing rows with one and three elements show.
  EXPECT_EQ(decode_json<IntermediaryGenerations>("[3, 2]"), (IntermediaryGenerations{3, 2}));

  // Keys in any order; unknown keys are skipped with whatever they hold.
  auto loader = decode_json<LoaderVersion>(
      R"({"separator": ".", "build": -1, "extra": {"x": [1, {"y": null}], "version": "no"},
          "maven": "m:l:0.16.0", "stable": false, "version": "0.16.0"})");
  // The "version" inside "extra" must not overwrite the record's own. Comparing the result itself,
  // not its content, makes a failed decode a mismatch too.
  EXPECT_EQ(loader, (LoaderVersion{"0.16.0", false, "m:l:0.16.0", ".", -1}));

  // 2147483647 is the largest value a signed 32-bit build number can hold; one more is refused in
  // the failure table.
  auto list = decode_json<std::vector<LoaderVersion>>(R"([["0.16.0-beta.1", true, "m", "+", 2147483647]])");
  // ASSERT ends the test here, because the next line may dereference the result only if it holds a
  // value.
  ASSERT_TRUE(list.has_value()) << list.error();
  EXPECT_EQ(*list, (std::vector<LoaderVersion>{{"0.16.0-beta.1", true, "m", "+", 2147483647}}));
}

TEST(DecodeJson, OptionalFieldsAreAbsentWhenMissingOrNull) {
  for (const char* body : {R"({"client": null})", "{}", "[null, null]"}) {
    EXPECT_EQ(decode_json<VersionDownloads>(body), VersionDownloads{}) << body;
  }
  auto downloads =
      decode_json<VersionDownloads>(R"({"server": {"sha1": "ab", "size": 4294967295, "url": "u"}})");
  // The size takes the full unsigned range, up to 2^32 - 1, and the missing client stays empty
  // beside a server that is present.
  EXPECT_EQ(downloads, (VersionDownloads{std::nullopt, VersionDownload{"ab", 4294967295u, "u"}}));

  // An empty "downloads" object is enough because both of its members are optional; leaving out
  // "downloads" itself is an error.
  auto details = decode_json<VersionDetails>(R"({"normalizedVersion": "1.20", "downloads": {}})");
  ASSERT_TRUE(details.has_value()) << details.error();
  EXPECT_FALSE(details->libraries.has_value());
}

TEST(DecodeJson, KeepsRawJsonInDocumentOrder) {
  auto details = decode_json<VersionDetails>(
      R"({"libraries": {"b": 1, "a": [true, null, -2.5, {"z": "y", "c": {}}]}, "normalizedVersion": "1.20",
          "downloads": {"client": {"sha1": "s", "size": 0, "url": "u"}}})");
  ASSERT_TRUE(details.has_value()) << details.error();
  ASSERT_TRUE(details->libraries.has_value());
  // "b" stays before "a" as in the body; a JSON type that sorts its keys would swap them.
  EXPECT_EQ(details->libraries->dump(), R"({"b":1,"a":[true,null,-2.5,{"z":"y","c":{}}]})");
  EXPECT_EQ(details->downloads.client, (VersionDownload{"s", 0, "u"}));
}

TEST(DecodeJson, ReadsReleaseTimesAsUtc) {
  struct Case {
    const char* text;
    UtcTime expected;
  };
  const sys_days day = 2024y / June / 13;
  // The offset is subtracted to reach UTC: 08:24:03+02:00 becomes 06:24:03, and 23:00 at -01:30
  // becomes 00:30 on the following day. The third row has a blank in place of "T", a fraction and
  // a lowercase "z".
  const Case cases[] = {
      {"2024-06-13T08:24:03+02:00", day + 6h + 24min + 3s},
      {"2024-06-13T08:24:03Z", day + 8h + 24min + 3s},
      {"2024-06-13 08:24:03.25z", day + 8h + 24min + 3s + 250ms},
      {"2024-06-12T23:00:00-01:30", day + 30min},
  };
  for (const Case& c : cases) {
    // "latest" is in array form and fills its seven fields in the order of json_fields, so "g"
    // lands in pending, while the version entry is an object: both forms can mix in one document.
    auto manifest = decode_json<VersionManifest>(
        std::string(R"({"latest": ["a", "b", "c", "d", "e", "f", "g"], "versions": [)") +
        R"({"id": "1.21", "type": "release", "url": "u", "details": "d", "releaseTime": ")" + c.text +
        "\"}]}");
    ASSERT_TRUE(manifest.has_value()) << manifest.error();
    ASSERT_EQ(manifest->versions.size(), 1u);
    EXPECT_EQ(manifest->versions[0].release_time, c.expected) << c.text;
    EXPECT_EQ(manifest->latest.pending, "g");
  }
  auto empty =
      decode_json<VersionManifest>(R"({"latest": ["a", "b", "c", "d", "e", "f", "g"], "versions": []})");
  ASSERT_TRUE(empty.has_value()) << empty.error();
  EXPECT_TRUE(empty->versions.empty());
}

TEST(Records, StabilityGoesByTheVersionText) {
  // In both lines the stable flag contradicts the version text, so an is_stable() that returned
  // the flag would fail twice.
  EXPECT_FALSE((LoaderVersion{"0.16.0-beta.1", true, "", "", 1}).is_stable());
  EXPECT_TRUE((LoaderVersion{"0.16.0", false, "", "", 1}).is_stable());
}

TEST(Records, HistoricalUnlessReleaseSnapshotOrPending) {
  auto historical = [](const char* type) {
    // Only type is filled in, since is_historical() reads no other field.
    MinecraftVersion version;
    version.type = type;
    return version.is_historical();
  };
  // Unknown, empty or differently cased texts count as historical, because the rule compares
  // exactly with its three exceptions.
  for (const char* type : {"old_alpha", "old_beta", "", "Release"}) {
    EXPECT_TRUE(historical(type)) << type;
  }
  for (const char* type : {"release", "snapshot", "pending"}) {
    EXPECT_FALSE(historical(type)) << type;
  }
}

TEST(Records, LoaderTypeTexts) {
  // loader_facts() uses the enum value as an index, so swapped rows would show the other loader's
  // texts.
  EXPECT_EQ(meta::loader_facts(meta::LoaderType::Quilt).display_name, "Quilt");
  EXPECT_EQ(meta::loader_facts(meta::LoaderType::Fabric).lower_name, "fabric");
  EXPECT_EQ(meta::loader_facts(meta::LoaderType::Quilt).path_word, "quilt-loader");
}

}  // namespace
}  // namespace zalveth::net
