#include "fd_io.h"

#include <unistd.h>

#include <cerrno>

namespace zalveth {

void UniqueFd::reset(int fd) noexcept {
  // A descriptor is gone after close even when close reports an error, so it is never retried.
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

Result<void> UniqueFd::close() {
  if (fd_ < 0) return {};
  if (::close(std::exchange(fd_, -1)) != 0) return std::unexpected(from_io_errno(errno));
  return {};
}

Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(from_io_errno(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

Result<void> write_all(std::FILE* stream, std::string_view bytes) {
  bool whole = std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
  if (std::fflush(stream) != 0 || !whole) return std::unexpected(from_io_errno(errno));
  return {};
}

}  // namespace zalveth
