#include "net/client.h"

#include <curl/curl.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <stop_token>
#include <system_error>

#include "net/curl_library.h"
#include "net/transfer_loop.h"
#include "runtime/task.h"
#include "settings.h"
#include "text.h"
#include "zip_library.h"

namespace zalveth::net {

namespace fs = std::filesystem;
using detail::Completion;
using detail::Transfer;

namespace {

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

// What keeps a URL from being fetched before anything is sent: no HTTP library, or a URL that
// does not parse.
std::optional<HttpError> refuse(const std::string& url) {
  const auto& library = curl_library();
  if (!library) return HttpError{HttpErrorKind::Builder, url, library.error()};
  return check_url(*library, url);
}

HttpError cancelled_error(const std::string& url) {
  return HttpError{HttpErrorKind::Cancelled, url, "the transfer was stopped because its task was cancelled"};
}

// What keeps a transfer from starting at all: `refuse`, or a task that was asked to stop before
// it got here.
std::optional<HttpError> refuse_to_start(const std::string& url) {
  if (auto refused = refuse(url)) return refused;
  if (runtime::current_stop_token().stop_requested()) return cancelled_error(url);
  return std::nullopt;
}

std::shared_ptr<Transfer> new_transfer(const std::string& url, std::shared_ptr<Completion> completion) {
  auto transfer = std::make_shared<Transfer>();
  transfer->url = url;
  transfer->completion = std::move(completion);
  {
    std::lock_guard lock(transfer->completion->mutex);
    ++transfer->completion->started;
  }
  return transfer;
}

// Starts the transfer and waits for its end; the task's stop token cancels it.
void run_to_end(const std::shared_ptr<Transfer>& transfer) {
  std::stop_token stop = runtime::current_stop_token();
  detail::start_transfer(transfer);
  std::stop_callback cancel(stop, [transfer] { detail::cancel_transfers({transfer}); });
  transfer->completion->take();
}

// The reply of a transfer that got a whole body, moved out of it. Its URL is the one that
// answered, after redirects; should curl not name it, the URL asked for stands in.
Response take_response(Transfer& transfer) {
  Response response;
  response.status = transfer.status;
  response.content_type = std::move(transfer.content_type);
  response.url = transfer.effective_url.empty() ? transfer.url : std::move(transfer.effective_url);
  response.body = std::move(transfer.body);
  return response;
}

// The transfer's failure as the HTTP layer reports it, or nothing when it got a whole reply.
std::optional<HttpError> failure_of(const Transfer& transfer) {
  const std::string& url = transfer.url;
  if (transfer.setup_error) return HttpError{HttpErrorKind::Builder, url, *transfer.setup_error};
  if (transfer.cancelled || transfer.code == CURLE_ABORTED_BY_CALLBACK) return cancelled_error(url);
  if (transfer.code == CURLE_OK) return std::nullopt;
  if (transfer.too_large) {
    return HttpError{HttpErrorKind::Body, url,
                     "the body is larger than " + std::to_string(detail::MAX_MEMORY_BODY >> 20) +
                         " MiB, too large for a JSON document"};
  }
  if (transfer.out_of_memory)
    return HttpError{HttpErrorKind::Body, url, "out of memory while reading the body"};
  const CurlLibrary& curl = *curl_library();
  return HttpError{kind_of(transfer.code, transfer.redirects > 0, transfer.status != 0), url,
                   describe(curl, transfer.code, transfer.error_buffer, transfer.os_errno)};
}

bool is_success(long status) { return status >= 200 && status <= 299; }

// Why the file is no zip archive, or nothing when it opens as one.
std::optional<std::string> zip_problem(const fs::path& path) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (archive != nullptr) {
    zip_discard(archive);
    return std::nullopt;
  }
  return zip_error_message(code);
}

// Why the complete body may not replace the target, or nothing.
std::optional<std::string> check_problem(const detail::FileSink& sink) {
  if (sink.expect_size && sink.bytes != *sink.expect_size) {
    return "the body has " + std::to_string(sink.bytes) + " bytes, not the " +
           std::to_string(*sink.expect_size) + " that were announced";
  }
  if (sink.expect_sha1) {
    Sha1 running = sink.sha1;
    std::string actual = running.hex_digest();
    if (actual != ascii_lower(*sink.expect_sha1)) {
      return "the body's SHA-1 is " + actual + ", not the announced " + *sink.expect_sha1;
    }
  }
  if (sink.expect_zip) {
    if (auto loaded = require_zip_library(); !loaded) return loaded.error().message();
    if (auto problem = zip_problem(sink.temporary)) return "the body is not a zip archive: " + *problem;
  }
  return std::nullopt;
}

void remove_temporary(detail::FileSink& sink) {
  if (!sink.temporary.empty() && !sink.concluded) ::unlink(sink.temporary.c_str());
  sink.concluded = true;
}

// The owner's steps once a download has ended: the checks, then the rename over the target. On
// failure the temporary file is removed and the target stays as it was.
Result<void> conclude(Transfer& transfer) {
  detail::FileSink& sink = transfer.file;
  auto fail = [&](InstallerError error) -> Result<void> {
    remove_temporary(sink);
    return std::unexpected(std::move(error));
  };
  if (sink.io_error) return fail(*sink.io_error);
  if (auto failure = failure_of(transfer)) return fail(from_request_error(*failure));
  if (!is_success(transfer.status)) {
    return fail(from_request_error(HttpError{HttpErrorKind::Status, transfer.url,
                                             describe_status(transfer.status, transfer.effective_url)}));
  }
  if (sink.temporary.empty()) {
    // Small enough to have been held whole: the file is made only now.
    bool opened = detail::open_file_sink(sink);
    if (auto closed = sink.fd.close(); !closed && opened) {
      sink.io_error = std::move(closed.error());
      opened = false;
    }
    if (!opened) return fail(*sink.io_error);
  }
  if (auto problem = check_problem(sink)) {
    return fail(from_request_error(HttpError{HttpErrorKind::Body, transfer.url, *problem}));
  }
  if (::rename(sink.temporary.c_str(), sink.target.c_str()) != 0) return fail(from_io_errno(errno));
  sink.concluded = true;
  return {};
}

std::shared_ptr<Transfer> new_download(const std::string& url, const fs::path& path,
                                       const DownloadCheck& check, std::shared_ptr<Completion> completion) {
  auto transfer = new_transfer(url, std::move(completion));
  transfer->to_file = true;
  transfer->file.target = path;
  transfer->file.expect_zip = check.zip_archive;
  transfer->file.expect_sha1 = check.sha1;
  transfer->file.expect_size = check.size;
  return transfer;
}

}  // namespace

std::expected<Response, HttpError> Client::get(const std::string& url) const {
  if (auto refused = refuse_to_start(url)) return std::unexpected(*refused);
  auto transfer = new_transfer(url, std::make_shared<Completion>());
  run_to_end(transfer);
  if (auto failure = failure_of(*transfer)) return std::unexpected(*failure);
  return take_response(*transfer);
}

const Client* ClientAccess::operator->() const {
  static const Client client;
  return &client;
}

Result<void> download_file(const std::string& url, const fs::path& path, const DownloadCheck& check) {
  if (auto refused = refuse_to_start(url)) return std::unexpected(from_request_error(*refused));
  auto transfer = new_download(url, path, check, std::make_shared<Completion>());
  run_to_end(transfer);
  return conclude(*transfer);
}

DownloadSet::DownloadSet() : completion_(std::make_shared<Completion>()) {
  std::stop_token stop = runtime::current_stop_token();
  if (stop.stop_possible()) {
    // Runs on the stopping thread; the list is the owner's, so copy it under the queue's lock.
    std::function<void()> cancel_running = [completion = completion_, this] {
      std::vector<std::shared_ptr<Transfer>> running;
      {
        std::lock_guard lock(completion->mutex);
        running = transfers_;
      }
      detail::cancel_transfers(std::move(running));
    };
    on_stop_.emplace(stop, std::move(cancel_running));
  }
}

DownloadSet::~DownloadSet() {
  on_stop_.reset();
  detail::cancel_transfers(transfers_);
  while (std::shared_ptr<Transfer> ended = completion_->take()) remove_temporary(ended->file);
  // Ended and taken by next() earlier: already concluded. Ended but not taken: removed above.
}

void DownloadSet::add(const std::string& url, const fs::path& path, const DownloadCheck& check) {
  ++outstanding_;
  if (auto refused = refuse(url)) {
    failed_.push_back(from_request_error(*refused));
    return;
  }
  auto transfer = new_download(url, path, check, completion_);
  {
    std::lock_guard lock(completion_->mutex);
    transfers_.push_back(transfer);
  }
  detail::start_transfer(std::move(transfer));
}

void DownloadSet::add_failed(InstallerError error) {
  ++outstanding_;
  failed_.push_back(std::move(error));
}

std::optional<Result<fs::path>> DownloadSet::next() {
  if (outstanding_ == 0) return std::nullopt;
  --outstanding_;
  if (!failed_.empty()) {
    InstallerError error = std::move(failed_.front());
    failed_.erase(failed_.begin());
    return Result<fs::path>(std::unexpected(std::move(error)));
  }
  std::shared_ptr<Transfer> ended = completion_->take();
  if (auto concluded = conclude(*ended); !concluded)
    return Result<fs::path>(std::unexpected(concluded.error()));
  return Result<fs::path>(ended->file.target);
}

std::optional<std::string> transfer_settings_error() {
  for (const char* name : {detail::CONNECT_TIMEOUT_SETTING, detail::STALL_TIMEOUT_SETTING}) {
    if (auto value = positive_number_setting(name); !value) return value.error();
  }
  return std::nullopt;
}

}  // namespace zalveth::net
