// Test helper: an HTTP server on 127.0.0.1 that answers every GET late, for the tests that need an
// earlier request to answer after a later one. Header-only, since only the test binaries that
// link the HTTP server library use it.
#pragma once

#include <httplib.h>

#include <chrono>
#include <string>
#include <thread>

namespace zalveth::testing {

class SlowServer {
 public:
  /// Every GET waits `delay`, then answers `status` with `body` (JSON when it starts with "{").
  SlowServer(std::chrono::milliseconds delay, int status, std::string body)
      : delay_(delay), status_(status), body_(std::move(body)) {
    // One request per connection, so that stop() does not wait out a kept-alive connection.
    server_.set_keep_alive_max_count(1);
    server_.Get(".*", [this](const httplib::Request&, httplib::Response& response) {
      std::this_thread::sleep_for(delay_);
      response.status = status_;
      response.set_content(body_, body_.starts_with("{") ? "application/json" : "text/html");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~SlowServer() {
    server_.stop();
    thread_.join();
  }
  SlowServer(const SlowServer&) = delete;
  SlowServer& operator=(const SlowServer&) = delete;

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  std::chrono::milliseconds delay_;
  int status_;
  std::string body_;
  int port_ = 0;
};

}  // namespace zalveth::testing
