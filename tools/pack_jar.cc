// Build-time tool: packs a directory of compiled classes into a jar whose bytes depend only on
// the files, so the program embeds the same launcher jar on every build.
//   zalveth-pack-jar OUTPUT CLASSES_DIR MAIN_CLASS
// The manifest comes first (after its directory); the other entries follow in byte order of their
// names, each directory before what it holds. Every entry is deflated and stamped 1980-02-01
// 00:00:00 with Unix permissions 0644 (files) or 0755 (directories).
#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr std::uint16_t DOS_TIME = 0;                        // 00:00:00
constexpr std::uint16_t DOS_DATE = (0 << 9) | (2 << 5) | 1;  // 1980-02-01
constexpr std::uint32_t FILE_ATTRIBUTES = 0100644u << 16;
constexpr std::uint32_t DIRECTORY_ATTRIBUTES = (040755u << 16) | 0x10;  // 0x10: MS-DOS directory bit

struct Entry {
  std::string name;  // "a/b/" for a directory
  std::string data;
};

bool fail(zip_t* archive, const std::string& what) {
  std::cerr << "zalveth-pack-jar: " << what << ": " << zip_strerror(archive) << "\n";
  return false;
}

bool add(zip_t* archive, const Entry& entry) {
  bool directory = entry.name.ends_with('/');
  zip_int64_t index;
  if (directory) {
    index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8);
  } else {
    zip_source_t* source = zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0);
    if (source == nullptr) return fail(archive, entry.name);
    index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) zip_source_free(source);
  }
  if (index < 0) return fail(archive, entry.name);
  auto i = static_cast<zip_uint64_t>(index);
  if (zip_set_file_compression(archive, i, ZIP_CM_DEFLATE, 9) < 0 ||
      zip_file_set_dostime(archive, i, DOS_TIME, DOS_DATE, 0) < 0 ||
      zip_file_set_external_attributes(archive, i, 0, ZIP_OPSYS_UNIX,
                                       directory ? DIRECTORY_ATTRIBUTES : FILE_ATTRIBUTES) < 0) {
    return fail(archive, entry.name);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: zalveth-pack-jar OUTPUT CLASSES_DIR MAIN_CLASS\n";
    return 2;
  }
  fs::path output = argv[1];
  fs::path classes = argv[2];

  std::vector<Entry> entries;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(classes, error); !error && it != fs::end(it);
       it.increment(error)) {
    std::string name = it->path().lexically_relative(classes).generic_string();
    if (it->is_directory()) {
      entries.push_back({name + "/", {}});
      continue;
    }
    std::ifstream in(it->path(), std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in && !in.eof()) {
      std::cerr << "zalveth-pack-jar: cannot read " << it->path() << "\n";
      return 1;
    }
    entries.push_back({name, std::move(data)});
  }
  if (error) {
    std::cerr << "zalveth-pack-jar: cannot list " << classes << ": " << error.message() << "\n";
    return 1;
  }
  // Byte order puts "a/" before "a/b" and is the same on every machine.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  std::string manifest = "Manifest-Version: 1.0\r\nMain-Class: " + std::string(argv[3]) + "\r\n\r\n";
  entries.insert(entries.begin(), {{"META-INF/", {}}, {"META-INF/MANIFEST.MF", manifest}});

  fs::remove(output, error);
  int open_error = 0;
  zip_t* archive = zip_open(output.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &open_error);
  if (archive == nullptr) {
    zip_error_t e;
    zip_error_init_with_code(&e, open_error);
    std::cerr << "zalveth-pack-jar: cannot create " << output << ": " << zip_error_strerror(&e) << "\n";
    zip_error_fini(&e);
    return 1;
  }
  for (const Entry& entry : entries) {
    if (!add(archive, entry)) {
      zip_discard(archive);
      return 1;
    }
  }
  if (zip_close(archive) < 0) {
    fail(archive, "cannot write " + output.string());
    zip_discard(archive);
    return 1;
  }
  return 0;
}
