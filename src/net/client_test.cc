/*
 * Runs the HTTP client, single downloads and download sets against a real HTTP server that lives
 * in the test process on a loopback port chosen at bind time. The fixture registers one route per
 * kind of reply (whole, redirected, failing, cut short, slow, silent) before the server starts,
 * and each fixture test asks for the route it needs through a URL built from that port. Handlers
 * run on the server's threads, so what they share with the tests is either fixed before the start,
 * atomic or guarded by a mutex. Tests of cancellation wait on those atomics until a transfer is
 * really under way, then stop the task. Error texts are mostly compared whole, so a change of
 * wording shows up here.
 */
#include "net/client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "runtime/runtime.h"
#include "sha1.h"
#include "support/process.h"

namespace zalveth::net {
namespace {

namespace fs = std::filesystem;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using zalveth::testing::read_file;
using zalveth::testing::TempDir;
using zalveth::testing::write_file;

// A small jar: one stored entry.
std::string small_jar(const TempDir& temp) {
  fs::path path = temp.path() / "made.jar";
  int error = 0;
  // The archive is built in a file because the tests need its bytes: libzip writes nothing
  // complete to `path` before zip_close, so the read must come after it.
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  static const char text[] = "Manifest-Version: 1.0\r\n\r\n";
  // The length leaves out the terminating NUL: the array has 26 bytes, the entry 25. The last
  // argument 0 keeps ownership of the buffer here; libzip reads it only at zip_close, so it must
  // live until then, which a static array does.
  zip_source_t* source = zip_source_buffer(archive, text, sizeof text - 1, 0);
  zip_file_add(archive, "META-INF/MANIFEST.MF", source, 0);
  zip_close(archive);
  std::string bytes = read_file(path).value();
  // Leaves the test's directory as empty as it was, so the helper file can't be mistaken for
  // something a download left.
  fs::remove(path);
  return bytes;
}

// Names in `dir`: a failed download leaves no temporary file behind.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  // directory_iterator gives the entries in no particular order; sorting lets callers compare with
  // a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

// A small HTTP server on 127.0.0.1 that records what each request looked like.
class LocalServer {
 public:
  struct Seen {
    std::string target;  // path and query as sent
    std::string user_agent;
  };

  LocalServer() {
    // One request per connection: stop() would otherwise wait out the keep-alive time of the
    // connection the client keeps open in its pool.
    server_.set_keep_alive_max_count(1);
    // Runs on a server thread ahead of route matching, so requests that match no route are
    // recorded too, and each hop of a redirect gets its own entry. Returning Unhandled passes the
    // request on to its route.
    server_.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
      std::lock_guard lock(mutex_);
      seen_.push_back({request.target, request.get_header_value("User-Agent")});
      return httplib::Server::HandlerResponse::Unhandled;
    });
  }
  ~LocalServer() {
    // Must be set before stop(): the handlers of the slow and stuck routes loop until they see it,
    // and the join below can't finish while one of them still holds a server thread.
    stopping_ = true;
    // False when start() was never called; there is no thread to end then.
    if (thread_.joinable()) {
      server_.stop();
      thread_.join();
    }
  }

  httplib::Server& routes() { return server_; }

  // Call it once, after the routes are registered. Binding comes first, on the calling thread, so
  // that port_ is known before the listening thread exists; the wait then ensures that the
  // destructor's stop() meets a running server.
  void start() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  // Meaningful only after start(): until then port_ is 0. Route handlers may call it, since they
  // run only once the port is set.
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  // Hands out a copy made under the lock, so a test can walk through it while the server goes on
  // recording.
  std::vector<Seen> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }

  bool stopping() const { return stopping_; }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::vector<Seen> seen_;
  std::atomic<bool> stopping_ = false;
};

class ClientTest : public ::testing::Test {
 protected:
  // The handlers capture `this` and read fixture members while requests run, so everything they
  // read is either left unchanged after SetUp or atomic. start() comes last, when every route is
  // in place.
  void SetUp() override {
    auto& routes = server_.routes();
    routes.Get("/hello", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("hello", "text/plain; charset=utf-8");
    });
    routes.Get("/big", [this](const httplib::Request&, httplib::Response& response) {
      response.set_content(big_, "application/java-archive");
    });
    // matches[1] is the first group of the pattern: /n/7 answers "number 7", so a caller can tell
    // its own reply from another's.
    routes.Get(R"(/n/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
      response.set_content("number " + request.matches[1].str(), "text/plain");
    });
    // /r/N redirects N times before the answer.
    routes.Get(R"(/r/(\d+))", [this](const httplib::Request& request, httplib::Response& response) {
      int left = std::stoi(request.matches[1].str());
      if (left == 0) {
        response.set_content("arrived", "text/plain");
      } else {
        // The absolute URL is built while answering, when the port is known. /r/2 leads to /r/1,
        // then /r/0, which answers: N redirects make N + 1 requests.
        response.set_redirect(server_.url("/r/" + std::to_string(left - 1)));
      }
    });
    routes.Get("/file", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("new contents", "application/octet-stream");
    });
    routes.Get("/missing", [](const httplib::Request&, httplib::Response& response) {
      response.status = 404;
      response.set_content("no such thing", "text/plain");
    });
    routes.Get("/broken", [](const httplib::Request&, httplib::Response& response) {
      response.status = 500;
      response.set_content("it broke", "text/plain");
    });
    // Promises 100 bytes, sends 3, then hangs up.
    routes.Get("/cut", [](const httplib::Request&, httplib::Response& response) {
      response.set_content_provider(100, "application/octet-stream",
                                    [](size_t, size_t, httplib::DataSink& sink) {
                                      sink.write("abc", 3);
                                      // False breaks the connection off with 97 of the 100
                                      // promised bytes unsent, the number the expected error
                                      // message gives.
                                      return false;
                                    });
    });
    // Trickles a byte at a time for a long while; ends early when the client goes away.
    routes.Get("/slow", [this](const httplib::Request&, httplib::Response& response) {
      response.set_chunked_content_provider("application/octet-stream",
                                            [this](size_t, httplib::DataSink& sink) {
                                              // Unstopped, this takes at least 30 seconds (3000
                                              // rounds of 10 ms), so a test that ends sooner shows
                                              // that the download was really cut off.
                                              for (int i = 0; i < 3000 && !server_.stopping(); ++i) {
                                                if (!sink.write("x", 1)) return false;
                                                // Set only after a write has succeeded, so a test
                                                // that waits for it stops a transfer whose body has
                                                // begun, not one still connecting.
                                                slow_started_ = true;
                                                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                              }
                                              sink.done();
                                              return true;
                                            });
    });
    routes.Get("/jar", [this](const httplib::Request&, httplib::Response& response) {
      response.set_content(jar_, "application/java-archive");
    });
    routes.Get("/page", [](const httplib::Request&, httplib::Response& response) {
      // Comes with status 200, as some servers send their error pages; only a look at the body can
      // tell that it is no jar.
      response.set_content("<!DOCTYPE html><html>down for maintenance</html>", "text/html");
    });
    routes.Get("/empty", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("", "application/java-archive");
    });
    routes.Get("/half-jar", [this](const httplib::Request&, httplib::Response& response) {
      // A zip archive keeps its directory at the end, so the first half has a valid start but
      // can't be opened. The Content-Length matches the half, so the transfer itself succeeds.
      response.set_content(jar_.substr(0, jar_.size() / 2), "application/java-archive");
    });
    routes.Get("/huge", [](const httplib::Request&, httplib::Response& response) {
      // One byte over the limit: 64 MiB is 67108864 bytes, this announces 67108865. The body is
      // made in pieces of at most 1 MiB, so the server never holds it whole.
      response.set_content_provider((64u << 20) + 1, "application/json",
                                    [](size_t offset, size_t length, httplib::DataSink& sink) {
                                      std::string piece(std::min<size_t>(length, 1 << 20), ' ');
                                      (void)offset;
                                      return sink.write(piece.data(), piece.size());
                                    });
    });
    // Sends the headers, then nothing until the server stops.
    routes.Get(R"(/stuck/(\d+))", [this](const httplib::Request&, httplib::Response& response) {
      // Counts requests that have reached the handler. Each one then keeps its server thread until
      // the server stops or the client goes away, so the count also tells how many transfers are
      // held.
      ++stuck_;
      response.set_chunked_content_provider("application/octet-stream",
                                            [this](size_t, httplib::DataSink& sink) {
                                              // is_writable turns false once the client has closed
                                              // the connection, which frees the thread after a
                                              // cancelled download without waiting for the end of
                                              // the test.
                                              while (!server_.stopping() && sink.is_writable())
                                                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                                              return false;
                                            });
    });
    server_.start();
  }

  // The order of these members matters. temp_ comes before jar_, whose initializer writes into it.
  // server_ comes last and so is destroyed first: its destructor joins the server's threads while
  // the members their handlers read still exist.
  TempDir temp_;
  // 3145731 bytes: more than the 64 KiB a download holds in memory, so it goes through a temporary
  // file, and less than the 64 MiB `get` accepts. The different tail makes a body that lost its
  // end compare unequal.
  std::string big_ = std::string(3 << 20, 'z') + "end";
  std::string jar_ = small_jar(temp_);
  std::atomic<int> stuck_ = 0;
  std::atomic<bool> slow_started_ = false;
  LocalServer server_;
};

TEST_F(ClientTest, GetSendsOnlyTheUserAgentAndReadsTheWholeReply) {
  auto hello = CLIENT->get(server_.url("/hello"));
  ASSERT_TRUE(hello.has_value()) << hello.error().diagnostic();
  EXPECT_EQ(hello->status, 200);
  EXPECT_EQ(hello->content_type, "text/plain; charset=utf-8");
  EXPECT_EQ(hello->body, "hello");

  auto big = CLIENT->get(server_.url("/big"));
  ASSERT_TRUE(big.has_value()) << big.error().diagnostic();
  EXPECT_EQ(big->body, big_);

  // The status is the caller's business: an error page is a reply like any other.
  auto missing = CLIENT->get(server_.url("/missing"));
  ASSERT_TRUE(missing.has_value()) << missing.error().diagnostic();
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->body, "no such thing");

  // The three calls above block one after the other, so the record holds exactly three requests,
  // in the order of the calls.
  auto seen = server_.seen();
  ASSERT_EQ(seen.size(), 3u);
  for (const auto& request : seen) {
    // The version is written out here, so this line has to change together with the program's
    // version.
    EXPECT_EQ(request.user_agent, "zalveth-installer/0.3.2");
    EXPECT_EQ(request.target.find('?'), std::string::npos) << request.target;
  }
  EXPECT_EQ(seen[0].target, "/hello");
}

TEST_F(ClientTest, FollowsTenRedirectsButNotEleven) {
  auto ten = CLIENT->get(server_.url("/r/10"));
  ASSERT_TRUE(ten.has_value()) << ten.error().diagnostic();
  EXPECT_EQ(ten->status, 200);
  EXPECT_EQ(ten->body, "arrived");
  EXPECT_EQ(ten->url, server_.url("/r/0"));

  // After ten redirects the client stands at /r/1, whose answer is the eleventh. The error still
  // names the URL that was asked for, not the hop where it gave up.
  auto eleven = CLIENT->get(server_.url("/r/11"));
  ASSERT_FALSE(eleven.has_value());
  EXPECT_EQ(eleven.error().diagnostic(), "HttpError { kind: Redirect, url: \"" + server_.url("/r/11") +
                                             "\", source: \"Maximum (10) redirects followed\" }");
}

TEST_F(ClientTest, TasksShareTheClientSideBySide) {
  runtime::Runtime rt(4);
  std::vector<runtime::JoinHandle<std::string>> handles;
  for (int i = 0; i < 16; ++i) {
    handles.push_back(rt.spawn([this, i] {
      auto reply = CLIENT->get(server_.url("/n/" + std::to_string(i)));
      // A failure is returned as text, so the comparison below fails with the cause in its output.
      // Each task asks for its own number, which would reveal replies handed to the wrong task.
      return reply ? reply->body : reply.error().diagnostic();
    }));
  }
  for (int i = 0; i < 16; ++i) EXPECT_EQ(handles[i].join().value(), "number " + std::to_string(i));
}

TEST_F(ClientTest, DownloadCreatesEveryMissingParent) {
  fs::path target = temp_.path() / "a" / "b" / "c" / "agent.jar";
  auto result = download_file(server_.url("/big"), target);
  ASSERT_TRUE(result.has_value()) << result.error().message();
  EXPECT_EQ(read_file(target), big_);
}

TEST_F(ClientTest, DownloadReplacesAnExistingFileInsteadOfWritingThroughIt) {
  fs::path target = temp_.path() / "server.jar";
  fs::path other_name = temp_.path() / "hard-link.jar";
  // The old text has 46 bytes, the new one 12: writing over the file without truncating it would
  // leave a tail, and any write through the shared inode would show under the other name.
  write_file(target, "old contents that are longer than the new ones");
  fs::create_hard_link(target, other_name);

  auto result = download_file(server_.url("/file"), target);
  ASSERT_TRUE(result.has_value()) << result.error().message();
  EXPECT_EQ(read_file(target), "new contents");
  // Removed and written anew, so the old inode (seen through the hard link) is untouched.
  EXPECT_EQ(read_file(other_name), "old contents that are longer than the new ones");
}

TEST_F(ClientTest, DownloadOntoADirectoryFailsWithTheRemovalErrorAfterFetching) {
  fs::path target = temp_.path() / "libraries";
  fs::create_directory(target);
  auto result = download_file(server_.url("/file"), target);
  ASSERT_FALSE(result.has_value());
  // The message is the file system's own, with no HttpError around it, because the transfer
  // succeeded and only putting the file in place failed. The one recorded request confirms that
  // the target is not examined before the fetch.
  EXPECT_EQ(result.error().message(), "Is a directory (os error 21)");
  EXPECT_TRUE(fs::is_directory(target));
  ASSERT_EQ(server_.seen().size(), 1u);
  EXPECT_EQ(server_.seen()[0].target, "/file");
}

// Every failure before the body is in memory leaves the file system as it was.
TEST_F(ClientTest, FailedDownloadsTouchNothing) {
  struct Case {
    std::string url;
    std::string expected;  // the whole message, or its start when `prefix_only`
    bool prefix_only = false;
  };
  // The two malformed URLs fail before anything is sent. The 3 bytes of /cut stay in memory, below
  // the 64 KiB threshold, so even a body that has begun creates no directory. The last case relies
  // on nothing listening on port 1, and compares only the start because the rest of the message
  // holds a measured time.
  const std::vector<Case> cases = {
      {"http://[::1/x", "HttpError { kind: Builder, url: \"http://[::1/x\", source: \"Bad IPv6 address\" }"},
      {"no scheme at all", "HttpError { kind: Builder, url: \"no scheme at all\", source: \"Bad scheme\" }"},
      {server_.url("/missing"), "HttpError { kind: Status, url: \"" + server_.url("/missing") +
                                    "\", source: \"HTTP status client error (404 Not Found) for url (" +
                                    server_.url("/missing") + ")\" }"},
      {server_.url("/broken"),
       "HttpError { kind: Status, url: \"" + server_.url("/broken") +
           "\", source: \"HTTP status server error (500 Internal Server Error) for url (" +
           server_.url("/broken") + ")\" }"},
      {server_.url("/cut"), "HttpError { kind: Body, url: \"" + server_.url("/cut") +
                                "\", source: \"transfer closed with 97 bytes remaining to read\" }"},
      {"http://127.0.0.1:1/x", "HttpError { kind: Connect, url: \"http://127.0.0.1:1/x\", source: ", true},
  };
  fs::path existing = temp_.path() / "existing.jar";
  fs::path in_new_directory = temp_.path() / "new" / "dir" / "file.jar";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    write_file(existing, "keep me");
    // Each failure is tried against a file that exists, which must keep its contents, and against
    // a path whose parents don't exist, which must not be created.
    for (const fs::path& target : {existing, in_new_directory}) {
      auto result = download_file(c.url, target);
      ASSERT_FALSE(result.has_value());
      if (c.prefix_only) {
        EXPECT_THAT(result.error().message(), StartsWith(c.expected));
      } else {
        EXPECT_EQ(result.error().message(), c.expected);
      }
    }
    EXPECT_EQ(read_file(existing), "keep me");
    EXPECT_FALSE(fs::exists(temp_.path() / "new"));
  }
}

// Needs no local server, hence no fixture: none of the three requests gets as far as a reply.
TEST(ClientErrors, DiagnosticFormNamesKindUrlAndCause) {
  auto refused = CLIENT->get("http://127.0.0.1:1/x");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, HttpErrorKind::Connect);
  EXPECT_THAT(
      refused.error().diagnostic(),
      StartsWith("HttpError { kind: Connect, url: \"http://127.0.0.1:1/x\", source: \"Failed to connect to "
                 "127.0.0.1 port 1 after "));
  // Start and end are checked apart because the elapsed milliseconds between them vary. 111 is
  // Linux's number for a refused connection.
  EXPECT_THAT(refused.error().diagnostic(), EndsWith(" ms: Couldn't connect to server (os error 111)\" }"));

  // The top-level domain .invalid is reserved and never resolves, so the lookup fails on any
  // network.
  auto unknown = CLIENT->get("http://nowhere.invalid/x");
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().diagnostic(),
            "HttpError { kind: Dns, url: \"http://nowhere.invalid/x\", source: \"Could not resolve host: "
            "nowhere.invalid\" }");

  // Only HTTP: a local file is not fetched, not even when asked for directly.
  auto file = CLIENT->get("file:///etc/hostname");
  ASSERT_FALSE(file.has_value());
  EXPECT_EQ(file.error().kind, HttpErrorKind::Builder);
}

TEST_F(ClientTest, StoppingTheTaskCancelsASlowDownload) {
  runtime::Runtime rt(2);
  fs::path target = temp_.path() / "slow.bin";
  auto handle = rt.spawn([this, target] { return download_file(server_.url("/slow"), target); });
  while (!slow_started_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  handle.abort();
  auto result = handle.join();
  // Two results are nested: the outer says that the task ran to its end in spite of the abort, the
  // inner one holds the error download_file returned to it.
  ASSERT_TRUE(result.has_value()) << result.error().message;
  ASSERT_FALSE(result->has_value());
  EXPECT_EQ(result->error().message(),
            "HttpError { kind: Cancelled, url: \"" + server_.url("/slow") +
                "\", source: \"the transfer was stopped because its task was cancelled\" }");
  EXPECT_FALSE(fs::exists(target));
}

// A body that fails its check never replaces the target, and nothing of it stays on disk.
TEST_F(ClientTest, DownloadChecksGuardTheTarget) {
  const std::string digest = sha1_hex(jar_);
  const std::uint64_t size = jar_.size();
  struct Case {
    std::string path;
    bool zip;
    std::string sha1;    // empty: not checked
    std::uint64_t size;  // 0: not checked
    std::string source;  // empty: the download succeeds
  };
  // Each row changes one thing: size + 1 is off by a single byte, and forty letters A have the
  // form of a SHA-1 but not this jar's value. The last three rows fail on the zip check alone,
  // since their transfers complete normally.
  const std::vector<Case> cases = {
      {"/jar", true, "", 0, ""},
      {"/jar", true, digest, size, ""},
      {"/jar", false, "", size + 1,
       "the body has " + std::to_string(size) + " bytes, not the " + std::to_string(size + 1) +
           " that were announced"},
      {"/jar", false, std::string(40, 'A'), 0,
       "the body's SHA-1 is " + digest + ", not the announced " + std::string(40, 'A')},
      {"/page", true, "", 0, "the body is not a zip archive: Not a zip archive"},
      {"/empty", true, "", 0, "the body is not a zip archive: Not a zip archive"},
      {"/half-jar", true, "", 0, "the body is not a zip archive: Not a zip archive"},
  };
  fs::path dir = temp_.path() / "libraries";
  fs::create_directories(dir);
  fs::path target = dir / "library.jar";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + c.source);
    // Written anew for each case, because a successful one leaves the jar in its place and the
    // next failure must find the old contents again.
    write_file(target, "the old jar");
    DownloadCheck check;
    check.zip_archive = c.zip;
    if (!c.sha1.empty()) check.sha1 = c.sha1;
    if (c.size != 0) check.size = c.size;
    auto result = download_file(server_.url(c.path), target, check);
    if (c.source.empty()) {
      ASSERT_TRUE(result.has_value()) << result.error().message();
      EXPECT_EQ(read_file(target), jar_);
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().message(), "HttpError { kind: Body, url: \"" + server_.url(c.path) +
                                              "\", source: \"" + c.source + "\" }");
      EXPECT_EQ(read_file(target), "the old jar");
    }
    // Holds after success and failure alike: a temporary file is made beside the target, so one
    // left over would appear as a second name.
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"library.jar"});
  }
  // A SHA-1 given in capitals is the same digest.
  std::string upper = digest;
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  DownloadCheck upper_check;
  upper_check.sha1 = upper;
  EXPECT_TRUE(download_file(server_.url("/jar"), target, upper_check));
}

// The limit belongs to `get`, which collects the body in memory; download_file streams to disk and
// has none.
TEST_F(ClientTest, ABodyOverTheJsonLimitFailsInsteadOfBeingRead) {
  auto huge = CLIENT->get(server_.url("/huge"));
  ASSERT_FALSE(huge.has_value());
  EXPECT_EQ(huge.error().diagnostic(),
            "HttpError { kind: Body, url: \"" + server_.url("/huge") +
                "\", source: \"the body is larger than 64 MiB, too large for a JSON "
                "document\" }");
}

// Stopping the task that owns a download set ends every download at once, those on the network
// and those still waiting for a connection, and leaves no temporary file.
TEST_F(ClientTest, StoppingTheTaskCancelsEveryDownloadOfItsSet) {
  // More than the 8 stuck requests waited for below, so the set can hold downloads that have not
  // reached a handler when the stop comes.
  constexpr int COUNT = 20;
  fs::path dir = temp_.path() / "set";
  runtime::Runtime rt(2);
  // Atomic because the task sets it and the test thread polls it. Waiting for it as well means
  // that all 20 downloads are in the set before the abort.
  std::atomic<bool> added = false;
  auto task = rt.spawn([&] {
    DownloadSet downloads;
    for (int i = 0; i < COUNT; ++i) {
      downloads.add(server_.url("/stuck/" + std::to_string(i)), dir / ("lib-" + std::to_string(i) + ".jar"));
    }
    added = true;
    std::vector<std::string> errors;
    // Ends only when nothing is outstanding, so cancelled downloads are handed out like finished
    // ones: the test expects exactly 20 errors, with none dropped.
    while (auto next = downloads.next())
      errors.push_back(next->has_value() ? "done" : next->error().message());
    return errors;
  });
  // Several transfers are on the network, stuck, and the others wait for a connection or an answer.
  while (stuck_ < 8 || !added) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  task.abort();
  auto errors = task.join();
  ASSERT_TRUE(errors.has_value()) << errors.error().message;
  ASSERT_EQ(errors->size(), static_cast<std::size_t>(COUNT));
  for (const auto& error : *errors) {
    EXPECT_THAT(error, StartsWith("HttpError { kind: Cancelled, url: \"" + server_.url("/stuck/")));
    EXPECT_THAT(error, EndsWith("source: \"the transfer was stopped because its task was cancelled\" }"));
  }
  // The directory may be missing, since no body byte ever arrived to be written, or exist empty.
  // The exists() test comes first because is_empty throws on a missing path.
  EXPECT_FALSE(fs::exists(dir) && !fs::is_empty(dir));
}

TEST_F(ClientTest, DownloadSetTakesResultsInTheOrderTheyEnd) {
  fs::path dir = temp_.path() / "set";
  DownloadSet downloads;
  downloads.add(server_.url("/missing"), dir / "missing.jar");
  downloads.add_failed(InstallerError("refused before it started"));
  DownloadCheck jar;
  jar.zip_archive = true;
  downloads.add(server_.url("/jar"), dir / "good.jar", jar);
  // Counts what `next` has not yet taken, the refused entry included, so it is 3 even if a
  // download has already ended.
  EXPECT_EQ(downloads.size(), 3u);
  std::vector<std::string> seen;
  while (auto next = downloads.next()) {
    const std::string text = next->has_value() ? (*next)->filename().string() : next->error().message();
    // Cuts an HttpError at its first comma, which leaves "HttpError { kind: Status" without the
    // URL and its changing port. A text without a comma stays whole, since find then returns npos.
    seen.push_back(text.substr(0, text.find(',')));
  }
  // Which transfer ends first is up to the network, so the test checks the set of results and not
  // their order. Capitals sort before small letters, which puts the HttpError first.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen,
            (std::vector<std::string>{"HttpError { kind: Status", "good.jar", "refused before it started"}));
  EXPECT_EQ(read_file(dir / "good.jar"), jar_);
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"good.jar"});
}

}  // namespace
}  // namespace zalveth::net
