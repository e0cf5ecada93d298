/*
 * Checks the request set against a real HTTP server on the loopback address, which counts hits per
 * path. The first test proves sharing by the counts: however often a URL is asked for within a
 * set, the server sees it once. The second uses a path that does not answer to show that running
 * transfers end early, both when the owner is destroyed and when its task is aborted.
 */
#include "net/requests.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "net/fetch.h"
#include "runtime/runtime.h"

namespace zalveth::net {
namespace {

using namespace std::chrono_literals;

// Counts the requests of each path; "/stall" answers only when the server stops.
class CountingServer {
 public:
  CountingServer() {
    // One request per connection, so an idle kept-alive connection does not hold a server thread.
    server_.set_keep_alive_max_count(1);
    server_.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
      {
        // Released before the stall loop; otherwise a stalled request would block hits and every
        // other handler.
        std::lock_guard lock(mutex_);
        ++hits_[request.path];
      }
      while (request.path == "/stall" && !stopping_) std::this_thread::sleep_for(5ms);
      response.set_content(R"({"path":")" + request.path + R"("})", "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
  }
  ~CountingServer() {
    // Must come before the join: a stalled handler leaves its loop only on this flag, and the
    // server thread waits for its handlers.
    stopping_ = true;
    server_.stop();
    thread_.join();
  }

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  int hits(const std::string& path) {
    std::lock_guard lock(mutex_);
    // Reads 0 for a path not requested yet, as operator[] inserts it; this is why the method is
    // not const.
    return hits_[path];
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  std::map<std::string, int> hits_;
  std::atomic<bool> stopping_ = false;
};

TEST(Requests, OneGetPerUrlSharedByTheStepsAndBySetsMadeWhileItIsCurrent) {
  CountingServer server;
  {
    Requests requests;
    // "/a" is listed twice here, then taken through joined and by get_json, and still counts as
    // one hit.
    requests.start({server.url("/a"), server.url("/a"), server.url("/b")});
    Requests joined;  // the command line's set and the installer's are one
    EXPECT_EQ(joined.get(server.url("/a"))->body, R"({"path":"/a"})");
    EXPECT_TRUE(
        get_json<nlohmann::ordered_json>(server.url("/a")).has_value());  // a typed fetch on this thread
    EXPECT_TRUE(requests.get(server.url("/c")).has_value());              // not started: started now
    EXPECT_TRUE(requests.get(server.url("/c")).has_value());
    EXPECT_TRUE(requests.get(server.url("/b")).has_value());  // one nobody takes may be stopped unsent
  }
  EXPECT_EQ(server.hits("/a"), 1);
  EXPECT_EQ(server.hits("/b"), 1);
  EXPECT_EQ(server.hits("/c"), 1);
  // Without a set every call asks again.
  EXPECT_TRUE(fetch(server.url("/a")).has_value());
  // One hit from the set and one from the plain fetch after it ended.
  EXPECT_EQ(server.hits("/a"), 2);
}

TEST(Requests, WhatIsStillRunningStopsWhenTheSetGoesOrItsTaskIsStopped) {
  CountingServer server;
  auto begun = std::chrono::steady_clock::now();
  {
    Requests requests;
    requests.start(server.url("/stall"));
    while (server.hits("/stall") == 0) std::this_thread::sleep_for(1ms);
  }
  // Waiting for the answer would have lasted until the server stops.
  EXPECT_LT(std::chrono::steady_clock::now() - begun, 5s);

  std::atomic<bool> asked = false;
  // The task runs without the test thread's set and makes its own, so "/stall" is hit a second
  // time and the loop below waits for a count of 2.
  auto task = runtime::spawn([&] {
    Requests requests;
    requests.start(server.url("/stall"));
    asked = true;
    return requests.get(server.url("/stall"));
  });
  while (!asked || server.hits("/stall") < 2) std::this_thread::sleep_for(1ms);
  task.abort();
  runtime::TaskResult<Answer> answer = task.join();
  // The task itself returns normally, so the outer result holds a value; the cancellation is in
  // the Answer inside it.
  ASSERT_TRUE(answer.has_value());
  ASSERT_FALSE(answer->has_value());
  EXPECT_EQ(answer->error().kind, HttpErrorKind::Cancelled);
}

}  // namespace
}  // namespace zalveth::net
