// Whole-file reads and writes for the installers, with the operating system's error kept.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "error.h"
#include "fd_io.h"
#include "temporary_name.h"

namespace zalveth::actions {

/// The file's bytes. A directory or an unreadable file fails with the system's error.
Result<std::string> read_whole_file(const std::filesystem::path& path);

/// A regular file held open under an exclusive advisory lock (flock) until the object goes.
/// Processes that rewrite the file by renaming a new one over it (replace_file_contents) take
/// turns this way: a process that waited for the lock of a file replaced meanwhile locks the
/// new file instead. Programs that do not take the lock are not held back.
class LockedFile {
 public:
  /// Opens and locks `path`, waiting for the lock. Anything but a regular file (a FIFO, a
  /// device, a directory) is refused with EINVAL without waiting for anything.
  static Result<LockedFile> open(const std::filesystem::path& path);
  LockedFile(LockedFile&& other) noexcept = default;
  LockedFile& operator=(LockedFile&&) = delete;

  /// The whole content.
  Result<std::string> read() const;

 private:
  explicit LockedFile(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;  // closing it releases the lock
};

/// Replaces the file's content with `bytes`, or creates it, through a new file in the same
/// directory that is flushed to disk and then renamed over it: a crash or a full disk leaves
/// either the old content or the new one, never a truncated or empty file. A replaced file keeps
/// its permission bits, and its owner and group where the process may set them; a new one gets
/// 0666 less the file-creation mask. A symbolic link is followed and its target replaced, as a
/// write in place would.
Result<void> replace_file_contents(const std::filesystem::path& path, std::string_view bytes);

/// Creates a new, empty directory beside `target` (in its parent) whose name starts with "." and
/// the target's name, with the permissions 0777 less the file-creation mask; a place to build
/// the target in before it is renamed into place.
Result<std::filesystem::path> create_temporary_sibling_directory(const std::filesystem::path& target);

/// Removes `path` with everything in it, ignoring every failure: for leftovers of a failed step.
void remove_quietly(const std::filesystem::path& path);

/// True when the metadata of `path` can be read (stat, links followed): it exists and is
/// reachable, whatever kind of file it is.
bool metadata_readable(const std::filesystem::path& path);

/// The canonical form of `dir`, which is created with its missing parents first when its metadata
/// cannot be read. Either failing is the system's error.
Result<std::filesystem::path> create_canonical_directory(const std::filesystem::path& dir);

}  // namespace zalveth::actions
