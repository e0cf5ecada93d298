#include "actions/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>

namespace zalveth::actions {

namespace {

namespace fs = std::filesystem;

// Opens a new file beside `target` for writing; 0666 lets the file-creation mask decide, as it
// would for a file written in place.
Result<std::pair<UniqueFd, fs::path>> create_temporary_file(const fs::path& target) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = temporary_sibling_name(target);
    UniqueFd fd(::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd) return std::pair{std::move(fd), candidate};
    if (errno != EEXIST) return std::unexpected(from_io_errno(errno));
  }
  return std::unexpected(from_io_errno(EEXIST));
}

// The replacement takes the place of the file it replaces: same mode, and the same owner and
// group where the process may set them (root may; a player rewriting their own file keeps
// them anyway).
Result<void> take_over_attributes(int fd, const struct stat& original) {
  if (::fchown(fd, original.st_uid, original.st_gid) != 0) {
    if (errno != EPERM) return std::unexpected(from_io_errno(errno));
    // Not the owner's to give: the group may still be ours to keep.
    if (::fchown(fd, static_cast<uid_t>(-1), original.st_gid) != 0 && errno != EPERM) {
      return std::unexpected(from_io_errno(errno));
    }
  }
  if (::fchmod(fd, original.st_mode & 07777) != 0) return std::unexpected(from_io_errno(errno));
  return {};
}

}  // namespace

namespace {

Result<std::string> read_fd(int fd) {
  std::string bytes;
  char buffer[65536];
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(from_io_errno(errno));
    }
    if (n == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace

Result<std::string> read_whole_file(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::unexpected(from_io_errno(errno));
  return read_fd(fd.get());
}

Result<LockedFile> LockedFile::open(const std::filesystem::path& path) {
  for (;;) {
    // O_NONBLOCK: opening a FIFO without a writer returns at once instead of waiting for one.
    UniqueFd opened_fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!opened_fd) return std::unexpected(from_io_errno(errno));
    const int fd = opened_fd.get();
    LockedFile file(std::move(opened_fd));
    struct stat opened;
    if (::fstat(fd, &opened) != 0) return std::unexpected(from_io_errno(errno));
    if (!S_ISREG(opened.st_mode)) return std::unexpected(from_io_errno(EINVAL));
    while (::flock(fd, LOCK_EX) != 0) {
      if (errno != EINTR) return std::unexpected(from_io_errno(errno));
    }
    // Whoever held the lock may have renamed a new file over this one: that one is the file now.
    struct stat current;
    if (::stat(path.c_str(), &current) == 0 && current.st_dev == opened.st_dev &&
        current.st_ino == opened.st_ino) {
      return file;
    }
  }
}

Result<std::string> LockedFile::read() const { return read_fd(fd_.get()); }

Result<void> replace_file_contents(const std::filesystem::path& path, std::string_view bytes) {
  std::error_code error;
  fs::path target = fs::canonical(path, error);
  if (error) target = path;
  struct stat original;
  std::optional<struct stat> existing;
  if (::stat(target.c_str(), &original) == 0) existing = original;

  auto created = create_temporary_file(target);
  if (!created) return std::unexpected(created.error());
  auto& [fd, temporary] = *created;
  auto filled = [&]() -> Result<void> {
    if (existing) {
      if (auto taken = take_over_attributes(fd.get(), *existing); !taken) return taken;
    }
    if (auto written = write_all(fd.get(), bytes); !written) return written;
    if (::fsync(fd.get()) != 0) return std::unexpected(from_io_errno(errno));
    return {};
  }();
  if (auto closed = fd.close(); !closed && filled) filled = std::move(closed);
  if (filled && ::rename(temporary.c_str(), target.c_str()) != 0) {
    filled = std::unexpected(from_io_errno(errno));
  }
  if (!filled) ::unlink(temporary.c_str());
  return filled;
}

Result<std::filesystem::path> create_temporary_sibling_directory(const std::filesystem::path& target) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = temporary_sibling_name(target);
    if (::mkdir(candidate.c_str(), 0777) == 0) return candidate;
    if (errno != EEXIST) return std::unexpected(from_io_errno(errno));
  }
  return std::unexpected(from_io_errno(EEXIST));
}

void remove_quietly(const std::filesystem::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

bool metadata_readable(const std::filesystem::path& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

Result<std::filesystem::path> create_canonical_directory(const std::filesystem::path& dir) {
  std::error_code error;
  if (!metadata_readable(dir)) {
    fs::create_directories(dir, error);
    if (error) return std::unexpected(from_io_error(error));
  }
  fs::path canonical = fs::canonical(dir, error);
  if (error) return std::unexpected(from_io_error(error));
  return canonical;
}

}  // namespace zalveth::actions
