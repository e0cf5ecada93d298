// Where an instance pack goes: a directory tree or a zip archive, written through one interface
// so the installation never asks which of the two it is filling.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "error.h"

struct zip;

namespace zalveth::actions::mmc_pack {

/// The output of an instance pack. Names are relative UTF-8 paths with "/" between components;
/// a name that is absolute, holds a "\" or has a ".." component is refused before anything is
/// written, because pack names are built from remote data.
class Writer {
 public:
  virtual ~Writer() = default;

  /// Stores `bytes` as one complete file called `name`.
  virtual Result<void> write_file(std::string_view name, std::string_view bytes) = 0;
  /// Creates the directory called `name`.
  virtual Result<void> create_dir(std::string_view name) = 0;
  /// Completes the output. A zip is only written out here (the zip library keeps the entries
  /// until then), so a full disk shows up here and must reach the installation's result.
  virtual Result<void> finish() { return {}; }
  /// Drops what is not written out yet, for an output that is about to be removed: nothing is
  /// finished and nothing is reported.
  virtual void abandon() {}
};

/// Files under a base directory that already exists.
class DirectoryWriter final : public Writer {
 public:
  /// Touches nothing on disk.
  explicit DirectoryWriter(std::filesystem::path base) : base_(std::move(base)) {}

  /// Creates or truncates the file; missing parent directories are not created.
  Result<void> write_file(std::string_view name, std::string_view bytes) override;
  /// Creates the directory with every missing parent; an existing one is fine.
  Result<void> create_dir(std::string_view name) override;

 private:
  std::filesystem::path base_;
};

/// Entries of one zip file, in the order of the calls, with fixed entry options: files deflated
/// at level 6 with mode 0100644, directories stored with mode 040755, every entry dated
/// 1980-01-01 00:00:00 so that two runs give the same archive.
///
/// The archive is finished when the writer is destroyed, also after a failed call. The zip
/// library writes the archive to a temporary file beside the target and renames it at the finish,
/// so a finish that fails leaves no half-written archive; that failure has nobody to be returned
/// to and is reported as one line on standard error.
class ZipArchiveWriter final : public Writer {
 public:
  /// Removes any file at `path`, creates it anew (refusing one that reappeared meanwhile) and
  /// starts an empty archive on it.
  static Result<std::unique_ptr<ZipArchiveWriter>> open(const std::filesystem::path& path);

  ~ZipArchiveWriter() override;
  ZipArchiveWriter(const ZipArchiveWriter&) = delete;
  ZipArchiveWriter& operator=(const ZipArchiveWriter&) = delete;

  /// Adds a file entry; a name already in the archive fails with an error naming it.
  Result<void> write_file(std::string_view name, std::string_view bytes) override;
  /// Adds a directory entry named `name` with one "/" at its end.
  Result<void> create_dir(std::string_view name) override;
  /// Writes the archive out; later calls do nothing.
  Result<void> finish() override;
  /// Discards the archive; the file stays as `open` left it (empty).
  void abandon() override;

 private:
  ZipArchiveWriter(std::filesystem::path path, ::zip* archive) : path_(std::move(path)), archive_(archive) {}

  /// Applies the options every entry shares; undoes nothing on failure.
  Result<void> set_entry_options(long long index, std::string_view name, bool directory);

  std::filesystem::path path_;
  ::zip* archive_;
};

}  // namespace zalveth::actions::mmc_pack
