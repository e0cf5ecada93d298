/*
 * Reads a zip archive through libzip into memory, one ZipEntry per entry with its attributes and
 * decompressed data.
 */
#include "support/zip_reading.h"

#include <gtest/gtest.h>
#include <zip.h>

namespace zalveth::testing {

std::vector<ZipEntry> read_zip(const std::filesystem::path& path) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  EXPECT_NE(archive, nullptr) << "zip error " << code;
  // EXPECT_NE records the failure but does not leave the function, so the null archive needs its
  // own return.
  if (archive == nullptr) return {};
  std::vector<ZipEntry> entries;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t stat;
    zip_stat_index(archive, index, 0, &stat);
    ZipEntry entry;
    entry.name = stat.name;
    entry.method = stat.comp_method;
    zip_file_get_external_attributes(archive, index, 0, &entry.opsys, &entry.attributes);
    localtime_r(&stat.mtime, &entry.modified);
    zip_file_t* file = zip_fopen_index(archive, index, 0);
    char buffer[8192];
    // Reads until zip_fread returns 0 at the end or a negative error: 20000 bytes arrive as 8192,
    // 8192 and 3616.
    for (zip_int64_t n; (n = zip_fread(file, buffer, sizeof buffer)) > 0;) {
      entry.data.append(buffer, static_cast<std::size_t>(n));
    }
    zip_fclose(file);
    entries.push_back(std::move(entry));
  }
  // Frees the archive without writing anything back to the file.
  zip_discard(archive);
  return entries;
}

}  // namespace zalveth::testing
