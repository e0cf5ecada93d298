#include "actions/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace zalveth::actions {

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

Result<std::string> read_whole_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(from_io_errno(errno));
  std::string bytes;
  char buffer[65536];
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      ::close(fd);
      return std::unexpected(from_io_errno(error));
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

Result<void> write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(from_io_errno(errno));
  auto written = write_all(fd, bytes);
  if (::close(fd) != 0 && written) return std::unexpected(from_io_errno(errno));
  return written;
}

Result<void> replace_file_contents(const std::filesystem::path& path, std::string_view bytes) {
  std::error_code error;
  std::filesystem::path target = std::filesystem::canonical(path, error);
  if (error) target = path;

  std::string temporary = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
  int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected(from_io_errno(errno));

  auto filled = [&]() -> Result<void> {
    // mkostemp makes the file private to its owner; the launcher's file keeps the mode it had.
    struct stat info;
    if (::stat(target.c_str(), &info) == 0 && ::fchmod(fd, info.st_mode & 07777) != 0) {
      return std::unexpected(from_io_errno(errno));
    }
    if (auto written = write_all(fd, bytes); !written) return written;
    if (::fsync(fd) != 0) return std::unexpected(from_io_errno(errno));
    return {};
  }();
  if (::close(fd) != 0 && filled) filled = std::unexpected(from_io_errno(errno));
  if (filled && ::rename(temporary.c_str(), target.c_str()) != 0)
    filled = std::unexpected(from_io_errno(errno));
  if (!filled) ::unlink(temporary.c_str());
  return filled;
}

}  // namespace zalveth::actions
