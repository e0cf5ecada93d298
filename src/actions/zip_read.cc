/*
 * Opens zip archives for reading from a file or from memory and extracts single entries into
 * strings. Both open functions first make sure the zip library is available, then build a source
 * and pass it to open_source, which turns it into a ZipReader. Ownership moves along that path, so
 * each failure branch releases just what has not been handed on yet.
 */
#include "actions/zip_read.h"

#include <cerrno>
#include <cstdio>

#include "zip_library.h"

namespace zalveth::actions {

namespace {

std::string message_of(zip_error_t* error) { return zip_error_strerror(error); }

// Takes over `source`: an opened archive owns it, and on failure it is freed here.
Result<ZipReader> open_source(zip_source_t* source) {
  zip_error_t error;
  zip_error_init(&error);
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (archive == nullptr) {
    // The text belongs to the error object, so it is copied before the object is cleaned up.
    std::string message = message_of(&error);
    zip_error_fini(&error);
    zip_source_free(source);
    return std::unexpected(from_archive_error(message));
  }
  zip_error_fini(&error);
  return ZipReader(archive);
}

}  // namespace

Result<ZipReader> open_zip_file(const std::filesystem::path& path) {
  if (auto loaded = require_zip_library(); !loaded) return std::unexpected(loaded.error());
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return std::unexpected(from_io_errno(errno));
  zip_error_t error;
  zip_error_init(&error);
  // Start 0 and length -1 cover the whole file. If this fails, the file still belongs to this
  // function and is closed below.
  zip_source_t* source = zip_source_filep_create(file, 0, -1, &error);
  if (source == nullptr) {
    std::string message = message_of(&error);
    zip_error_fini(&error);
    std::fclose(file);
    return std::unexpected(from_archive_error(message));
  }
  zip_error_fini(&error);
  return open_source(source);  // the source owns the file from here on
}

Result<ZipReader> open_zip_memory(std::string_view data) {
  if (auto loaded = require_zip_library(); !loaded) return std::unexpected(loaded.error());
  zip_error_t error;
  zip_error_init(&error);
  // The 0 tells the library not to free the buffer. The bytes are not copied, so `data` must
  // outlive the reader.
  zip_source_t* source = zip_source_buffer_create(data.data(), data.size(), 0, &error);
  if (source == nullptr) {
    std::string message = message_of(&error);
    zip_error_fini(&error);
    return std::unexpected(from_archive_error(message));
  }
  zip_error_fini(&error);
  return open_source(source);
}

Result<std::string> read_zip_entry(zip_t* archive, const std::string& name) {
  // The raw flag compares the name with the stored bytes without converting encodings.
  zip_int64_t index = zip_name_locate(archive, name.c_str(), ZIP_FL_ENC_RAW);
  if (index < 0) return std::unexpected(from_archive_error(std::string(zip_strerror(archive)) + ": " + name));
  zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0);
  if (file == nullptr) {
    return std::unexpected(from_archive_error(std::string(zip_strerror(archive)) + ": " + name));
  }
  std::string content;
  char buffer[16384];
  while (true) {
    // Returns decompressed bytes, 0 at the end and a negative number on failure.
    zip_int64_t n = zip_fread(file, buffer, sizeof buffer);
    if (n < 0) {
      // The CRC is checked as the last bytes are read, so nothing read before counts.
      std::string message = std::string(zip_file_strerror(file)) + ": " + name;
      zip_fclose(file);
      return std::unexpected(from_archive_error(message));
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  zip_fclose(file);
  return content;
}

}  // namespace zalveth::actions
