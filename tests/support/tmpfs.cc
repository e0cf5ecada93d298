/*
 * Mounts a tmpfs on a fresh temporary directory, fills it to a chosen level and lists the empty
 * files in a tree. A Tmpfs owns its directory through point_, and whichever object holds it last
 * does the unmounting.
 */
#include "support/tmpfs.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace zalveth::testing {

std::optional<Tmpfs> Tmpfs::mount(std::size_t bytes, std::string& why_not) {
  auto point = std::make_unique<TempDir>();
  std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  if (::mount("tmpfs", point->path().c_str(), "tmpfs", 0, options.c_str()) != 0) {
    why_not = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
    return std::nullopt;
  }
  return Tmpfs(std::move(point));
}

// Leaves other with a null point_, so its destructor does not unmount the directory now held here.
Tmpfs::Tmpfs(Tmpfs&& other) noexcept : point_(std::move(other.point_)) {}

Tmpfs::~Tmpfs() {
  // Runs before point_ is destroyed, so the mount is detached before TempDir removes the
  // directory.
  if (point_) ::umount2(point_->path().c_str(), MNT_DETACH);
}

void Tmpfs::fill_leaving(std::size_t free_bytes) const {
  std::filesystem::path filler = path() / "filler";
  int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  std::vector<char> block(4096, 'f');
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  off_t size = ::lseek(fd, 0, SEEK_END);
  // Cutting the tail gives space back: a filler of 1048576 bytes with free_bytes 8192 keeps
  // 1040384; a filler no larger than free_bytes is emptied.
  off_t keep = size > static_cast<off_t>(free_bytes) ? size - static_cast<off_t>(free_bytes) : 0;
  if (::ftruncate(fd, keep) != 0) keep = size;
  ::close(fd);
}

std::vector<std::filesystem::path> empty_files(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> found;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, error);
       it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_regular_file(error) && it->file_size(error) == 0) found.push_back(it->path());
  }
  return found;
}

}  // namespace zalveth::testing
