#include "net/client.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <stop_token>
#include <system_error>

#include "net/curl_library.h"
#include "runtime/runtime.h"
#include "version.h"

namespace zalveth::net {

namespace {

// curl_global_init is not thread-safe and must run before any other curl call; every client
// shares the one result.
CURLcode global_init(const CurlLibrary& curl) {
  static const CURLcode code = curl.global_init(CURL_GLOBAL_DEFAULT);
  return code;
}

// Each thread keeps its own easy handle (curl handles must not be used by two threads at once)
// inside its own multi handle, which holds the thread's connection cache between requests. The
// multi handle also lets a stop request wake a transfer that is waiting on the network.
struct ThreadHandles {
  const CurlLibrary& curl;
  CURL* easy = nullptr;
  CURLM* multi = nullptr;

  explicit ThreadHandles(const CurlLibrary& library) : curl(library) {
    if (global_init(curl) != CURLE_OK) return;
    easy = curl.easy_init();
    multi = curl.multi_init();
  }
  ~ThreadHandles() {
    if (easy) curl.easy_cleanup(easy);
    if (multi) curl.multi_cleanup(multi);
  }
  ThreadHandles(const ThreadHandles&) = delete;
  ThreadHandles& operator=(const ThreadHandles&) = delete;

  bool ready() const { return easy && multi; }
};

// There is only one library, so the first call's is every call's.
ThreadHandles& thread_handles(const CurlLibrary& curl) {
  thread_local ThreadHandles handles(curl);
  return handles;
}

// What one transfer collects while it runs.
struct Transfer {
  std::string body;
  std::stop_token stop;
  bool out_of_memory = false;
};

size_t write_body(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  try {
    transfer->body.append(data, size * count);
  } catch (const std::bad_alloc&) {
    transfer->out_of_memory = true;
    return 0;  // curl ends the transfer with a write error
  }
  return size * count;
}

int check_stop(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->stop.stop_requested() ? 1 : 0;
}

bool is_tls_error(CURLcode code) {
  switch (code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_USE_SSL_FAILED:
      return true;
    default:
      return false;
  }
}

// `got_reply`: a status line had arrived when the transfer failed, so the failure hit the body.
HttpErrorKind kind_of(CURLcode code, bool redirected, bool got_reply) {
  switch (code) {
    case CURLE_ABORTED_BY_CALLBACK:
      return HttpErrorKind::Cancelled;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      // The first URL was checked before sending, so a bad one now came from a Location header.
      return redirected ? HttpErrorKind::Redirect : HttpErrorKind::Builder;
    case CURLE_TOO_MANY_REDIRECTS:
      return HttpErrorKind::Redirect;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return HttpErrorKind::Dns;
    case CURLE_OPERATION_TIMEDOUT:
      return HttpErrorKind::Timeout;
    case CURLE_COULDNT_CONNECT:
      return HttpErrorKind::Connect;
    default:
      if (is_tls_error(code)) return HttpErrorKind::Tls;
      return got_reply ? HttpErrorKind::Body : HttpErrorKind::Connect;
  }
}

// curl's own account of the failure, with the operating-system error behind it when a socket call
// failed. curl keeps the last OS error on the handle across transfers, so for other failures it
// may belong to an earlier request and is left out.
std::string describe(const CurlLibrary& curl, CURLcode code, const char* error_buffer, long os_errno) {
  std::string text = error_buffer[0] != '\0' ? error_buffer : curl.easy_strerror(code);
  bool socket_failure = code == CURLE_COULDNT_CONNECT || code == CURLE_SEND_ERROR || code == CURLE_RECV_ERROR;
  if (socket_failure && os_errno != 0) text += " (os error " + std::to_string(os_errno) + ")";
  return text;
}

const char* reason_phrase(long status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 103:
      return "Early Hints";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 425:
      return "Too Early";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 511:
      return "Network Authentication Required";
    default:
      return nullptr;
  }
}

// "HTTP status client error (404 Not Found) for url (http://host/path)".
std::string describe_status(long status, const std::string& url) {
  const char* category = status >= 500   ? "server error"
                         : status >= 400 ? "client error"
                         : status >= 300 ? "redirection"
                                         : "informational";
  std::string code = std::to_string(status);
  if (const char* reason = reason_phrase(status)) code += std::string(" ") + reason;
  return std::string("HTTP status ") + category + " (" + code + ") for url (" + url + ")";
}

// Refuses a URL that does not parse, before anything is sent.
std::optional<HttpError> check_url(const CurlLibrary& curl, const std::string& url) {
  CURLU* parsed = curl.url();
  if (!parsed) return HttpError{HttpErrorKind::Builder, url, curl.url_strerror(CURLUE_OUT_OF_MEMORY)};
  CURLUcode code = curl.url_set(parsed, CURLUPART_URL, url.c_str(), 0);
  curl.url_cleanup(parsed);
  if (code != CURLUE_OK) return HttpError{HttpErrorKind::Builder, url, curl.url_strerror(code)};
  return std::nullopt;
}

// The file steps of a download, after the body is in memory.
Result<void> store(const std::filesystem::path& path, const std::string& body) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::path parent = path.parent_path();
  if (!parent.empty()) {
    bool exists = fs::exists(parent, error);
    if (error) return std::unexpected(from_io_error(error));
    if (!exists) {
      fs::create_directories(parent, error);
      if (error) return std::unexpected(from_io_error(error));
    }
  }
  // A failed existence check counts as "not there": creating the file reports the real problem.
  if (fs::exists(path, error)) {
    // unlink, not remove: a directory at the path must fail rather than be removed when empty.
    if (::unlink(path.c_str()) != 0) return std::unexpected(from_io_error({errno, std::system_category()}));
  }
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(from_io_error({errno, std::system_category()}));
  const char* data = body.data();
  size_t left = body.size();
  while (left > 0) {
    ssize_t written = ::write(fd, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      int saved = errno;
      ::close(fd);
      return std::unexpected(from_io_error({saved, std::system_category()}));
    }
    data += written;
    left -= static_cast<size_t>(written);
  }
  if (::close(fd) != 0) return std::unexpected(from_io_error({errno, std::system_category()}));
  return {};
}

}  // namespace

Client::Client() : user_agent_("zalveth-installer/" + std::string(VERSION)) {}

std::expected<Response, HttpError> Client::get(const std::string& url) const {
  const auto& library = curl_library();
  if (!library) return std::unexpected(HttpError{HttpErrorKind::Builder, url, library.error()});
  const CurlLibrary& curl = *library;
  global_init(curl);
  if (auto error = check_url(curl, url)) return std::unexpected(*error);

  ThreadHandles& handles = thread_handles(curl);
  if (!handles.ready()) {
    return std::unexpected(
        HttpError{HttpErrorKind::Builder, url, "the HTTP library could not be initialised"});
  }
  CURL* easy = handles.easy;
  CURLM* multi = handles.multi;

  Transfer transfer;
  transfer.stop = runtime::current_stop_token();
  auto cancelled = [&] {
    return HttpError{HttpErrorKind::Cancelled, url,
                     "the transfer was stopped because its task was cancelled"};
  };
  if (transfer.stop.stop_requested()) return std::unexpected(cancelled());

  char error_buffer[CURL_ERROR_SIZE] = {};
  curl.easy_reset(easy);
  curl.easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl.easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  curl.easy_setopt(easy, CURLOPT_USERAGENT, user_agent_.c_str());
  // An HTTP client only: other schemes (file:, ftp:, ...) are refused, also behind a redirect.
  curl.easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl.easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl.easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl.easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
  // Worker threads must not get signals from the resolver.
  curl.easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl.easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer);
  curl.easy_setopt(easy, CURLOPT_WRITEFUNCTION, write_body);
  curl.easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
  curl.easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl.easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, check_stop);
  curl.easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);

  CURLMcode multi_code = curl.multi_add_handle(multi, easy);
  if (multi_code != CURLM_OK) {
    return std::unexpected(HttpError{HttpErrorKind::Connect, url, curl.multi_strerror(multi_code)});
  }
  // A stop request wakes the wait below at once instead of at the next network event.
  std::stop_callback wake(transfer.stop, [&curl, multi] { curl.multi_wakeup(multi); });

  bool done = false;
  bool stopped = false;
  CURLcode code = CURLE_OK;
  while (true) {
    int running = 0;
    multi_code = curl.multi_perform(multi, &running);
    if (multi_code != CURLM_OK) break;
    int queued = 0;
    while (CURLMsg* message = curl.multi_info_read(multi, &queued)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
        done = true;
        code = message->data.result;
      }
    }
    if (done) break;
    if (transfer.stop.stop_requested()) {
      stopped = true;
      break;
    }
    multi_code = curl.multi_poll(multi, nullptr, 0, 1000, nullptr);
    if (multi_code != CURLM_OK) break;
  }
  curl.multi_remove_handle(multi, easy);

  if (stopped) return std::unexpected(cancelled());
  if (!done) return std::unexpected(HttpError{HttpErrorKind::Connect, url, curl.multi_strerror(multi_code)});

  long status = 0;
  curl.easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  if (code != CURLE_OK) {
    if (code == CURLE_ABORTED_BY_CALLBACK) return std::unexpected(cancelled());
    long os_errno = 0;
    curl.easy_getinfo(easy, CURLINFO_OS_ERRNO, &os_errno);
    long redirects = 0;
    curl.easy_getinfo(easy, CURLINFO_REDIRECT_COUNT, &redirects);
    std::string source = transfer.out_of_memory ? "out of memory while reading the body"
                                                : describe(curl, code, error_buffer, os_errno);
    return std::unexpected(HttpError{kind_of(code, redirects > 0, status != 0), url, std::move(source)});
  }

  Response response;
  response.status = status;
  char* content_type = nullptr;
  if (curl.easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &content_type) == CURLE_OK && content_type) {
    response.content_type = content_type;
  }
  char* final_url = nullptr;
  if (curl.easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &final_url) == CURLE_OK && final_url) {
    response.url = final_url;
  } else {
    response.url = url;
  }
  response.body = std::move(transfer.body);
  return response;
}

const Client* ClientAccess::operator->() const {
  static const Client client;
  return &client;
}

Result<void> download_file(const std::string& url, const std::filesystem::path& path) {
  auto response = CLIENT->get(url);
  if (!response) return std::unexpected(from_request_error(response.error()));
  // An error page is no file: it is not stored.
  if (response->status < 200 || response->status > 299) {
    return std::unexpected(from_request_error(
        HttpError{HttpErrorKind::Status, url, describe_status(response->status, response->url)}));
  }
  return store(path, response->body);
}

}  // namespace zalveth::net
