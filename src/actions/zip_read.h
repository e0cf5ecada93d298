// Reading zip archives (jars) with libzip: opening from a file or from memory, and reading one
// entry whole with its CRC-32 checked.
#pragma once

#include <zip.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "error.h"

namespace zalveth::actions {

struct ZipDiscard {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
/// An archive opened for reading; nothing is written back when it goes.
using ZipReader = std::unique_ptr<zip_t, ZipDiscard>;

/// Opens a file read-only: an I/O error when it cannot be opened, the zip layer's error when it
/// is no readable archive.
Result<ZipReader> open_zip_file(const std::filesystem::path& path);

/// Reads an archive held in memory; `data` must outlive the reader.
Result<ZipReader> open_zip_memory(std::string_view data);

/// The decompressed content of the entry named exactly `name`; a missing entry, a failed read
/// and a CRC mismatch are the zip layer's errors, naming the entry.
Result<std::string> read_zip_entry(zip_t* archive, const std::string& name);

}  // namespace zalveth::actions
