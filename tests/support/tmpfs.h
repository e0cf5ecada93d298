// Test helper: a small file system of its own (tmpfs), to see what the installers leave on a
// full disk. Mounting needs root (CI runs as root); elsewhere a test skips.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "support/process.h"

namespace zalveth::testing {

class Tmpfs {
 public:
  /// Mounts a tmpfs of `bytes` on a new directory; nullopt (with the reason in `why_not`) when
  /// this process may not mount.
  static std::optional<Tmpfs> mount(std::size_t bytes, std::string& why_not);
  Tmpfs(Tmpfs&& other) noexcept;
  Tmpfs& operator=(Tmpfs&&) = delete;
  ~Tmpfs();

  const std::filesystem::path& path() const { return point_->path(); }

  /// Fills the file system with the file "filler" until only about `free_bytes` are left.
  void fill_leaving(std::size_t free_bytes) const;

 private:
  explicit Tmpfs(std::unique_ptr<TempDir> point) : point_(std::move(point)) {}
  std::unique_ptr<TempDir> point_;
};

/// Every regular file under `dir` that is empty.
std::vector<std::filesystem::path> empty_files(const std::filesystem::path& dir);

}  // namespace zalveth::testing
