// The local mirror as tests and the demo use it: answers, request log, base URL substitution.
#include "support/mirror.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "sha1.h"

namespace zalveth::testing {
namespace {

using nlohmann::json;

// Sent by get and expected again in the request log.
constexpr const char* USER_AGENT = "zalveth-installer/0.3.2";

// Makes a new connection for each call. The result is false only when no complete reply arrived;
// an error status such as 404 still counts as a reply, which is why the tests check the status
// separately.
httplib::Result get(const Mirror& mirror, const std::string& target) {
  httplib::Client client("127.0.0.1", mirror.port());
  return client.Get(target.c_str(), {{"User-Agent", USER_AGENT}});
}

/// A jar a library entry names: its repository URL, "/" when missing, and its Maven path.
std::string library_target(const Mirror& mirror, const json& library) {
  std::string name = library["name"];
  std::string url = library["url"];
  std::string group = name.substr(0, name.find(':'));
  // In "net.fabricmc:fabric-loader:0.16.10" the group has 12 characters, so the artifact starts at
  // 13; it has 13 characters itself, so the version starts at 12 + 13 + 2 = 27.
  std::string artifact = name.substr(group.size() + 1, name.find(':', group.size() + 1) - group.size() - 1);
  std::string version = name.substr(group.size() + artifact.size() + 2);
  // Only the group turns its dots into directories; the version keeps them.
  for (char& c : group) {
    if (c == '.') c = '/';
  }
  if (!url.ends_with("/")) url += "/";
  // An EXPECT is used because the ASSERT macros return without a value and so do not compile in a
  // function that returns a string.
  EXPECT_TRUE(url.starts_with(mirror.base_url())) << url;
  return url.substr(mirror.base_url().size()) + group + "/" + artifact + "/" + version + "/" + artifact +
         "-" + version + ".jar";
}

TEST(Mirror, AnswersTheGenerationsAndLogsEveryRequest) {
  Mirror mirror;
  auto generations = get(mirror, "/v3/versions/intermediary_generations");
  ASSERT_TRUE(generations);
  EXPECT_EQ(generations->status, 200);
  EXPECT_EQ(generations->get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(generations->body, R"({"latestIntermediaryGeneration":2,"stableIntermediaryGeneration":1})");
  ASSERT_TRUE(get(mirror, "/mc-versions/gen2/version_manifest.json?x=1&y=2"));
  ASSERT_TRUE(get(mirror, "/no/such/thing"));

  // The query is logged apart from the path and without its "?", and a path that has no answer is
  // logged like the others.
  std::vector<MirrorRequest> expected = {
      {"/v3/versions/intermediary_generations", "", USER_AGENT},
      {"/mc-versions/gen2/version_manifest.json", "x=1&y=2", USER_AGENT},
      {"/no/such/thing", "", USER_AGENT},
  };
  auto requests = mirror.requests();
  EXPECT_EQ(requests, expected);
  // Arrival times count from the start, in the order the requests came.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_GT(requests[0].arrival, 0.0);
  EXPECT_LE(requests[0].arrival, requests[1].arrival);
  EXPECT_LE(requests[1].arrival, requests[2].arrival);
}

TEST(Mirror, ManifestPointsBackAtTheRunningMirror) {
  Mirror mirror;
  auto manifest = get(mirror, "/mc-versions/version_manifest.json");
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->body.find("{{BASE}}"), std::string::npos);
  json document = json::parse(manifest->body);
  for (const char* key :
       {"old_alpha", "classic_server", "alpha_server", "old_beta", "snapshot", "release", "pending"}) {
    EXPECT_TRUE(document["latest"][key].is_string()) << key;
  }
  ASSERT_FALSE(document["versions"].empty());
  for (const json& version : document["versions"]) {
    for (const char* key : {"url", "details"}) {
      std::string url = version[key];
      // This has to stop the test, because the next line cuts off the base URL by its length
      // alone.
      ASSERT_TRUE(url.starts_with(mirror.base_url() + "/")) << url;
      auto answer = get(mirror, url.substr(mirror.base_url().size()));
      ASSERT_TRUE(answer);
      EXPECT_EQ(answer->status, 200) << url;
    }
  }
  // The server download of a details document is the runnable game server jar.
  json details = json::parse(get(mirror, "/mc-versions/details/1.21.4.json")->body);
  std::string server = details["downloads"]["server"]["url"];
  auto jar = get(mirror, server.substr(mirror.base_url().size()));
  ASSERT_TRUE(jar);
  EXPECT_EQ(jar->status, 200);
  EXPECT_EQ(jar->get_header_value("Content-Type"), "application/java-archive");
  // These four bytes are the signature that starts a zip file's first entry.
  EXPECT_TRUE(jar->body.starts_with("PK\x03\x04"));
  // Digest and size are filled into the document when it is served, so comparing them with the
  // downloaded bytes checks the substitution as well as the jar. The size has to arrive as a JSON
  // number, since a string would not compare equal.
  EXPECT_EQ(details["downloads"]["server"]["sha1"], sha1_hex(jar->body));
  EXPECT_EQ(details["downloads"]["server"]["size"], jar->body.size());
}

TEST(Mirror, EveryLibraryOfALoaderLaunchJsonCanBeDownloaded) {
  Mirror mirror;
  // Covers both loaders and both sides, with and without a generation in the path.
  const char* launch_jsons[] = {
      "/v3/versions/fabric-loader/1.21.4/0.16.10/profile/json",
      "/v3/versions/fabric-loader/1.21.4/0.16.10/server/json",
      "/v3/versions/gen2/quilt-loader/1.8.9/0.26.0/server/json",
      "/v3/versions/gen0/fabric-loader/1.2.5-client/0.15.11/server/json",
  };
  for (const char* path : launch_jsons) {
    auto answer = get(mirror, path);
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->status, 200) << path;
    json document = json::parse(answer->body);
    // An empty list would let the loop below pass without checking a single download.
    ASSERT_FALSE(document["libraries"].empty()) << path;
    for (const json& library : document["libraries"]) {
      // The target is put together from the entry's "name" and "url", as a client would do it, so
      // it is found only if World::load stored a jar under the same Maven path.
      std::string target = library_target(mirror, library);
      auto jar = get(mirror, target);
      ASSERT_TRUE(jar);
      EXPECT_EQ(jar->status, 200) << path << ": " << target;
    }
  }
  // The coordinate the installer rewrites the intermediary entries to, and the library upgrades.
  EXPECT_EQ(get(mirror,
                "/releases/net/zalvethmc/pindrel-intermediary/1.2.5-client/"
                "pindrel-intermediary-1.2.5-client.jar")
                ->status,
            200);
  json upgrades = json::parse(get(mirror, "/v3/versions/libraries/1.2.5-client")->body);
  // An unknown version is answered with "[]" and status 200, so only this check shows that the
  // list exists.
  ASSERT_FALSE(upgrades.empty());
  for (const json& library : upgrades) EXPECT_EQ(get(mirror, library_target(mirror, library))->status, 200);
}

TEST(Mirror, PathsAndTheirAnswers) {
  Mirror mirror;
  struct Case {
    const char* path;
    int status;
    const char* content_type;
  };
  // The 404 rows for launch JSONs show that the lists decide: 1.21.4 with 0.16.10 is offered
  // without a generation, as an earlier test relies on, but not in gen0. The ISO-8859-1 type can
  // only come from a ".content-type" file, because static_file gives other JSON files the plain
  // type.
  const Case cases[] = {
      {"/v3/versions/gen0/intermediary", 200, "application/json"},
      {"/v3/versions/gen3/intermediary", 404, "text/html; charset=utf-8"},
      {"/v3/versions/gen1/quilt-loader", 200, "application/json"},
      {"/v3/versions/gen1/libraries/1.21.4", 200, "application/json"},
      {"/v3/versions/quilt-loader/1.99/0.26.0/profile/json", 404, "text/html; charset=utf-8"},
      {"/v3/versions/gen0/fabric-loader/1.21.4/0.16.10/profile/json", 404, "text/html; charset=utf-8"},
      {"/mc-versions/version/a1.2.6.json", 200, "application/json; charset=ISO-8859-1"},
      {"/api/maven/latest/version/releases/net/zalvethmc/kuvet", 200, "application/json"},
      {"/api/maven/latest/file/releases/net/zalvethmc/kuvet", 200, "application/java-archive"},
      {"/api/maven/latest/file/releases/net/zalvethmc/nothing", 404, "text/html; charset=utf-8"},
      {"/mc-versions/../CMakeLists.txt", 404, "text/html; charset=utf-8"},
  };
  for (const Case& c : cases) {
    auto answer = get(mirror, c.path);
    ASSERT_TRUE(answer) << c.path;
    EXPECT_EQ(answer->status, c.status) << c.path;
    EXPECT_EQ(answer->get_header_value("Content-Type"), c.content_type) << c.path;
    if (c.status != 200) {
      EXPECT_TRUE(answer->body.starts_with("<!DOCTYPE html>")) << c.path;
    }
  }
  EXPECT_EQ(get(mirror, "/api/maven/latest/version/releases/net/zalvethmc/kuvet")->body,
            R"({"isSnapshot":false,"version":"0.4.1"})");
}

TEST(Mirror, FailAllAnswersEveryPathWithAnErrorPage) {
  MirrorOptions options;
  options.fail_all = true;
  Mirror mirror(options);
  for (const char* path :
       {"/v3/versions/intermediary_generations", "/mc-versions/version_manifest.json", "/x"}) {
    auto answer = get(mirror, path);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 500) << path;
    EXPECT_EQ(answer->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_TRUE(answer->body.starts_with("<!DOCTYPE html>")) << answer->body;
  }
  // Requests that were answered with an error are logged too.
  EXPECT_EQ(mirror.requests().size(), 3u);
}

// Each fault as a client sees it on the wire; the other paths answer as usual.
TEST(Mirror, FaultsAnswerMatchingPathsBadly) {
  const std::string kuvet = "/api/maven/latest/file/releases/net/zalvethmc/kuvet";
  // The temporary mirror without faults lives until the end of this statement, long enough for the
  // download; its jar is the reference for the cases below.
  const std::string whole = get(Mirror(), kuvet)->body;
  ASSERT_GT(whole.size(), 100u);
  struct Case {
    const char* fault;
    bool answers;       // a complete reply arrives
    std::string body;   // of a complete reply
    std::size_t least;  // else: at least this many body bytes before the reply breaks off
  };
  // With a jar of 1000 bytes, "reset" must deliver at least 500 and then break off, while "short"
  // must look like a complete reply of exactly 500. "stall" and "hang" need not deliver anything.
  const Case cases[] = {
      {"reset", false, "", whole.size() / 2},
      {"short", true, whole.substr(0, whole.size() / 2), 0},
      {"empty", true, "", 0},
      {"stall", false, "", 0},
      {"hang", false, "", 0},
      {"drip", false, "", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    MirrorOptions options;
    // A fault is written as its name, a colon and a pattern for the paths it applies to.
    options.faults = {std::string(c.fault) + ":/api/maven/latest/file/.*"};
    options.drip_ms = 50;
    Mirror mirror(options);
    httplib::Client client("127.0.0.1", mirror.port());
    // One second without data ends the cases in which the mirror stops sending, so the test does
    // not hang with them.
    client.set_read_timeout(1, 0);
    std::string received;
    // A drip would go on for a minute: three bytes show it.
    auto answer = client.Get(kuvet.c_str(), [&](const char* data, size_t size) {
      received.append(data, size);
      // Returning false makes httplib cancel the download, so "drip" ends as a failed result
      // although the mirror is still sending.
      return received.size() < 3 || std::string_view(c.fault) != "drip";
    });
    EXPECT_EQ(static_cast<bool>(answer), c.answers);
    if (c.answers) {
      EXPECT_EQ(received, c.body);
    } else {
      EXPECT_GE(received.size(), c.least);
      EXPECT_LT(received.size(), whole.size());
      // What did arrive must be the true beginning of the jar, not other bytes.
      EXPECT_EQ(received, whole.substr(0, received.size()));
    }
    EXPECT_EQ(get(mirror, "/v3/versions/intermediary_generations")->status, 200);
  }
  MirrorOptions html_options;
  html_options.faults = {"html:/api/.*"};
  Mirror html(html_options);
  auto page = get(html, kuvet);
  ASSERT_TRUE(page);
  // The page comes with status 200, so a client cannot recognise this fault by the status alone.
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_TRUE(page->body.starts_with("<!DOCTYPE html>"));
}

TEST(Mirror, AConnectionBeyondTheLimitWaitsForOneToClose) {
  MirrorOptions options;
  options.max_connections = 1;
  Mirror mirror(options);
  httplib::Client first("127.0.0.1", mirror.port());
  // Keep-alive holds the connection open after the reply, so the only slot stays taken until
  // first.stop().
  first.set_keep_alive(true);
  ASSERT_TRUE(first.Get("/v3/versions/intermediary_generations"));
  httplib::Client second("127.0.0.1", mirror.port());
  // Zero seconds and 300000 microseconds: the second client gives up after 0.3 s without a reply.
  // Once the slot is free, the longer limit leaves the mirror time to take up the connection.
  second.set_read_timeout(0, 300000);
  EXPECT_FALSE(second.Get("/v3/versions/intermediary_generations"));
  first.stop();
  second.set_read_timeout(5, 0);
  EXPECT_TRUE(second.Get("/v3/versions/intermediary_generations"));
}

}  // namespace
}  // namespace zalveth::testing
