// Downloads through the built program against a mirror that misbehaves: few connections, bad
// bodies, stalls. What was installed before stays, and nothing hangs.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "support/mirror.h"
#include "support/process.h"

namespace zalveth::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* ERROR_LINE = "Error while running Zalveth Installer CLI: ";
constexpr const char* SPONGE_MIXIN =
    "/maven2/net/fabricmc/sponge-mixin/0.15.4+mixin.0.8.7/sponge-mixin-0.15.4+mixin.0.8.7.jar";
// The same as a --fault pattern.
constexpr const char* SPONGE_MIXIN_PATTERN = "/maven2/net/fabricmc/sponge-mixin/.*\\.jar";
constexpr const char* SPONGE_MIXIN_FILE =
    "libraries/net/fabricmc/sponge-mixin/0.15.4+mixin.0.8.7/sponge-mixin-0.15.4+mixin.0.8.7.jar";

// A private copy of the mirror's world, to pin documents in before a mirror serves it.
class World {
 public:
  World() { fs::copy(mirror_world_dir(), dir_.path(), fs::copy_options::recursive); }
  const fs::path& path() const { return dir_.path(); }

 private:
  TempDir dir_;
};

MirrorOptions serving(const World& world) {
  MirrorOptions options;
  options.world = world.path();
  return options;
}

ProcessResult install(const Mirror& mirror, std::vector<std::string> args,
                      std::map<std::string, std::optional<std::string>> extra = {}) {
  ProcessOptions options;
  options.env = mirror.env();
  options.env["ZALVETH_LOG"] = "off";
  for (auto& [name, value] : extra) options.env[name] = value;
  args.insert(args.begin(), installer_path().string());
  return run_process(args, options);
}

// Every file below `dir` with its contents; temporary download files included.
std::map<std::string, std::string> files_below(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file())
      files[fs::relative(entry.path(), dir).string()] = read_file(entry.path()).value();
  }
  return files;
}

TEST(DownloadFaults, TwoHundredLibrariesThroughEightConnections) {
  World world;
  // The plain Fabric server JSON of 1.20.1 / 0.16.10, pinned with 200 libraries.
  json document = {{"id", "fabric-loader-0.16.10-1.20.1"},
                   {"inheritsFrom", "1.20.1"},
                   {"mainClass", "net.fabricmc.loader.impl.launch.knot.KnotServer"},
                   {"libraries", json::array()}};
  document["libraries"].push_back(
      {{"name", "net.fabricmc:fabric-loader:0.16.10"}, {"url", "{{BASE}}/maven2/"}});
  for (int i = 1; i < 200; ++i) {
    document["libraries"].push_back(
        {{"name", "net.zalvethmc.test:library-" + std::to_string(i) + ":1.0"}, {"url", "{{BASE}}/releases"}});
  }
  fs::path pinned = world.path() / "v3/versions/fabric-loader/1.20.1/0.16.10/server/json.json";
  fs::create_directories(pinned.parent_path());
  write_file(pinned, document.dump());
  MirrorOptions options = serving(world);
  options.max_connections = 8;
  Mirror mirror(options);

  TempDir server;
  ProcessResult r = install(
      mirror, {"server", "-m", "1.20.1", "--loader-version", "0.16.10", "--dir", server.path().string()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.find(ERROR_LINE), std::string::npos) << r.out;
  std::size_t jars = 0;
  for (const auto& [name, contents] : files_below(server.path() / "libraries")) {
    EXPECT_TRUE(name.ends_with(".jar")) << name;
    EXPECT_TRUE(contents.starts_with("PK")) << name;
    ++jars;
  }
  EXPECT_EQ(jars, 201u);  // the 200 libraries and the Kuvet agent
}

// Bodies that are no jar, or not the announced server jar, replace nothing and fail naming the URL.
TEST(DownloadFaults, BadBodiesNeverReplaceWhatWasInstalled) {
  World world;
  TempDir server;
  const std::vector<std::string> args = {
      "server", "-m", "1.12.2", "--download-minecraft", "--dir", server.path().string()};
  {
    Mirror good(serving(world));
    ASSERT_EQ(install(good, args).status, 0);
  }
  const auto installed = files_below(server.path());
  ASSERT_TRUE(installed.contains(SPONGE_MIXIN_FILE));
  ASSERT_TRUE(installed.contains("server.jar"));
  const std::string server_jar_size = std::to_string(installed.at("server.jar").size());

  struct Case {
    std::string fault;
    std::string error;  // the error line after ERROR_LINE, "{URL}" standing for the faulty URL
    std::string path;   // of the faulty URL
  };
  const std::string server_jar = "/v1/objects/20df6eaa89f1ac430ff61b781f24f74b93639684/server.jar";
  const std::string library = "Failed to download library: HttpError { kind: Body, url: \"{URL}\", source: ";
  const std::string not_a_jar = library + "\"the body is not a zip archive: Not a zip archive\" }";
  const std::vector<Case> cases = {
      {std::string("html:") + SPONGE_MIXIN_PATTERN, not_a_jar, SPONGE_MIXIN},
      {std::string("empty:") + SPONGE_MIXIN_PATTERN, not_a_jar, SPONGE_MIXIN},
      {std::string("short:") + SPONGE_MIXIN_PATTERN, not_a_jar, SPONGE_MIXIN},
      {std::string("reset:") + SPONGE_MIXIN_PATTERN,
       library + "\"Recv failure: Connection reset by peer (os error 104)\" }", SPONGE_MIXIN},
      {"short:/v1/objects/.*/server.jar",
       "HttpError { kind: Body, url: \"{URL}\", source: \"the body has " +
           std::to_string(installed.at("server.jar").size() / 2) + " bytes, not the " + server_jar_size +
           " that were announced\" }",
       server_jar},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    MirrorOptions options = serving(world);
    options.faults = {c.fault};
    Mirror mirror(options);
    ProcessResult r = install(mirror, args);
    EXPECT_EQ(r.status, 0);
    std::string expected = std::regex_replace(c.error, std::regex("\\{URL\\}"), mirror.base_url() + c.path);
    EXPECT_EQ(r.out, ERROR_LINE + expected + "\n");
    auto now = files_below(server.path());
    // The failed jar is as it was and no temporary file remains. (Jars that did download are
    // replaced by a new mirror's, whose placeholder jars carry another time stamp.)
    if (c.path == SPONGE_MIXIN) {
      EXPECT_EQ(now.at(SPONGE_MIXIN_FILE), installed.at(SPONGE_MIXIN_FILE));
    }
    EXPECT_EQ(now.at("server.jar"), installed.at("server.jar"));
    for (const auto& [name, contents] : now) EXPECT_TRUE(installed.contains(name)) << name;
  }

  // A server jar whose digest is not the manifest's.
  fs::path details = world.path() / "mc-versions/details/1.12.2.json";
  std::string text = read_file(details).value();
  text = std::regex_replace(text, std::regex("\\{\\{SERVER_JAR_SHA1\\}\\}"), std::string(40, '0'));
  write_file(details, text);
  Mirror mirror(serving(world));
  ProcessResult r = install(mirror, args);
  EXPECT_NE(r.out.find("source: \"the body's SHA-1 is "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(", not the announced " + std::string(40, '0') + "\" }"), std::string::npos) << r.out;
  EXPECT_EQ(files_below(server.path()).at("server.jar"), installed.at("server.jar"));
}

// With a stall limit of one second, a reply that stops or never starts ends the command.
TEST(DownloadFaults, StalledRepliesEndAtTheStallLimit) {
  const std::string too_slow =
      "source: \"Operation too slow. Less than 1 bytes/sec transferred the last 1 seconds\" }";
  for (const char* kind : {"stall", "hang", "drip"}) {
    // A document the command waits for, and a library among downloads that go on.
    for (const std::string& path : {std::string("/v3/versions/intermediary"), std::string(SPONGE_MIXIN)}) {
      SCOPED_TRACE(std::string(kind) + " " + path);
      MirrorOptions options;
      options.faults = {std::string(kind) + ":" + (path == SPONGE_MIXIN ? SPONGE_MIXIN_PATTERN : path)};
      Mirror mirror(options);
      TempDir server;
      ProcessResult r = install(mirror, {"server", "-m", "1.12.2", "--dir", server.path().string()},
                                {{"ZALVETH_STALL_TIMEOUT", "1"}});
      EXPECT_EQ(r.status, 0);
      std::string error = "HttpError { kind: Timeout, url: \"" + mirror.base_url() + path + "\", " + too_slow;
      if (path == SPONGE_MIXIN) error = "Failed to download library: " + error;
      EXPECT_EQ(r.out, std::string(ERROR_LINE) + error + "\n");
    }
  }
}

// A port whose listening socket takes no more connections: a connection attempt stays unanswered.
class FullListener {
 public:
  FullListener() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(listener_, reinterpret_cast<sockaddr*>(&address), size);
    listen(listener_, 0);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    // Fill the accept queue; nothing is ever accepted.
    for (int i = 0; i < 4; ++i) {
      int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      connect(fd, reinterpret_cast<sockaddr*>(&address), size);
      fillers_.push_back(fd);
    }
  }
  ~FullListener() {
    for (int fd : fillers_) close(fd);
    close(listener_);
  }
  int port() const { return port_; }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::vector<int> fillers_;
};

TEST(DownloadFaults, AConnectionThatNeverComesUpEndsAtTheConnectTimeOut) {
  FullListener listener;
  std::string base = "http://127.0.0.1:" + std::to_string(listener.port());
  ProcessOptions options;
  options.env = {{"ZALVETH_META_URL", base},
                 {"ZALVETH_MAVEN_URL", base},
                 {"ZALVETH_MANIFEST_URL", base},
                 {"ZALVETH_LOG", "off"},
                 {"ZALVETH_CONNECT_TIMEOUT", "1"}};
  ProcessResult r = run_process({installer_path().string(), "intermediary-generations"}, options);
  const std::string start =
      std::string(ERROR_LINE) + "HttpError { kind: Timeout, url: \"" + base +
      "/v3/versions/intermediary_generations\", source: \"Failed to connect to 127.0.0.1 port " +
      std::to_string(listener.port()) + " after ";
  EXPECT_TRUE(r.out.starts_with(start)) << r.out;
  EXPECT_TRUE(r.out.ends_with(" ms: Timeout was reached\" }\n")) << r.out;
}

TEST(DownloadFaults, BadTimeoutSettingsAreRefusedAtStart) {
  for (const char* name : {"ZALVETH_CONNECT_TIMEOUT", "ZALVETH_STALL_TIMEOUT"}) {
    for (const char* value : {"", "ten", "0", "-1", "1.5"}) {
      SCOPED_TRACE(std::string(name) + "=" + value);
      ProcessOptions options;
      options.env[name] = value;
      ProcessResult r = run_process({installer_path().string(), "--version"}, options);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_TRUE(r.err.starts_with(name)) << r.err;
    }
  }
  ProcessOptions fine;
  fine.env["ZALVETH_CONNECT_TIMEOUT"] = "5";
  fine.env["ZALVETH_STALL_TIMEOUT"] = "120";
  EXPECT_EQ(run_process({installer_path().string(), "--version"}, fine).status, 0);
}

}  // namespace
}  // namespace zalveth::testing
