#include "actions/writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "actions/files.h"
#include "fd_io.h"
#include "zip_library.h"

namespace zalveth::actions::mmc_pack {

namespace {

// Every entry carries the same time stamp so that the same inputs give the same bytes.
constexpr zip_uint16_t DOS_TIME = 0x0000;
constexpr zip_uint16_t DOS_DATE = 0x0021;  // 1980-01-01
constexpr zip_uint32_t FILE_MODE = 0100644;
constexpr zip_uint32_t DIRECTORY_MODE = 040755;
constexpr int DEFLATE_LEVEL = 6;

// Entry names come from remote data (library uids), so one must never reach outside the pack.
// A NUL byte would silently cut the name short on its way to the system or the zip library. An
// empty component ("patches//x") would be a different name in a zip than on disk; only a
// directory's name may end with one "/".
Result<void> check_name(std::string_view name, bool directory = false) {
  std::string_view components = name;
  if (directory && components.ends_with('/')) components.remove_suffix(1);
  bool refused = name.starts_with('/') || name.find('\\') != std::string_view::npos ||
                 name.find('\0') != std::string_view::npos;
  for (std::size_t start = 0; !refused && start <= components.size();) {
    std::size_t end = components.find('/', start);
    if (end == std::string_view::npos) end = components.size();
    std::string_view component = components.substr(start, end - start);
    refused = component == ".." || component.empty();
    start = end + 1;
  }
  if (!refused) return {};
  return std::unexpected(from_message("Refused to write \"" + std::string(name) +
                                      "\": entry names must be relative paths inside the instance"));
}

std::string zip_message(::zip* archive) { return zip_strerror(archive); }

InstallerError entry_error(::zip* archive, std::string_view name) {
  return from_archive_error("Cannot add \"" + std::string(name) +
                            "\" to the archive: " + zip_message(archive));
}

// An archive without entries is only its end record; the zip library would delete the file
// instead of writing one.
Result<void> write_empty_archive(const std::filesystem::path& path) {
  static constexpr char END_OF_CENTRAL_DIRECTORY[22] = {'P', 'K', 5, 6};
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
  if (!fd) return std::unexpected(from_io_errno(errno));
  auto written =
      write_all(fd.get(), std::string_view(END_OF_CENTRAL_DIRECTORY, sizeof END_OF_CENTRAL_DIRECTORY));
  if (auto closed = fd.close(); !closed && written) return closed;
  return written;
}

}  // namespace

Result<void> DirectoryWriter::write_file(std::string_view name, std::string_view bytes) {
  if (auto checked = check_name(name); !checked) return checked;
  std::filesystem::path target = base_ / std::filesystem::path(std::string(name));
  UniqueFd fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd) return std::unexpected(from_io_errno(errno));
  auto written = write_all(fd.get(), bytes);
  if (auto closed = fd.close(); !closed && written) return closed;
  return written;
}

Result<void> DirectoryWriter::create_dir(std::string_view name) {
  if (auto checked = check_name(name, true); !checked) return checked;
  std::error_code error;
  std::filesystem::create_directories(base_ / std::filesystem::path(std::string(name)), error);
  if (error) return std::unexpected(from_io_error(error));
  return {};
}

Result<std::unique_ptr<ZipArchiveWriter>> ZipArchiveWriter::open(const std::filesystem::path& path) {
  // Before the old file goes: without the zip library there is nothing to replace it with.
  if (auto loaded = require_zip_library(); !loaded) return std::unexpected(loaded.error());
  // A failed existence test counts as no file; the exclusive creation below catches the rest.
  struct stat info;
  if (::stat(path.c_str(), &info) == 0 && ::unlink(path.c_str()) != 0) {
    return std::unexpected(from_io_errno(errno));
  }
  UniqueFd created(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!created) return std::unexpected(from_io_errno(errno));
  created.reset();

  // The library reads an empty file as an empty archive and writes nothing before the finish.
  int code = 0;
  ::zip* archive = zip_open(path.c_str(), ZIP_TRUNCATE, &code);
  if (archive == nullptr) return std::unexpected(from_archive_error(zip_error_message(code)));
  return std::unique_ptr<ZipArchiveWriter>(new ZipArchiveWriter(path, archive));
}

ZipArchiveWriter::~ZipArchiveWriter() {
  if (auto finished = finish(); !finished) {
    std::fprintf(stderr, "Failed to finish the zip archive %s: %s\n", path_.c_str(),
                 finished.error().message().c_str());
  }
}

Result<void> ZipArchiveWriter::write_file(std::string_view name, std::string_view bytes) {
  if (auto checked = check_name(name); !checked) return checked;
  // The source owns its copy of the bytes until the archive is written out at the finish.
  void* copy = std::malloc(bytes.empty() ? 1 : bytes.size());
  if (copy == nullptr) return std::unexpected(from_io_errno(ENOMEM));
  if (!bytes.empty()) std::memcpy(copy, bytes.data(), bytes.size());
  zip_source_t* source = zip_source_buffer(archive_, copy, bytes.size(), 1);
  if (source == nullptr) {
    std::free(copy);
    return std::unexpected(entry_error(archive_, name));
  }
  zip_int64_t index = zip_file_add(archive_, std::string(name).c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(source);
    return std::unexpected(entry_error(archive_, name));
  }
  return set_entry_options(index, name, false);
}

Result<void> ZipArchiveWriter::create_dir(std::string_view name) {
  if (auto checked = check_name(name, true); !checked) return checked;
  std::string entry_name(name);
  if (!entry_name.ends_with('/')) entry_name += '/';
  zip_int64_t index = zip_dir_add(archive_, entry_name.c_str(), ZIP_FL_ENC_UTF_8);
  if (index < 0) return std::unexpected(entry_error(archive_, entry_name));
  return set_entry_options(index, entry_name, true);
}

Result<void> ZipArchiveWriter::set_entry_options(long long index, std::string_view name, bool directory) {
  auto entry = static_cast<zip_uint64_t>(index);
  bool ok = zip_set_file_compression(archive_, entry, directory ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                     directory ? 0 : DEFLATE_LEVEL) == 0 &&
            zip_file_set_dostime(archive_, entry, DOS_TIME, DOS_DATE, 0) == 0 &&
            zip_file_set_external_attributes(archive_, entry, 0, ZIP_OPSYS_UNIX,
                                             (directory ? DIRECTORY_MODE : FILE_MODE) << 16) == 0;
  if (!ok) return std::unexpected(entry_error(archive_, name));
  return {};
}

void ZipArchiveWriter::abandon() {
  if (archive_ != nullptr) zip_discard(archive_);
  archive_ = nullptr;
}

Result<void> ZipArchiveWriter::finish() {
  ::zip* archive = archive_;
  if (archive == nullptr) return {};
  archive_ = nullptr;
  if (zip_get_num_entries(archive, 0) == 0) {
    zip_discard(archive);
    return write_empty_archive(path_);
  }
  if (zip_close(archive) != 0) {
    std::string message = zip_message(archive);
    zip_discard(archive);
    return std::unexpected(from_archive_error(std::move(message)));
  }
  return {};
}

}  // namespace zalveth::actions::mmc_pack
