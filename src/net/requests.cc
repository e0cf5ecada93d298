/*
 * Runs each GET in a task of its own and hands one stored answer to everyone who asks for that
 * URL. The first Requests on a thread creates a Shared and publishes it in the thread-local
 * current_set, where later Requests objects and fetch find it; download tasks adopt it on their
 * own threads. Shared's mutex guards the bookkeeping but is not held while a task is waited for.
 * The owner's destructor stops the set and then joins its GETs, while a PendingDownload joins its
 * own task and owns the temporary file until place moves it.
 */
#include "net/requests.h"

#include <map>
#include <mutex>
#include <system_error>
#include <utility>

#include "temporary_name.h"

namespace zalveth::net {

namespace {

namespace fs = std::filesystem;

// The answer is written inside call_once on joined and read only after it, which is what makes
// reading it without the mutex sound. Entries are held by shared_ptr so a caller can wait on one
// after letting go of the map.
struct Entry {
  runtime::JoinHandle<Answer> task;
  std::once_flag joined;
  std::optional<Answer> answer;
};

HttpError cancelled(const std::string& url, const std::string& why) {
  return HttpError{HttpErrorKind::Cancelled, url, "the transfer was stopped: " + why};
}

}  // namespace

struct Requests::Shared {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<Entry>> entries;     // guarded by mutex
  std::vector<runtime::JoinHandle<Result<void>>> downloads;  // guarded by mutex; for stopping only
  bool stopped = false;                                      // guarded by mutex

  std::shared_ptr<Entry> start(const std::string& url) {
    std::lock_guard lock(mutex);
    // operator[] adds a null pointer for a new URL, so a null entry means that no task exists yet.
    std::shared_ptr<Entry>& entry = entries[url];
    if (entry) return entry;
    entry = std::make_shared<Entry>();
    entry->task = runtime::spawn([url] { return CLIENT->get(url); });
    // A stopped set still creates the entry, so that get has a task to join.
    if (stopped) entry->task.abort();
    return entry;
  }

  Answer get(const std::string& url) {
    std::shared_ptr<Entry> entry = start(url);
    // The first caller joins the task; others asking for the same URL block here until the answer
    // is stored. The mutex is free meanwhile, so other URLs can still be started.
    std::call_once(entry->joined, [&] {
      runtime::TaskResult<Answer> result = entry->task.join();
      if (result) {
        entry->answer = std::move(*result);
      } else {
        // Only a task that ended without an answer comes here; an ordinary HTTP failure is already
        // inside the Answer above.
        entry->answer = std::unexpected(cancelled(url, result.error().message));
      }
    });
    return *entry->answer;
  }

  // Shares its lock with start, so a new request is either in the map for this loop or sees
  // stopped and aborts itself. It does not wait for the tasks.
  void stop_all() {
    std::lock_guard lock(mutex);
    stopped = true;
    for (auto& [url, entry] : entries) entry->task.abort();
    for (auto& download : downloads) download.abort();
  }

  // Waits for every GET; only the owner calls it, once nothing can start more.
  void wait_all() {
    std::map<std::string, std::shared_ptr<Entry>> all;
    {
      std::lock_guard lock(mutex);
      all = entries;
    }
    // Walks a copy of the map, so the mutex is not held during the joins. Entries that get has
    // already joined are skipped by call_once; for the others the result is dropped, even a
    // successful one, and a Cancelled answer fills the slot that get would dereference.
    for (auto& [url, entry] : all) {
      std::call_once(entry->joined, [&] {
        entry->task.join();
        entry->answer = std::unexpected(cancelled(url, "the installation no longer needs it"));
      });
    }
  }
};

namespace {

thread_local std::shared_ptr<Requests::Shared> current_set;

// Makes a set current on a task's thread for the task's duration.
class Adopt {
 public:
  explicit Adopt(std::shared_ptr<Requests::Shared> set)
      : previous_(std::exchange(current_set, std::move(set))) {}
  // Puts back what was current before, so later work on the same thread does not run into this
  // set.
  ~Adopt() { current_set = std::move(previous_); }
  Adopt(const Adopt&) = delete;
  Adopt& operator=(const Adopt&) = delete;

 private:
  std::shared_ptr<Requests::Shared> previous_;
};

}  // namespace

Requests::Requests() {
  if (current_set) {
    // A sharer registers no stop callback and its destructor does nothing; both are the owner's
    // part.
    shared_ = current_set;
    return;
  }
  shared_ = std::make_shared<Shared>();
  current_set = shared_;
  owner_ = true;
  // A stop of the installation's task reaches the transfers it started, which run in tasks of
  // their own and would not see it.
  stop_.emplace(runtime::current_stop_token(), [shared = shared_] { shared->stop_all(); });
}

Requests::~Requests() {
  if (!owner_) return;
  // Destroying the callback first waits for a run of it on another thread to finish. Stopping then
  // has to precede waiting, or wait_all would sit through whole transfers. The last line clears a
  // thread-local, so the owner must be destroyed on the thread that made it.
  stop_.reset();
  shared_->stop_all();
  shared_->wait_all();
  current_set.reset();
}

void Requests::start(const std::vector<std::string>& urls) {
  for (const std::string& url : urls) shared_->start(url);
}

Answer Requests::get(const std::string& url) { return shared_->get(url); }

PendingDownload Requests::download_early(fs::path dir, const std::string& file_name,
                                         std::function<Result<void>(const fs::path&)> download) {
  fs::path temporary = temporary_sibling_name(dir / file_name);
  auto task = runtime::spawn([set = shared_, temporary, download = std::move(download)] {
    Adopt adopt(set);
    return download(temporary);
  });
  {
    std::lock_guard lock(shared_->mutex);
    shared_->downloads.push_back(task);
    // The set may have been stopped between the spawn and this lock, when stop_all could not yet
    // see the task.
    if (shared_->stopped) task.abort();
  }
  return PendingDownload(std::move(task), std::move(temporary));
}

Answer fetch(const std::string& url) {
  if (current_set) return current_set->get(url);
  return CLIENT->get(url);
}

PendingDownload::PendingDownload(runtime::JoinHandle<Result<void>> task, fs::path temporary)
    : task_(std::move(task)), temporary_(std::move(temporary)) {}

PendingDownload::PendingDownload(PendingDownload&& other) noexcept
    : task_(std::move(other.task_)), temporary_(std::move(other.temporary_)), joined_(other.joined_) {
  // The source now counts as joined and has no file, so its destructor neither stops the task nor
  // removes the file. A moved-from path has no specified value, hence the explicit clear.
  other.joined_ = true;
  other.temporary_.clear();
}

PendingDownload::~PendingDownload() {
  if (!joined_) {
    task_.abort();
    (void)wait();
  }
  // The task has ended by now, so it cannot write the file again after the removal. A renamed file
  // is already gone from this path, while one that place had to copy is still here and is deleted.
  if (!temporary_.empty()) {
    std::error_code ignored;
    fs::remove(temporary_, ignored);
  }
}

Result<void> PendingDownload::wait() {
  // Set before the join so that the destructor does not join a second time.
  joined_ = true;
  runtime::TaskResult<Result<void>> result = task_.join();
  if (!result) return std::unexpected(from_message("the download stopped: " + result.error().message));
  return std::move(*result);
}

Result<void> PendingDownload::place(const fs::path& target) {
  if (auto downloaded = wait(); !downloaded) return downloaded;
  std::error_code error;
  if (fs::path parent = target.parent_path(); !parent.empty()) {
    fs::create_directories(parent, error);
    if (error) return std::unexpected(from_io_error(error));
  }
  fs::rename(temporary_, target, error);
  if (error == std::errc::cross_device_link) {
    // The temporary file sits on another file system than the target: copy it over instead.
    fs::copy_file(temporary_, target, fs::copy_options::overwrite_existing, error);
  }
  // copy_file clears error when it succeeds, so this reports whichever of the two steps ran last.
  if (error) return std::unexpected(from_io_error(error));
  return {};
}

}  // namespace zalveth::net
