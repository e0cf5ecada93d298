// zalveth-mirror: a local fake of the metadata service, the Maven repository and the version
// manifests, serving a small fixed world on 127.0.0.1 for tests, benchmarks and the offline demo.
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "world.h"

namespace {

using zalveth::mirror::World;

/// The packaged library listens with a backlog of 5, so a client that opens dozens of
/// connections at once (curl --parallel, an installation's downloads) sees most of its SYNs
/// dropped and retried a second later. Listening again on the same socket raises the backlog.
void raise_listen_backlog(int port) {
  for (int fd = 3; fd < 1024; ++fd) {
    int listening = 0;
    socklen_t size = sizeof listening;
    sockaddr_in address{};
    socklen_t address_size = sizeof address;
    if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || listening == 0) continue;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &address_size) != 0 ||
        address.sin_family != AF_INET || ntohs(address.sin_port) != port) {
      continue;
    }
    listen(fd, SOMAXCONN);
  }
}

/// One line per request: path, query, user agent, tab-separated, flushed at once so that a test
/// reading the log after its request has been answered finds the line.
class RequestLog {
 public:
  bool open(const std::string& path) {
    file_ = std::fopen(path.c_str(), "w");
    return file_ != nullptr;
  }
  void write(const std::string& path, const std::string& query, const std::string& user_agent) {
    if (file_ == nullptr) return;
    std::string line = clean(path) + "\t" + clean(query) + "\t" + clean(user_agent) + "\n";
    std::lock_guard lock(mutex_);
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fflush(file_);
  }

 private:
  // The fields come from the client; keep them from breaking the line format.
  static std::string clean(std::string text) {
    for (char& c : text) {
      if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    }
    return text;
  }
  std::FILE* file_ = nullptr;
  std::mutex mutex_;
};

std::string html_escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string html_page(int status, const std::string& title, const std::string& text) {
  return "<!DOCTYPE html>\n<html><head><title>" + std::to_string(status) + " " + title +
         "</title></head><body><h1>" + title + "</h1><p>" + text + "</p></body></html>\n";
}

}  // namespace

int main(int argc, char** argv) {
  // A test that dies must not leave its mirror holding the test runner's output open.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  CLI::App app{
      "Serves a local fake of the metadata service, the Maven repository and the version manifests."};
  int port = 0;
  std::string world_dir = ZALVETH_MIRROR_WORLD_DIR;
  std::string jars_dir = ZALVETH_MIRROR_JARS_DIR;
  int latency_ms = 0;
  std::string log_path;
  bool fail_all = false;
  app.add_option("--port", port, "Port on 127.0.0.1; 0 picks a free one. The port is the first line printed")
      ->check(CLI::Range(0, 65535));
  app.add_option("--world", world_dir, "World directory")->capture_default_str();
  app.add_option("--jars", jars_dir, "Directory of the jars built from the Java sources")
      ->capture_default_str();
  app.add_option("--latency-ms", latency_ms, "Wait this long before every answer")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--log", log_path, "Write one line per request: path, query, user agent (tab-separated)");
  app.add_flag("--fail-all", fail_all, "Answer every request with 500 and an HTML page");
  CLI11_PARSE(app, argc, argv);

  auto world = World::load(world_dir, jars_dir);
  if (!world) {
    std::cerr << "zalveth-mirror: " << world.error() << "\n";
    return 1;
  }
  RequestLog log;
  if (!log_path.empty() && !log.open(log_path)) {
    std::cerr << "zalveth-mirror: cannot write the log " << log_path << "\n";
    return 1;
  }
  std::signal(SIGPIPE, SIG_IGN);

  httplib::Server server;
  // A server installation downloads every library at once over kept-alive connections; each
  // holds a thread, so the default pool of a few threads would make downloads queue.
  server.new_task_queue = [] { return new httplib::ThreadPool(64); };
  server.set_keep_alive_max_count(100000);
  // Headers and body go out in separate writes; without TCP_NODELAY the body waits for the
  // client's delayed acknowledgement (tens of milliseconds per request). Accepted sockets inherit
  // the option from the listening one.
  server.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  });
  std::string base;
  server.Get(".*", [&](const httplib::Request& request, httplib::Response& response) {
    std::size_t question = request.target.find('?');
    log.write(request.target.substr(0, question),
              question == std::string::npos ? "" : request.target.substr(question + 1),
              request.get_header_value("User-Agent"));
    if (latency_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(latency_ms));
    if (fail_all) {
      response.status = 500;
      response.set_content(
          html_page(500, "Internal Server Error", "The mirror was asked to fail every request."),
          "text/html; charset=utf-8");
      return;
    }
    auto answer = world->answer(request.path, base);
    if (!answer) {
      response.status = 404;
      response.set_content(html_page(404, "Not Found", "Nothing at " + html_escaped(request.path)),
                           "text/html; charset=utf-8");
      return;
    }
    response.status = answer->status;
    response.set_content(std::move(answer->body), answer->content_type);
  });
  // Other methods and anything the library refuses itself get a page as well.
  server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
    if (response.body.empty()) {
      response.set_content(html_page(response.status, "Error", "The mirror cannot answer this request."),
                           "text/html; charset=utf-8");
    }
  });

  int bound =
      port == 0 ? server.bind_to_any_port("127.0.0.1") : (server.bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound < 0) {
    std::cerr << "zalveth-mirror: cannot listen on 127.0.0.1:" << port << "\n";
    return 1;
  }
  raise_listen_backlog(bound);
  base = "http://127.0.0.1:" + std::to_string(bound);
  std::printf("%d\n", bound);
  std::fflush(stdout);
  return server.listen_after_bind() ? 0 : 1;
}
