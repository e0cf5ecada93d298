/*
 * Builds a small zip archive wholly in memory and returns its bytes, or libzip's error text.
 * placeholder_jar opens an archive on a buffer source, add_entry puts two deflated entries into
 * it, and zip_close writes the result to the buffer, which is then opened again and read out in
 * chunks.
 */
#include "placeholder_jar.h"

#include <zip.h>

#include <cstdio>
#include <memory>

namespace zalveth::mirror {
namespace {

std::string message(zip_error_t* error) {
  std::string text = zip_error_strerror(error);
  // The text has to be copied before this call, since the string belongs to the error object.
  zip_error_fini(error);
  return text;
}

bool add_entry(zip_t* archive, const char* name, const std::string& content) {
  // The last argument 0 leaves the content uncopied and owned by the caller, so it must live until
  // zip_close has compressed it.
  zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
  if (source == nullptr) return false;
  zip_int64_t index = zip_file_add(archive, name, source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    // The archive owns the source only once zip_file_add succeeds.
    zip_source_free(source);
    return false;
  }
  return zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 6) == 0;
}

}  // namespace

std::expected<std::string, std::string> placeholder_jar(const std::string& coordinate) {
  zip_error_t error;
  zip_error_init(&error);
  // The archive is written into a buffer source that outlives it, and read back from there.
  std::unique_ptr<zip_source_t, decltype(&zip_source_free)> buffer(
      zip_source_buffer_create(nullptr, 0, 0, &error), &zip_source_free);
  if (!buffer) return std::unexpected(message(&error));
  // Closing or discarding the archive drops one reference; this extra one keeps the buffer
  // readable afterwards.
  zip_source_keep(buffer.get());
  zip_t* archive = zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &error);
  if (archive == nullptr) {
    zip_source_free(buffer.get());  // the reference zip_open_from_source did not take
    return std::unexpected(message(&error));
  }
  const std::string manifest = "Manifest-Version: 1.0\r\n\r\n";
  const std::string marker = coordinate + "\n";
  if (!add_entry(archive, "META-INF/MANIFEST.MF", manifest) || !add_entry(archive, LIBRARY_MARKER, marker)) {
    std::string text = zip_strerror(archive);
    zip_discard(archive);
    return std::unexpected(text);
  }
  if (zip_close(archive) != 0) {
    std::string text = zip_strerror(archive);
    zip_discard(archive);
    return std::unexpected(text);
  }
  zip_source_t* source = buffer.get();
  if (zip_source_open(source) != 0)
    return std::unexpected(std::string(zip_error_strerror(zip_source_error(source))));
  std::string bytes;
  char chunk[4096];
  zip_int64_t n = 0;
  while ((n = zip_source_read(source, chunk, sizeof chunk)) > 0)
    bytes.append(chunk, static_cast<std::size_t>(n));
  bool failed = n < 0;
  zip_source_close(source);
  if (failed) return std::unexpected(std::string(zip_error_strerror(zip_source_error(source))));
  return bytes;
}

}  // namespace zalveth::mirror
