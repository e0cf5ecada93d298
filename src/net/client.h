// The one shared HTTP client and file downloads.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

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
/// from the environment, at most 10 redirects, no time-outs, no retries. Only http and https
/// URLs are fetched, also behind a redirect.
class Client {
 public:
  Client();

  /// A plain GET of `url` with the whole body read. The status is not examined. A transfer
  /// made inside a task stops (kind Cancelled) once the task's stop token is set.
  std::expected<Response, HttpError> get(const std::string& url) const;

  const std::string& user_agent() const { return user_agent_; }

 private:
  std::string user_agent_;
};

/// `CLIENT->get(url)`: the client is built on first use and shared by every thread.
struct ClientAccess {
  const Client* operator->() const;
  const Client& operator*() const { return *operator->(); }
};
inline constexpr ClientAccess CLIENT{};

/// Downloads `url` into the file `path`: the body is read whole first, so a failed request
/// touches nothing; a reply whose status is not 2xx fails (kind Status) and writes nothing;
/// missing parent directories are created; an existing file is removed before writing.
Result<void> download_file(const std::string& url, const std::filesystem::path& path);

}  // namespace zalveth::net
