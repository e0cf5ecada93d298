// The requests of one installation: each URL fetched once, every request started as soon as its
// URL is known, the answers taken by the steps in their own order.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "error.h"
#include "net/client.h"
#include "runtime/task.h"

namespace zalveth::net {

using Answer = std::expected<Response, HttpError>;

class PendingDownload;

/// The set of GETs of one installation, keyed by URL. The first `Requests` made on a thread owns
/// a new set and makes it the thread's current one for as long as it lives; one made while a set
/// is current shares that set, so the command line's resolution and the installer it then runs
/// ask one set. Every typed fetch on the thread goes through the current set (see `fetch`).
///
/// A request started early fails only where a step takes its answer, so errors still come in the
/// order of the steps. When the owner goes (the installation ended, perhaps at a failure), or the
/// task that made it is asked to stop, every request still running is stopped; the owner waits
/// for them, so no transfer outlives the installation.
class Requests {
 public:
  Requests();
  ~Requests();
  Requests(const Requests&) = delete;
  Requests& operator=(const Requests&) = delete;

  /// Starts a GET of each URL that has not been started, each in a task of its own.
  void start(const std::vector<std::string>& urls);
  void start(const std::string& url) { start(std::vector{url}); }

  /// The answer for `url`, waited for; a URL not started yet is started now. Every call for one
  /// URL gets the same answer.
  Answer get(const std::string& url);

  /// Starts a download before the step that places the file. `download` runs in a task of its own
  /// with this set current (so it may wait for answers of the set) and writes the path it is
  /// given: a hidden temporary file named after `file_name` in `dir`, which must exist. The
  /// pending download must not outlive this set.
  PendingDownload download_early(std::filesystem::path dir, const std::string& file_name,
                                 std::function<Result<void>(const std::filesystem::path&)> download);

  struct Shared;

 private:
  // Not thread-safe; one owner, the thread that made it. The set it points to is used by every
  // task of the installation and guards its own state (requests.cc).
  std::shared_ptr<Shared> shared_;
  bool owner_ = false;
  std::optional<std::stop_callback<std::function<void()>>> stop_;
};

/// A GET through the thread's current set of requests, or a plain `CLIENT->get` without one.
Answer fetch(const std::string& url);

/// A file being downloaded ahead of its step (see `Requests::download_early`).
class PendingDownload {
 public:
  PendingDownload(runtime::JoinHandle<Result<void>> task, std::filesystem::path temporary);
  PendingDownload(PendingDownload&& other) noexcept;
  PendingDownload& operator=(PendingDownload&&) = delete;
  /// Not placed: stops the download, waits for it and removes what it wrote.
  ~PendingDownload();

  /// Waits for the download and moves the file to `target`, creating its missing directories and
  /// replacing a file of that name. The download's failure is returned here, at the step that
  /// needs the file.
  Result<void> place(const std::filesystem::path& target);

 private:
  Result<void> wait();

  // Not thread-safe; one owner.
  runtime::JoinHandle<Result<void>> task_;
  std::filesystem::path temporary_;
  bool joined_ = false;
};

}  // namespace zalveth::net
