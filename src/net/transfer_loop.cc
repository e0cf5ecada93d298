#include "net/transfer_loop.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "fd_io.h"
#include "net/client.h"
#include "net/curl_library.h"
#include "settings.h"
#include "temporary_name.h"
#include "version.h"

namespace zalveth::net::detail {

namespace fs = std::filesystem;

void Completion::push(std::shared_ptr<Transfer> transfer) {
  {
    std::lock_guard lock(mutex);
    ended.push_back(std::move(transfer));
  }
  cv.notify_all();
}

std::shared_ptr<Transfer> Completion::take() {
  std::unique_lock lock(mutex);
  if (started == 0) return nullptr;
  cv.wait(lock, [&] { return !ended.empty(); });
  std::shared_ptr<Transfer> next = std::move(ended.front());
  ended.pop_front();
  --started;
  return next;
}

const TransferLimits& transfer_limits() {
  static const TransferLimits limits = [] {
    TransferLimits read;
    // A bad value was refused at start-up; code without start-up (tests) keeps the default.
    if (auto connect = positive_number_setting(CONNECT_TIMEOUT_SETTING); connect && *connect) {
      read.connect_seconds = static_cast<long>(std::min<std::size_t>(**connect, 1u << 30));
    }
    if (auto stall = positive_number_setting(STALL_TIMEOUT_SETTING); stall && *stall) {
      read.stall_seconds = static_cast<long>(std::min<std::size_t>(**stall, 1u << 30));
    }
    return read;
  }();
  return limits;
}

namespace {

// --- Bodies -----------------------------------------------------------------------------------

size_t write_to_memory(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  size_t length = size * count;
  if (transfer->body.size() + length > MAX_MEMORY_BODY) {
    transfer->too_large = true;
    return 0;  // curl ends the transfer with a write error
  }
  try {
    transfer->body.append(data, length);
  } catch (const std::bad_alloc&) {
    transfer->out_of_memory = true;
    return 0;
  }
  return length;
}

}  // namespace

// Makes the temporary file (and the target's missing directories) and writes what was held.
bool open_file_sink(FileSink& sink) {
  std::error_code error;
  fs::path parent = sink.target.parent_path();
  if (!parent.empty()) {
    bool exists = fs::exists(parent, error);
    if (!error && !exists) fs::create_directories(parent, error);
    if (error) {
      sink.io_error = from_io_error(error);
      return false;
    }
  }
  sink.temporary = temporary_sibling_name(sink.target);
  sink.fd = UniqueFd(::open(sink.temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!sink.fd) {
    sink.io_error = from_io_errno(errno);
    sink.temporary.clear();
    return false;
  }
  if (auto written = write_all(sink.fd.get(), sink.held); !written) {
    sink.io_error = std::move(written.error());
    return false;
  }
  std::string().swap(sink.held);
  return true;
}

namespace {

size_t write_to_file(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  size_t length = size * count;
  long status = 0;
  curl_library()->easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
  // An error page is no file: its body is dropped and the status is reported at the end.
  if (status < 200 || status > 299) return length;
  FileSink& sink = transfer->file;
  // Hashing every byte is work that only a body with a digest to meet needs.
  if (sink.expect_sha1) sink.sha1.update(data, length);
  sink.bytes += length;
  if (!sink.fd) {
    if (sink.held.size() + length <= HELD_FILE_BODY) {
      sink.held.append(data, length);
      return length;
    }
    if (!open_file_sink(sink)) return 0;
  }
  if (auto written = write_all(sink.fd.get(), std::string_view(data, length)); !written) {
    sink.io_error = std::move(written.error());
    return 0;
  }
  return length;
}

// --- The loop ---------------------------------------------------------------------------------

// "https://host:port" of a URL: what connections are shared by.
std::string origin_of(const std::string& url) {
  std::size_t scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  return url.substr(0, url.find('/', scheme + 3));
}

class TransferLoop {
 public:
  TransferLoop() : curl_(*curl_library()), user_agent_("zalveth-installer/" + std::string(VERSION)) {
    multi_ = curl_.multi_init();
    if (multi_ == nullptr) return;
    curl_.multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, MAX_HOST_CONNECTIONS);
    curl_.multi_setopt(multi_, CURLMOPT_MAXCONNECTS, MAX_HOST_CONNECTIONS);
    curl_.multi_setopt(multi_, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_MULTIPLEX));
    thread_ = std::thread([this] { run(); });
  }

  ~TransferLoop() {
    if (multi_ == nullptr) return;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    curl_.multi_wakeup(multi_);
    thread_.join();
    curl_.multi_cleanup(multi_);
  }
  TransferLoop(const TransferLoop&) = delete;
  TransferLoop& operator=(const TransferLoop&) = delete;

  void start(std::shared_ptr<Transfer> transfer) {
    if (multi_ == nullptr) {
      transfer->setup_error = "the HTTP library could not be initialised";
      end(std::move(transfer));
      return;
    }
    transfer->origin = origin_of(transfer->url);
    {
      std::lock_guard lock(mutex_);
      incoming_.push_back(std::move(transfer));
    }
    curl_.multi_wakeup(multi_);
  }

  void cancel(std::vector<std::shared_ptr<Transfer>> transfers) {
    if (multi_ == nullptr) return;
    {
      std::lock_guard lock(mutex_);
      for (auto& transfer : transfers) cancels_.push_back(std::move(transfer));
    }
    curl_.multi_wakeup(multi_);
  }

 private:
  void run() {
    while (true) {
      std::deque<std::shared_ptr<Transfer>> incoming;
      std::vector<std::shared_ptr<Transfer>> cancels;
      bool stopping;
      {
        std::lock_guard lock(mutex_);
        incoming.swap(incoming_);
        cancels.swap(cancels_);
        stopping = stopping_;
      }
      for (auto& transfer : incoming) waiting_.push_back(std::move(transfer));
      for (auto& transfer : cancels) cancel_one(transfer);
      if (!cancels.empty()) end_cancelled_waiting();
      if (stopping) {
        end_everything();
        return;
      }
      admit();
      int running = 0;
      curl_.multi_perform(multi_, &running);
      int queued = 0;
      while (CURLMsg* message = curl_.multi_info_read(multi_, &queued)) {
        if (message->msg != CURLMSG_DONE) continue;
        auto found = active_.find(message->easy_handle);
        if (found == active_.end()) continue;
        std::shared_ptr<Transfer> transfer = found->second;
        transfer->code = message->data.result;
        if (transfer->code == CURLE_OK) {
          HostState& host = hosts_[transfer->origin];
          ++host.idle;
          host.last_answer = std::chrono::steady_clock::now() - transfer->added_at;
        }
        finish(found);
        end(std::move(transfer));
      }
      bool moved = move_unanswered();
      // Freed places go to waiting transfers before the next wait.
      if (admit() || moved) continue;
      // While transfers run, look every 100 ms for unanswered ones.
      curl_.multi_poll(multi_, nullptr, 0, active_.empty() ? 60000 : 100, nullptr);
    }
  }

  // Hands waiting transfers to libcurl while there is room; true when any was added.
  bool admit() {
    bool added = false;
    while (!waiting_.empty() && active_.size() < MAX_ACTIVE_TRANSFERS) {
      std::shared_ptr<Transfer> transfer = std::move(waiting_.front());
      waiting_.pop_front();
      if (transfer->cancelled) {
        end(std::move(transfer));
        continue;
      }
      CURL* easy = curl_.easy_init();
      if (easy == nullptr) {
        transfer->setup_error = "the HTTP library could not be initialised";
        end(std::move(transfer));
        continue;
      }
      transfer->easy = easy;
      configure(*transfer);
      CURLMcode code = curl_.multi_add_handle(multi_, easy);
      if (code != CURLM_OK) {
        transfer->setup_error = curl_.multi_strerror(code);
        curl_.easy_cleanup(easy);
        transfer->easy = nullptr;
        end(std::move(transfer));
        continue;
      }
      transfer->stage = Transfer::Stage::Active;
      transfer->added_at = std::chrono::steady_clock::now();
      // It will take an idle connection to its host when there is one.
      HostState& host = hosts_[transfer->origin];
      if (host.idle > 0) --host.idle;
      active_.emplace(easy, std::move(transfer));
      added = true;
    }
    return added;
  }

  // Moves the longest-unanswered transfer of each host onto a connection of that host that has
  // gone idle; true when any was moved.
  bool move_unanswered() {
    bool moved = false;
    auto now = std::chrono::steady_clock::now();
    for (auto& [origin, host] : hosts_) {
      if (host.idle <= 0) continue;
      auto patience =
          std::max<std::chrono::steady_clock::duration>(UNANSWERED_BEFORE_MOVE, 4 * host.last_answer);
      Transfer* oldest = nullptr;
      for (auto& [easy, transfer] : active_) {
        if (transfer->origin != origin || now - transfer->added_at < patience) continue;
        long status = 0;
        curl_.easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        if (status != 0) continue;
        if (oldest == nullptr || transfer->added_at < oldest->added_at) oldest = transfer.get();
      }
      if (oldest == nullptr) continue;
      // Nothing of the reply has arrived, so nothing was written: the request starts over, and its
      // unanswered connection is closed, which also frees the server's place for it.
      curl_.multi_remove_handle(multi_, oldest->easy);
      if (CURLMcode code = curl_.multi_add_handle(multi_, oldest->easy); code != CURLM_OK) {
        // Outside libcurl it would never end, and its owner would wait for ever.
        oldest->setup_error = curl_.multi_strerror(code);
        auto found = active_.find(oldest->easy);
        std::shared_ptr<Transfer> keep = found->second;
        finish(found);
        end(std::move(keep));
        continue;
      }
      oldest->added_at = now;
      --host.idle;
      moved = true;
    }
    return moved;
  }

  void configure(Transfer& transfer) {
    CURL* easy = transfer.easy;
    const TransferLimits& limits = transfer_limits();
    curl_.easy_setopt(easy, CURLOPT_URL, transfer.url.c_str());
    curl_.easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_.easy_setopt(easy, CURLOPT_USERAGENT, user_agent_.c_str());
    // An HTTP client only: other schemes (file:, ftp:, ...) are refused, also behind a redirect.
    curl_.easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_.easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_.easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_.easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    curl_.easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // No total time-out: a large download on a slow line may take as long as it needs, but a
    // connection that never comes up or a reply that stops arriving ends.
    curl_.easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, limits.connect_seconds);
    curl_.easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_.easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, limits.stall_seconds);
    // Over TLS the first answer tells whether the server multiplexes; waiting for it puts parallel
    // transfers on one HTTP/2 connection instead of opening one each. Plain HTTP is HTTP/1.1 here.
    if (transfer.url.starts_with("https:")) curl_.easy_setopt(easy, CURLOPT_PIPEWAIT, 1L);
    // The buffer and the write target live in the transfer, which outlives its easy handle.
    curl_.easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.error_buffer);
    curl_.easy_setopt(easy, CURLOPT_WRITEFUNCTION, transfer.to_file ? write_to_file : write_to_memory);
    curl_.easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
  }

  // Collects what the owner needs from the easy handle and lets the handle go.
  void finish(std::unordered_map<CURL*, std::shared_ptr<Transfer>>::iterator found) {
    CURL* easy = found->first;
    Transfer& transfer = *found->second;
    curl_.easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &transfer.status);
    curl_.easy_getinfo(easy, CURLINFO_OS_ERRNO, &transfer.os_errno);
    curl_.easy_getinfo(easy, CURLINFO_REDIRECT_COUNT, &transfer.redirects);
    char* text = nullptr;
    if (curl_.easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &text) == CURLE_OK && text)
      transfer.content_type = text;
    text = nullptr;
    if (curl_.easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &text) == CURLE_OK && text)
      transfer.effective_url = text;
    curl_.multi_remove_handle(multi_, easy);
    curl_.easy_cleanup(easy);
    transfer.easy = nullptr;
    active_.erase(found);
  }

  void cancel_one(const std::shared_ptr<Transfer>& transfer) {
    if (transfer->stage == Transfer::Stage::Ended) return;
    transfer->cancelled = true;
    if (transfer->stage == Transfer::Stage::Waiting) return;  // ended by end_cancelled_waiting
    auto found = active_.find(transfer->easy);
    if (found == active_.end()) return;
    std::shared_ptr<Transfer> keep = found->second;
    finish(found);
    end(std::move(keep));
  }

  void end_cancelled_waiting() {
    std::deque<std::shared_ptr<Transfer>> still;
    for (auto& transfer : waiting_) {
      if (transfer->cancelled) {
        end(std::move(transfer));
      } else {
        still.push_back(std::move(transfer));
      }
    }
    waiting_.swap(still);
  }

  void end_everything() {
    while (!active_.empty()) {
      std::shared_ptr<Transfer> transfer = active_.begin()->second;
      transfer->cancelled = true;
      finish(active_.begin());
      end(std::move(transfer));
    }
    for (auto& transfer : waiting_) {
      transfer->cancelled = true;
      end(std::move(transfer));
    }
    waiting_.clear();
  }

  // The file's descriptor is closed here, so a transfer that has ended holds no descriptor.
  static void end(std::shared_ptr<Transfer> transfer) {
    transfer->stage = Transfer::Stage::Ended;
    if (auto closed = transfer->file.fd.close(); !closed && !transfer->file.io_error) {
      transfer->file.io_error = std::move(closed.error());
    }
    std::shared_ptr<Completion> completion = transfer->completion;
    completion->push(std::move(transfer));
  }

  const CurlLibrary& curl_;
  const std::string user_agent_;
  CURLM* multi_ = nullptr;
  std::thread thread_;

  // State below is protected by mutex_: what other threads hand to the loop.
  std::mutex mutex_;
  std::deque<std::shared_ptr<Transfer>> incoming_;
  std::vector<std::shared_ptr<Transfer>> cancels_;
  bool stopping_ = false;

  // State below belongs to the loop thread.
  struct HostState {
    int idle = 0;  // connections that have answered and not been taken again, as far as known
    std::chrono::steady_clock::duration last_answer{};  // how long its last answered transfer took
  };
  std::unordered_map<std::string, HostState> hosts_;
  std::deque<std::shared_ptr<Transfer>> waiting_;
  std::unordered_map<CURL*, std::shared_ptr<Transfer>> active_;
};

CURLcode global_init(const CurlLibrary& curl) {
  // curl_global_init is not thread-safe and must run before any other curl call.
  static const CURLcode code = curl.global_init(CURL_GLOBAL_DEFAULT);
  return code;
}

TransferLoop* loop() {
  // Built by the first transfer; its destructor at exit ends what still runs and joins the thread.
  static TransferLoop instance;
  return &instance;
}

}  // namespace

void start_transfer(std::shared_ptr<Transfer> transfer) {
  const auto& library = curl_library();
  if (!library || global_init(*library) != CURLE_OK) {
    transfer->setup_error = library ? "the HTTP library could not be initialised" : library.error();
    std::shared_ptr<Completion> completion = transfer->completion;
    completion->push(std::move(transfer));
    return;
  }
  loop()->start(std::move(transfer));
}

void cancel_transfers(std::vector<std::shared_ptr<Transfer>> transfers) {
  if (!curl_library()) return;
  loop()->cancel(std::move(transfers));
}

}  // namespace zalveth::net::detail
