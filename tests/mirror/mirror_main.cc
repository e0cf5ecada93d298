// zalveth-mirror: a local fake of the metadata service, the Maven repository and the version
// manifests, serving a small fixed world on 127.0.0.1 for tests, benchmarks and the offline demo.
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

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

/// One line per request: path, query, user agent and the arrival time in seconds since the mirror
/// started listening, tab-separated, flushed at once so that a test reading the log after its
/// request has been answered finds the line.
class RequestLog {
 public:
  bool open(const std::string& path) {
    file_ = std::fopen(path.c_str(), "w");
    return file_ != nullptr;
  }
  void start_clock() { start_ = std::chrono::steady_clock::now(); }
  void write(const std::string& path, const std::string& query, const std::string& user_agent) {
    if (file_ == nullptr) return;
    std::chrono::duration<double> since = std::chrono::steady_clock::now() - start_;
    char arrival[32];
    std::snprintf(arrival, sizeof arrival, "%.6f", since.count());
    std::string line = clean(path) + "\t" + clean(query) + "\t" + clean(user_agent) + "\t" + arrival + "\n";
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
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

/// What a faulty path does instead of answering well.
enum class FaultKind { Reset, Short, Empty, Html, Stall, Hang, Drip };

struct Fault {
  FaultKind kind;
  std::regex path;
};

/// "KIND:REGEX" from the command line.
std::optional<Fault> parse_fault(const std::string& text) {
  static const std::pair<const char*, FaultKind> KINDS[] = {
      {"reset", FaultKind::Reset}, {"short", FaultKind::Short}, {"empty", FaultKind::Empty},
      {"html", FaultKind::Html},   {"stall", FaultKind::Stall}, {"hang", FaultKind::Hang},
      {"drip", FaultKind::Drip}};
  std::size_t colon = text.find(':');
  if (colon == std::string::npos) return std::nullopt;
  for (const auto& [name, kind] : KINDS) {
    if (text.compare(0, colon, name) != 0 || std::strlen(name) != colon) continue;
    try {
      return Fault{kind, std::regex(text.substr(colon + 1))};
    } catch (const std::regex_error&) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

/// The connected socket of the request being answered, found by its peer's port: the library does
/// not hand it to handlers. -1 when not found.
int socket_of(int local_port, int remote_port) {
  for (int fd = 3; fd < 4096; ++fd) {
    sockaddr_in local{}, peer{};
    socklen_t local_size = sizeof local, peer_size = sizeof peer;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_size) != 0 ||
        getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0 || local.sin_family != AF_INET) {
      continue;
    }
    if (ntohs(local.sin_port) == local_port && ntohs(peer.sin_port) == remote_port) return fd;
  }
  return -1;
}

/// Sleeps in short steps for up to an hour; a faulty answer that never ends still lets the
/// process end on a signal.
void wait_long() {
  for (int i = 0; i < 36000; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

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

/// Sends a large file in pieces read as they go out, so that serving it takes no memory.
void stream_file(const std::filesystem::path& path, const std::string& content_type,
                 httplib::Response& response) {
  auto in = std::make_shared<std::ifstream>(path, std::ios::binary);
  std::error_code error;
  auto size = std::filesystem::file_size(path, error);
  if (!*in || error) {
    response.status = 500;
    return;
  }
  response.set_content_provider(
      size, content_type, [in](size_t offset, size_t length, httplib::DataSink& sink) {
        char piece[1 << 16];
        in->seekg(static_cast<std::streamoff>(offset));
        in->read(piece, static_cast<std::streamsize>(std::min(length, sizeof piece)));
        return in->gcount() > 0 && sink.write(piece, static_cast<size_t>(in->gcount()));
      });
}

/// The faulty form of `answer`.
void answer_badly(FaultKind kind, zalveth::mirror::Answer answer, const httplib::Request& request,
                  httplib::Response& response, int port, int drip_ms) {
  auto body = std::make_shared<std::string>(std::move(answer.body));
  const std::size_t half = body->size() / 2;
  switch (kind) {
    case FaultKind::Short:
      body->resize(half);
      [[fallthrough]];
    case FaultKind::Empty:
      if (kind == FaultKind::Empty) body->clear();
      response.set_content(*body, answer.content_type);
      return;
    case FaultKind::Html:
      response.set_content(html_page(200, "Maintenance", "The repository is down for maintenance."),
                           "text/html; charset=utf-8");
      return;
    case FaultKind::Hang:
      wait_long();
      response.status = 503;
      return;
    case FaultKind::Reset: {
      int remote = request.remote_port;
      response.set_content_provider(body->size(), answer.content_type,
                                    [body, half, port, remote](size_t, size_t, httplib::DataSink& sink) {
                                      sink.write(body->data(), half);
                                      // The library would end the connection with a FIN. A
                                      // close with a zero linger time sends a reset instead; the
                                      // descriptor is closed by putting /dev/null in its place, so
                                      // the library's own close later finds a valid descriptor.
                                      if (int fd = socket_of(port, remote); fd >= 0) {
                                        linger hard{1, 0};
                                        setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
                                        int null = open("/dev/null", O_RDWR | O_CLOEXEC);
                                        if (null >= 0) {
                                          dup2(null, fd);
                                          close(null);
                                        }
                                      }
                                      return false;
                                    });
      return;
    }
    case FaultKind::Stall:
      response.set_content_provider(body->size(), answer.content_type,
                                    [](size_t, size_t, httplib::DataSink&) {
                                      wait_long();
                                      return false;
                                    });
      return;
    case FaultKind::Drip:
      response.set_content_provider(body->size(), answer.content_type,
                                    [body, drip_ms](size_t offset, size_t, httplib::DataSink& sink) {
                                      std::this_thread::sleep_for(std::chrono::milliseconds(drip_ms));
                                      return sink.write(body->data() + offset, 1);
                                    });
      return;
  }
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
  int max_connections = 64;
  int drip_ms = 1500;
  std::vector<std::string> fault_texts;
  app.add_option("--port", port, "Port on 127.0.0.1; 0 picks a free one. The port is the first line printed")
      ->check(CLI::Range(0, 65535));
  app.add_option("--world", world_dir, "World directory")->capture_default_str();
  app.add_option("--jars", jars_dir, "Directory of the jars built from the Java sources")
      ->capture_default_str();
  app.add_option("--latency-ms", latency_ms, "Wait this long before every answer")
      ->check(CLI::NonNegativeNumber);
  app.add_option(
      "--log", log_path,
      "Write one line per request: path, query, user agent, arrival time in seconds (tab-separated)");
  app.add_flag("--fail-all", fail_all, "Answer every request with 500 and an HTML page");
  app.add_option("--max-connections", max_connections,
                 "Serve at most this many connections at once; more wait until one closes")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  app.add_option("--fault", fault_texts,
                 "KIND:REGEX, repeatable: a path matching REGEX answers badly. KIND: reset (half the "
                 "body, then a reset), short (the first half of the body, as if whole), empty, html (a "
                 "200 HTML page), stall (headers, then nothing), hang (no answer at all), drip (one "
                 "byte every --drip-ms)");
  app.add_option("--drip-ms", drip_ms, "Pause between the bytes of a drip fault")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  CLI11_PARSE(app, argc, argv);
  std::vector<Fault> faults;
  for (const auto& text : fault_texts) {
    auto fault = parse_fault(text);
    if (!fault) {
      std::cerr << "zalveth-mirror: --fault wants KIND:REGEX with a known kind, got " << text << "\n";
      return 2;
    }
    faults.push_back(std::move(*fault));
  }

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
  // A connection holds its thread while it is kept alive, so this is also the number of
  // connections served at once: a further one waits, unanswered, until another one closes.
  server.new_task_queue = [max_connections] { return new httplib::ThreadPool(max_connections); };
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
  int bound = -1;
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
    for (const Fault& fault : faults) {
      if (std::regex_match(request.path, fault.path)) {
        answer_badly(fault.kind, std::move(*answer), request, response, bound, drip_ms);
        return;
      }
    }
    response.status = answer->status;
    if (!answer->file.empty()) {
      stream_file(answer->file, answer->content_type, response);
      return;
    }
    response.set_content(std::move(answer->body), answer->content_type);
  });
  // Other methods and anything the library refuses itself get a page as well.
  server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
    if (response.body.empty()) {
      response.set_content(html_page(response.status, "Error", "The mirror cannot answer this request."),
                           "text/html; charset=utf-8");
    }
  });

  bound =
      port == 0 ? server.bind_to_any_port("127.0.0.1") : (server.bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound < 0) {
    std::cerr << "zalveth-mirror: cannot listen on 127.0.0.1:" << port << "\n";
    return 1;
  }
  raise_listen_backlog(bound);
  base = "http://127.0.0.1:" + std::to_string(bound);
  log.start_clock();
  std::printf("%d\n", bound);
  std::fflush(stdout);
  return server.listen_after_bind() ? 0 : 1;
}
