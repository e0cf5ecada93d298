// Whole-file reads and writes for the installers, with the operating system's error kept.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "error.h"

namespace zalveth::actions {

/// Writes all of `bytes` to `fd`, retrying short and interrupted writes.
Result<void> write_all(int fd, std::string_view bytes);

/// The file's bytes. A directory or an unreadable file fails with the system's error.
Result<std::string> read_whole_file(const std::filesystem::path& path);

/// Creates or truncates the file and writes `bytes`.
Result<void> write_whole_file(const std::filesystem::path& path, std::string_view bytes);

/// Replaces the file's content with `bytes` through a new file in the same directory that is
/// flushed to disk and then renamed over it, so that a crash or a full disk leaves either the old
/// content or the new one, never a truncated file. The file keeps its permission bits; a symbolic
/// link is followed and its target replaced, as a write in place would.
Result<void> replace_file_contents(const std::filesystem::path& path, std::string_view bytes);

}  // namespace zalveth::actions
