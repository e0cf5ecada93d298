// The one event loop that runs every HTTP transfer of the process: one thread, one libcurl multi
// handle, so connections are kept alive and reused across tasks and HTTP/2 streams share one
// connection. Callers block on their own transfer (net::Client::get, net::download_file) or take
// many from one completion queue (net::DownloadSet); no transfer needs a thread of its own.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "error.h"
#include "fd_io.h"
#include "sha1.h"

namespace zalveth::net::detail {

/// Connections per host: enough that the libraries of a usual server installation (40 or so) go
/// out in one round trip to an HTTP/1.1 server; an HTTP/2 server gets them all on one connection.
inline constexpr long MAX_HOST_CONNECTIONS = 64;
/// A server that serves fewer connections than that (one thread per connection, an idle
/// connection kept for seconds) leaves the extra ones unanswered. A transfer that has had no
/// answer for this long, and for four times as long as the host's last answered transfer took,
/// while a connection to its host has just gone idle, is moved onto that connection.
inline constexpr std::chrono::milliseconds UNANSWERED_BEFORE_MOVE{250};
/// Transfers handed to libcurl at once; the others wait in the loop's own queue, holding no
/// libcurl handle.
inline constexpr std::size_t MAX_ACTIVE_TRANSFERS = 128;
/// A body read into memory (a JSON document) may not be larger.
inline constexpr std::size_t MAX_MEMORY_BODY = 64u << 20;
/// A body streamed to a file is held in memory up to this size before the file is made, so a
/// small download that fails touches nothing on disk.
inline constexpr std::size_t HELD_FILE_BODY = 64u << 10;

/// The body of a download: a temporary file beside the target. Used by the loop thread while
/// the transfer runs and by the owner once it has ended.
struct FileSink {
  std::filesystem::path target;
  std::filesystem::path temporary;  // empty until the file is made
  UniqueFd fd;
  std::string held;  // bytes not yet written because the file is not made yet
  Sha1 sha1;         // fed only when expect_sha1 is set
  std::uint64_t bytes = 0;
  std::optional<InstallerError> io_error;  // making the directory or the file, or writing, failed
  bool concluded = false;                  // the owner has renamed or removed the temporary file

  // What the body must be before it replaces the target.
  bool expect_zip = false;
  std::optional<std::string> expect_sha1;
  std::optional<std::uint64_t> expect_size;
};

/// Makes the target's missing directories and the temporary file, and writes the held bytes;
/// false with `io_error` set on failure. The descriptor stays open.
bool open_file_sink(FileSink& sink);

struct Completion;

/// One GET. The owner fills the request fields, starts it and waits for its completion; the loop
/// thread alone touches the rest until it pushes the transfer to its completion queue.
struct Transfer {
  // Request.
  std::string url;
  bool to_file = false;
  std::shared_ptr<Completion> completion;

  // Body.
  std::string body;  // when not to_file
  bool too_large = false;
  bool out_of_memory = false;
  FileSink file;  // when to_file

  // Outcome, complete when the transfer reaches its completion queue.
  char error_buffer[CURL_ERROR_SIZE] = {};
  bool cancelled = false;
  std::optional<std::string> setup_error;  // libcurl could not start it
  CURLcode code = CURLE_OK;
  long status = 0;
  long os_errno = 0;
  long redirects = 0;
  std::string content_type;
  std::string effective_url;

  // Loop thread only.
  enum class Stage { Waiting, Active, Ended };
  Stage stage = Stage::Waiting;
  CURL* easy = nullptr;
  std::string origin;                              // scheme, host and port of `url`
  std::chrono::steady_clock::time_point added_at;  // handed to libcurl (again)
};

/// Ended transfers, in the order they ended. Safe for concurrent use; State below is protected by
/// `mutex`.
struct Completion {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<std::shared_ptr<Transfer>> ended;
  std::size_t started = 0;  // transfers started with this queue and not yet taken from it

  void push(std::shared_ptr<Transfer> transfer);
  /// Waits for the next ended transfer; nullptr when none is outstanding.
  std::shared_ptr<Transfer> take();
};

/// Hands `transfer` to the loop (started on first use). Safe from any thread.
void start_transfer(std::shared_ptr<Transfer> transfer);
/// Asks the loop to end the transfers that have not ended yet, as cancelled. Returns at once; each
/// still reaches its completion queue. Safe from any thread.
void cancel_transfers(std::vector<std::shared_ptr<Transfer>> transfers);

/// The environment settings of the two time-outs below, in seconds.
inline constexpr const char* CONNECT_TIMEOUT_SETTING = "ZALVETH_CONNECT_TIMEOUT";
inline constexpr const char* STALL_TIMEOUT_SETTING = "ZALVETH_STALL_TIMEOUT";

/// The connect time-out and the stall time in seconds: ZALVETH_CONNECT_TIMEOUT (default 30) and
/// ZALVETH_STALL_TIMEOUT (default 60); a transfer that gets less than one byte a second for the
/// stall time ends. Read once.
struct TransferLimits {
  long connect_seconds = 30;
  long stall_seconds = 60;
};
const TransferLimits& transfer_limits();

}  // namespace zalveth::net::detail
