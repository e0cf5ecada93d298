// The one shared HTTP client and file downloads.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "error.h"

namespace zalveth::net {

/// A reply read whole.
struct Response {
  long status = 0;           // after redirects
  std::string content_type;  // the Content-Type header, empty when absent
  std::string url;           // the URL that gave the reply, after redirects
  std::string body;
};

/// The HTTP client: user agent "zalveth-installer/<VERSION>", system certificate trust, proxies
/// from the environment, at most 10 redirects, no retries. Only http and https URLs are fetched,
/// also behind a redirect. Every transfer of the process runs on one shared event loop: kept-alive
/// connections are reused across tasks (at most 64 per host), HTTP/2 where the server offers it.
/// No total time-out; a connection not made within ZALVETH_CONNECT_TIMEOUT seconds (30) and a
/// reply that brings less than 1 byte a second for ZALVETH_STALL_TIMEOUT seconds (60) fail with
/// kind Timeout. Safe for concurrent use.
class Client {
 public:
  /// A plain GET of `url`, blocking the calling thread until the body is read whole into memory.
  /// On success, the reply whatever its status: judging it is the caller's. On failure, an
  /// HttpError naming `url`: kind Builder when the URL does not parse or libcurl cannot be
  /// loaded (nothing is sent then), Body for a body over 64 MiB, Cancelled at once when the
  /// calling task's stop token is set, and the kind of the network's failure otherwise.
  std::expected<Response, HttpError> get(const std::string& url) const;
};

/// `CLIENT->get(url)`: the client is built on first use and shared by every thread.
struct ClientAccess {
  const Client* operator->() const;
  const Client& operator*() const { return *operator->(); }
};
inline constexpr ClientAccess CLIENT{};

/// What a download must be before it replaces its target; a failed check is an HttpError of kind
/// Body naming the URL and what was wrong.
struct DownloadCheck {
  bool zip_archive = false;           // opens as a zip archive (every jar)
  std::optional<std::string> sha1;    // its SHA-1 in hexadecimal, any case
  std::optional<std::uint64_t> size;  // its length in bytes

  /// A jar's check: it must open as a zip archive.
  static DownloadCheck jar() { return {.zip_archive = true, .sha1 = {}, .size = {}}; }
};

/// Downloads `url` into the file `path`. The body streams into a temporary file beside `path`
/// (missing parent directories are created), which replaces `path` by a rename only once the
/// body is complete and passes `check`; memory stays flat whatever the size. A reply whose status
/// is not 2xx fails (kind Status). On failure `path` is as it was and no temporary file remains;
/// a body of up to 64 KiB is held in memory until it is complete, so a small download that fails
/// creates no directory either. Inside a task, stopping the task cancels it at once.
Result<void> download_file(const std::string& url, const std::filesystem::path& path,
                           const DownloadCheck& check = {});

namespace detail {
struct Transfer;
struct Completion;
}  // namespace detail

/// Many downloads at once on the shared event loop, without a thread each; they end in any order
/// and are taken in the order they end. Stopping the task that made the set, or destroying the
/// set, cancels every download still running; the destructor returns once they have all ended,
/// and removes their temporary files, so nothing of the set runs or writes after it. One owner
/// thread uses a set.
class DownloadSet {
 public:
  DownloadSet();
  ~DownloadSet();
  DownloadSet(const DownloadSet&) = delete;
  DownloadSet& operator=(const DownloadSet&) = delete;

  /// Starts downloading `url` into `path` as download_file does.
  void add(const std::string& url, const std::filesystem::path& path, const DownloadCheck& check = {});
  /// An entry that failed before it could start: `next` returns `error` in its turn.
  void add_failed(InstallerError error);
  /// Waits for the next download to end: its path, or its error. Nothing when none is left.
  std::optional<Result<std::filesystem::path>> next();
  /// Downloads added and not yet taken by `next`.
  std::size_t size() const { return outstanding_; }

 private:
  // The owner's alone, but for transfers_: the owner adds to it under completion_->mutex, which
  // the stop callback (run on the stopping thread) takes to read it.
  std::shared_ptr<detail::Completion> completion_;
  std::vector<std::shared_ptr<detail::Transfer>> transfers_;  // every download added
  std::vector<InstallerError> failed_;                        // add_failed, not yet taken
  std::size_t outstanding_ = 0;
  std::optional<std::stop_callback<std::function<void()>>> on_stop_;
};

/// The message to print when ZALVETH_CONNECT_TIMEOUT or ZALVETH_STALL_TIMEOUT holds a bad value
/// (each a whole number of seconds above 0); nothing when both are fine or unset.
std::optional<std::string> transfer_settings_error();

}  // namespace zalveth::net
