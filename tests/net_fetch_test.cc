// The metadata and manifest fetches against the local mirror: request paths, generations and
// the edits made to launch JSONs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>

#include "net/manifest.h"
#include "net/meta.h"
#include "net/services.h"
#include "support/mirror.h"
#include "support/process.h"

namespace zalveth::net {
namespace {

using testing::Mirror;
using Json = nlohmann::ordered_json;

// The service URLs are read once, at first use, so the whole process shares one mirror with
// the other tests that call the program's functions.
const Mirror& mirror() { return testing::shared_mirror().mirror(); }

// Fixture for tests that look at the requests a fetch causes. The mirror is shared by the whole
// process and its request log only matters from a remembered position onward, so each test notes
// the log's length first, calls the fetch functions and then reads what was added.
class Fetch : public ::testing::Test {
 protected:
  void SetUp() override { forget_requests(); }
  // Moves the mark to the present end of the log without clearing it. A test may call it again
  // halfway to open a fresh window for paths().
  void forget_requests() { before_ = mirror().requests().size(); }

  // Paths requested since the test began.
  std::vector<std::string> paths() const {
    // The copy keeps both iterators on one snapshot of the log. With 40 requests logged at the
    // mark and 42 now, the last two paths are returned.
    auto all = mirror().request_paths();
    return {all.begin() + static_cast<std::ptrdiff_t>(before_), all.end()};
  }

  std::string url(std::string_view path) const { return mirror().base_url() + std::string(path); }

  // Builds a version whose two addresses lead to the same document, so a test can hand it to the
  // launch JSON, download and lwjgl fetches alike without caring which address each one reads.
  manifest::MinecraftVersion version_at(std::string id, std::string_view launch_path) const {
    manifest::MinecraftVersion version;
    version.id = std::move(id);
    version.url = url(launch_path);
    version.details = url(launch_path);
    return version;
  }

 private:
  std::size_t before_ = 0;
};

// Unwraps a result that the test expects to succeed. It takes the result by value so that the
// content can be moved out, and the error text is only built when the expectation fails.
template <class T>
T value_of(Result<T> result) {
  EXPECT_TRUE(result.has_value()) << result.error().message();
  return std::move(*result);
}

TEST_F(Fetch, ListsUseTheGenerationSegment) {
  using meta::LoaderType;
  struct Case {
    // The fetch functions return different result types, so each call is reduced to whether it
    // succeeded and all of them fit one table.
    std::function<bool()> call;
    std::vector<std::string> expected;
  };
  // An unset generation leaves the segment out of the path, while 0 is a real generation and gives
  // "gen0"; code that treated 0 as unset would fail the second case. A loader list takes two
  // requests, Fabric before Quilt.
  const Case cases[] = {
      {[] { return meta::fetch_intermediary_versions(std::nullopt).has_value(); },
       {"/v3/versions/intermediary"}},
      {[] { return meta::fetch_intermediary_versions(0).has_value(); }, {"/v3/versions/gen0/intermediary"}},
      {[] { return meta::fetch_loader_versions(2).has_value(); },
       {"/v3/versions/gen2/fabric-loader", "/v3/versions/gen2/quilt-loader"}},
      {[] { return meta::fetch_loader_versions(std::nullopt).has_value(); },
       {"/v3/versions/fabric-loader", "/v3/versions/quilt-loader"}},
      {[] { return manifest::fetch_versions(2).has_value(); }, {"/mc-versions/gen2/version_manifest.json"}},
      {[] { return manifest::fetch_versions(std::nullopt).has_value(); },
       {"/mc-versions/version_manifest.json"}},
      {[] { return meta::fetch_profile_libraries(2, "1.12.2").has_value(); },
       {"/v3/versions/gen2/libraries/1.12.2"}},
      {[] { return meta::fetch_intermediary_generations().has_value(); },
       {"/v3/versions/intermediary_generations"}},
  };
  for (const Case& c : cases) {
    // Each case takes its own mark, because paths() would also return the requests of the cases
    // before it.
    std::size_t before = mirror().requests().size();
    EXPECT_TRUE(c.call());
    auto all = mirror().requests();
    std::vector<std::string> got;
    // The full request records are read here rather than paths(), since the query and the user
    // agent are checked too.
    for (std::size_t i = before; i < all.size(); ++i) {
      got.push_back(all[i].path);
      EXPECT_EQ(all[i].query, "");
      EXPECT_EQ(all[i].user_agent, "zalveth-installer/0.3.2");
    }
    // Order and number both count, so a repeated or additional request fails the case as well.
    EXPECT_EQ(got, c.expected);
  }
}

TEST_F(Fetch, ListsKeepTheServiceOrderAndTheLastDuplicate) {
  auto loaders = value_of(meta::fetch_loader_versions(std::nullopt));
  // Both loaders must be present before the lines below index them and take the front of their
  // lists.
  ASSERT_EQ(loaders.size(), 2u);
  // A beta stands first, so the lists are not rearranged to put a stable version at the front.
  EXPECT_EQ(loaders[meta::LoaderType::Fabric].front().version, "0.17.0-beta.1");
  EXPECT_EQ(loaders[meta::LoaderType::Quilt].front().version, "0.28.0-beta.2");

  auto intermediaries = value_of(meta::fetch_intermediary_versions(7));
  // The name "1.0" is listed twice but gives one entry; the "-again" ending below shows that the
  // later one replaced the earlier.
  ASSERT_EQ(intermediaries.size(), 2u);
  EXPECT_EQ(intermediaries.at("1.0").maven, "net.zalvethmc:pindrel-intermediary:1.0-again");
}

TEST_F(Fetch, AFailingQuiltListLosesTheFabricList) {
  auto loaders = meta::fetch_loader_versions(7);  // gen7 has a Fabric list and no Quilt list
  ASSERT_FALSE(loaders.has_value());
  // Only the start of the error is looked for, since the decoder's own wording follows the URL.
  // The kind is Decode: the request was answered, but the body could not be read as a list.
  EXPECT_NE(loaders.error().message().find("HttpError { kind: Decode, url: \"" +
                                           url("/v3/versions/gen7/quilt-loader")),
            std::string::npos)
      << loaders.error().message();
  // Fabric was fetched first and without trouble, yet the call returns no partial result once
  // Quilt fails.
  EXPECT_EQ(paths(),
            (std::vector<std::string>{"/v3/versions/gen7/fabric-loader", "/v3/versions/gen7/quilt-loader"}));
}

TEST_F(Fetch, VanillaProfileNameAsksForTheLatestGenerationEveryTime) {
  // With a given generation, 0 included, the name is put together without asking the service. The
  // check for no requests has to stay ahead of the calls that pass no generation.
  EXPECT_EQ(value_of(manifest::vanilla_profile_name("1.12.2", 1)), "1.12.2-gen1");
  EXPECT_EQ(value_of(manifest::vanilla_profile_name("1.12.2", 0)), "1.12.2-gen0");
  EXPECT_TRUE(paths().empty());
  EXPECT_EQ(value_of(manifest::vanilla_profile_name("1.12.2", std::nullopt)), "1.12.2-gen2");
  EXPECT_EQ(value_of(manifest::vanilla_profile_name("1.12.2", std::nullopt)), "1.12.2-gen2");
  // The parentheses build a vector of two equal paths, one for each call above, so the latest
  // generation is not remembered between calls.
  EXPECT_EQ(paths(), (std::vector<std::string>(2, "/v3/versions/intermediary_generations")));
}

TEST_F(Fetch, GameLaunchJsonGetsTheVanillaProfileId) {
  struct Case {
    std::string path;
    // Unset means the latest generation, which is 2 on the mirror.
    std::optional<std::uint32_t> generation;
    std::string expected;  // compact text, or the start of the error message
    bool ok;
  };
  // An existing id is replaced where it stands, and a new one goes to the end because the JSON
  // keeps its key order. The byte order mark is dropped, Latin-1 becomes UTF-8 (c3 a9 is the e
  // with an acute accent), and a byte that is not valid UTF-8 turns into U+FFFD (ef bf bd). An
  // array is valid JSON but cannot hold an id, so it has an error of its own.
  const Case cases[] = {
      {"/edge/with-id.json", 1, R"({"arguments":{},"id":"v-gen1","type":"release"})", true},
      {"/edge/without-id.json", std::nullopt, R"({"type":"release","arguments":{"game":[]},"id":"v-gen2"})",
       true},
      {"/edge/bom.json", 3, "{\"name\":\"caf\xc3\xa9\",\"id\":\"v-gen3\"}", true},
      {"/edge/latin1.json", 3, "{\"name\":\"caf\xc3\xa9\",\"id\":\"v-gen3\"}", true},
      {"/edge/bad-utf8.json", 3, "{\"name\":\"caf\xef\xbf\xbd\",\"id\":\"v-gen3\"}", true},
      {"/edge/array.json", 3, "Error while fetching launch json from manifest", false},
      {"/edge/not-json.json", 3, "expected ident at line 1 column 2: not json at all", false},
      {"/edge/missing.json", 3, "expected value at line 1 column 1: <!DOCTYPE html>", false},
  };
  for (const Case& c : cases) {
    auto result = manifest::fetch_launch_json(version_at("v", c.path), c.generation);
    // This has to end the test on a mismatch, because the branches below read either the value or
    // the error according to c.ok.
    ASSERT_EQ(result.has_value(), c.ok) << c.path << (result ? result->second : result.error().message());
    if (c.ok) {
      EXPECT_EQ(result->second, c.expected) << c.path;
      EXPECT_EQ(result->first, "v-gen" + std::to_string(c.generation.value_or(2)));
    } else {
      // The table holds only the start of the message, since the rest of the quoted body may
      // follow it.
      EXPECT_TRUE(result.error().message().starts_with(c.expected))
          << c.path << ": " << result.error().message();
    }
  }
}

// A service can answer with anything: its text reaches the user's terminal in the error line, so
// it is cut and its control characters are shown escaped.
TEST_F(Fetch, LaunchJsonThatIsNoJsonIsQuotedCutAndEscaped) {
  struct Case {
    std::string name;
    std::string body;
    std::string expected;  // the message after "expected value at line 1 column 1: "
  };
  // 50 MiB is 52428800 bytes; 4096 are quoted, so the message must report 52424704 more.
  const std::string big(50 * 1024 * 1024, 'x');
  // Newline and tab pass through, while ESC, BEL, CR, DEL and U+009B are written as escapes.
  // U+009B arrives as the two bytes c2 9b and gives a single escape, so characters are examined
  // and not bytes. The literal is split before "31m" because a hex escape would otherwise take in
  // the digits after it.
  const Case cases[] = {
      {"short.txt", "<html>\n\tok</html>", "<html>\n\tok</html>"},
      {"escapes.txt",
       "\x1b]0;owned\x07\x1b[2J\r\xc2\x9b"
       "31m\x7f",
       "\\u{1b}]0;owned\\u{7}\\u{1b}[2J\\u{d}\\u{9b}31m\\u{7f}"},
      {"big.txt", big, std::string(4096, 'x') + "... (" + std::to_string(big.size() - 4096) + " more bytes)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Files written under the mirror's world directory are served at the matching path, so bodies
    // can be made up while the mirror runs.
    std::filesystem::create_directories(testing::shared_mirror().world() / "edge-fault");
    testing::write_file(testing::shared_mirror().world() / "edge-fault" / c.name, c.body);
    auto result = manifest::fetch_launch_json(version_at("v", "/edge-fault/" + c.name), 3);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), "expected value at line 1 column 1: " + c.expected);
  }
}

TEST_F(Fetch, RealLaunchJsonOfTheWorld) {
  auto manifest_doc = value_of(manifest::fetch_versions(std::nullopt));
  // The iterator points into manifest_doc, which therefore has to stay alive until the launch JSON
  // has been fetched.
  auto found = std::find_if(manifest_doc.versions.begin(), manifest_doc.versions.end(),
                            [](auto& v) { return v.id == "a1.2.6"; });
  ASSERT_NE(found, manifest_doc.versions.end());
  auto [name, text] = value_of(manifest::fetch_launch_json(*found, 1));
  EXPECT_EQ(name, "a1.2.6-gen1");
  Json doc = Json::parse(text);
  EXPECT_EQ(doc["id"], "a1.2.6-gen1");
  // The text is written out again in compact form, so no line break of the served document is
  // left.
  EXPECT_EQ(text.find('\n'), std::string::npos);
}

TEST_F(Fetch, VersionDownloadNamesTheMissingSide) {
  // The document offers a client download only: the client side gives its URL, and the server side
  // gives an error naming that side.
  auto version = version_at("v", "/edge/details-client-only.json");
  EXPECT_EQ(value_of(manifest::fetch_version_download(version, manifest::DownloadSide::Client)).url,
            "https://c.example/");
  auto server = manifest::fetch_version_download(version, manifest::DownloadSide::Server);
  ASSERT_FALSE(server.has_value());
  EXPECT_EQ(server.error().message(), "Version does not have download for side server");
}

TEST_F(Fetch, LwjglIsTheFirstLibraryNamedExactlyLwjgl) {
  struct Case {
    std::string path;
    std::string url;
    std::string version;  // empty: no match
  };
  // A library without a URL still matches and yields an empty one. Libraries given as an object,
  // or not at all, end in the same "Unable to find" error.
  const Case cases[] = {
      {"/edge/lwjgl.json", "", "3.3.3"},  // glfw, LWJGL, short and numeric names passed over
      {"/edge/lwjgl2.json", "https://lwjgl2.example/x.jar", "2.9.4"},
      {"/edge/lwjgl-object.json", "", ""},
      {"/edge/without-id.json", "", ""},
  };
  for (const Case& c : cases) {
    // "9.9" is not part of the path; it is the id that the error message has to repeat.
    auto result = manifest::find_lwjgl_url_version(version_at("9.9", c.path));
    if (c.version.empty()) {
      ASSERT_FALSE(result.has_value()) << c.path;
      EXPECT_EQ(result.error().message(), "Unable to find lwjgl version for Minecraft 9.9");
    } else {
      ASSERT_TRUE(result.has_value()) << c.path << result.error().message();
      EXPECT_EQ(*result, std::pair(c.url, c.version)) << c.path;
    }
  }
}

// The Maven value is deliberately unlike a real coordinate. The rewritten libraries below carry a
// full one, so it cannot have come from here.
meta::IntermediaryVersion intermediary(std::string version) { return {version, true, "m:" + version}; }
// The version becomes part of the request path, so a name such as "rewrites" selects a document
// prepared for one test.
meta::LoaderVersion loader(std::string version) { return {version, true, "m", ".", 1}; }

TEST_F(Fetch, LoaderLaunchJsonPathsAndOrderOfRequests) {
  // The last argument chooses between "server/json" and "profile/json" at the end of the path.
  auto result = meta::fetch_launch_json(intermediary("1.8.9"), meta::LoaderType::Quilt, loader("0.26.0"),
                                        std::nullopt, true);
  ASSERT_TRUE(result.has_value()) << result.error().message();
  // Without a generation the paths carry no segment, but inheritsFrom still needs a number, hence
  // the request for the latest one between the document and its libraries.
  EXPECT_EQ(paths(), (std::vector<std::string>{"/v3/versions/quilt-loader/1.8.9/0.26.0/server/json",
                                               "/v3/versions/intermediary_generations",
                                               "/v3/versions/libraries/1.8.9"}));
  EXPECT_EQ(result->first, "quilt-loader-0.26.0-1.8.9");
  EXPECT_EQ(result->second["inheritsFrom"], "1.8.9-gen2");

  // Second window: generation 2 is given, so the lookup in the middle disappears and both
  // remaining paths carry "gen2".
  forget_requests();
  ASSERT_TRUE(
      meta::fetch_launch_json(intermediary("1.12.2"), meta::LoaderType::Fabric, loader("0.16.10"), 2, false));
  EXPECT_EQ(paths(), (std::vector<std::string>{"/v3/versions/gen2/fabric-loader/1.12.2/0.16.10/profile/json",
                                               "/v3/versions/gen2/libraries/1.12.2"}));
}

TEST_F(Fetch, LoaderLaunchJsonRewritesIntermediariesAndAppendsLibraries) {
  auto result = meta::fetch_launch_json(intermediary("1.0"), meta::LoaderType::Quilt, loader("rewrites"),
                                        std::nullopt, false);
  ASSERT_TRUE(result.has_value()) << result.error().message();
  const std::string releases = maven_releases_url();
  // Intermediary entries get the new name and the releases URL, whether or not they had a URL,
  // with their keys left in order. Entries of other shapes pass unchanged. The last two are the
  // appended profile libraries; one still has the old intermediary name, so appending comes after
  // rewriting.
  Json expected = Json::parse(R"({
    "id": "rewrites",
    "inheritsFrom": "1.0-gen2",
    "libraries": [
      {"name": "net.zalvethmc:pindrel-intermediary:1.0", "url": ")" +
                              releases + R"("},
      {"name": "net.zalvethmc:pindrel-intermediary:1.0", "url": ")" +
                              releases + R"("},
      {"url": ")" + releases + R"(", "name": "net.zalvethmc:pindrel-intermediary-legacy:1.0"},
      {"name": "net.fabricmc:fabric-loader:0.16.10", "url": "https://maven.example/"},
      {"name": 7},
      "not an object",
      {"url": "no name"},
      {"name": "net.fabricmc:intermediary:1.0", "url": "https://extra.example/"},
      {"name": "org.example:extra:1", "url": "https://extra.example/"}
    ],
    "mainClass": "a.B"
  })");
  // Comparing the dumped text also checks the order of the keys, which comparing parsed values
  // need not do.
  EXPECT_EQ(result->second.dump(), expected.dump());
}

TEST_F(Fetch, LoaderLaunchJsonOddShapes) {
  using meta::LoaderType;
  // An id that is a number counts as no id.
  auto no_id = meta::fetch_launch_json(intermediary("1.0"), LoaderType::Fabric, loader("numeric-id"),
                                       std::nullopt, false);
  ASSERT_FALSE(no_id.has_value());
  EXPECT_EQ(no_id.error().message(), "Launch Json does not contain 'id' key!");
  EXPECT_EQ(paths().size(), 1u);  // nothing after the document itself

  // A document without libraries gains a null entry at its end, and the profile libraries are not
  // added to it.
  auto bare = meta::fetch_launch_json(intermediary("1.0"), LoaderType::Fabric, loader("no-libraries"),
                                      std::nullopt, false);
  ASSERT_TRUE(bare.has_value()) << bare.error().message();
  EXPECT_EQ(
      bare->second.dump(),
      R"({"type":"release","id":"plain","mainClass":"a.B","inheritsFrom":"1.0-gen2","libraries":null})");

  // Libraries given as an object are left alone, even where the name inside would have been
  // rewritten in a list.
  auto object = meta::fetch_launch_json(intermediary("1.0"), LoaderType::Fabric, loader("object-libraries"),
                                        std::nullopt, false);
  ASSERT_TRUE(object.has_value()) << object.error().message();
  EXPECT_EQ(
      object->second.dump(),
      R"({"id":"object","inheritsFrom":"1.0-gen2","libraries":{"name":"net.fabricmc:intermediary:1.0"}})");
}

}  // namespace
}  // namespace zalveth::net
