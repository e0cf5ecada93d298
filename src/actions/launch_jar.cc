#include "actions/launch_jar.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "actions/files.h"
#include "actions/jar.h"
#include "actions/zip_read.h"
#include "fd_io.h"
#include "text.h"
#include "utf8.h"
#include "zip_library.h"

namespace zalveth::actions::server {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view MANIFEST_NAME = "META-INF/MANIFEST.MF";

// New entries: 1980-01-01 00:00:00, a regular file with permissions 0644.
constexpr std::uint16_t NEW_ENTRY_DOS_TIME = 0x0000;
constexpr std::uint16_t NEW_ENTRY_DOS_DATE = 0x0021;
constexpr std::uint32_t NEW_ENTRY_ATTRIBUTES = 0100644u << 16;

struct DosStamp {
  std::uint16_t time;
  std::uint16_t date;
};

std::uint16_t read_u16(std::string_view data, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(data[at]) |
                                    (static_cast<unsigned char>(data[at + 1]) << 8));
}

std::uint32_t read_u32(std::string_view data, std::size_t at) {
  return static_cast<std::uint32_t>(read_u16(data, at)) |
         (static_cast<std::uint32_t>(read_u16(data, at + 2)) << 16);
}

// libzip hands out an entry's time only as local time, which need not map back to the same DOS
// fields; the copies must keep the built-in stamps exactly, so they come from the central
// directory itself, in entry order.
std::optional<std::vector<DosStamp>> central_directory_stamps(std::string_view archive) {
  constexpr std::size_t END_RECORD_SIZE = 22;
  if (archive.size() < END_RECORD_SIZE) return std::nullopt;
  std::size_t end = archive.size() - END_RECORD_SIZE;
  while (archive.substr(end, 4) != "PK\x05\x06") {
    if (end == 0) return std::nullopt;
    --end;
  }
  std::uint16_t count = read_u16(archive, end + 10);
  std::size_t at = read_u32(archive, end + 16);
  std::vector<DosStamp> stamps;
  for (std::uint16_t k = 0; k < count; ++k) {
    constexpr std::size_t HEADER_SIZE = 46;
    if (at + HEADER_SIZE > end || archive.substr(at, 4) != "PK\x01\x02") return std::nullopt;
    stamps.push_back({read_u16(archive, at + 12), read_u16(archive, at + 14)});
    at += HEADER_SIZE + read_u16(archive, at + 28) + read_u16(archive, at + 30) + read_u16(archive, at + 32);
  }
  return stamps;
}

// The part of `path` after the components of `base`, or nullopt when `path` does not begin with
// them.
std::optional<fs::path> strip_prefix(const fs::path& path, const fs::path& base) {
  auto it = path.begin();
  for (const fs::path& part : base) {
    if (it == path.end() || *it != part) return std::nullopt;
    ++it;
  }
  fs::path rest;
  for (; it != path.end(); ++it) rest /= *it;
  return rest;
}

InstallerError outside_error(const fs::path& path, const fs::path& base) {
  return from_message(path.string() + " is not inside " + base.string());
}

InstallerError archive_error(zip_t* archive, std::string_view entry) {
  return from_archive_error(std::string(zip_strerror(archive)) + ": " + std::string(entry));
}

// Copies entry `index` of `source` as it is stored: compressed bytes, method, CRC, sizes, time
// stamp and attributes.
Result<void> copy_raw(zip_t* target, zip_t* source, zip_uint64_t index, const char* name, DosStamp stamp) {
  zip_stat_t stat;
  zip_stat_init(&stat);
  std::uint8_t opsys = 0;
  std::uint32_t attributes = 0;
  if (zip_stat_index(source, index, ZIP_FL_ENC_RAW, &stat) < 0 ||
      zip_file_get_external_attributes(source, index, 0, &opsys, &attributes) < 0) {
    return std::unexpected(archive_error(source, name));
  }
  zip_source_t* data = zip_source_zip(target, source, index, ZIP_FL_COMPRESSED, 0, -1);
  if (data == nullptr) return std::unexpected(archive_error(target, name));
  zip_int64_t added = zip_file_add(target, name, data, ZIP_FL_ENC_RAW);
  if (added < 0) {
    zip_source_free(data);
    return std::unexpected(archive_error(target, name));
  }
  auto i = static_cast<zip_uint64_t>(added);
  if (zip_set_file_compression(target, i, static_cast<zip_int32_t>(stat.comp_method), 0) < 0 ||
      zip_file_set_dostime(target, i, stamp.time, stamp.date, 0) < 0 ||
      zip_file_set_external_attributes(target, i, 0, opsys, attributes) < 0) {
    return std::unexpected(archive_error(target, name));
  }
  return {};
}

// `content` is read when the archive is closed, so it must live until then.
Result<void> add_new_entry(zip_t* target, const std::string& name, const std::string& content) {
  zip_source_t* data = zip_source_buffer(target, content.data(), content.size(), 0);
  if (data == nullptr) return std::unexpected(archive_error(target, name));
  zip_int64_t added = zip_file_add(target, name.c_str(), data, ZIP_FL_ENC_UTF_8);
  if (added < 0) {
    zip_source_free(data);
    return std::unexpected(archive_error(target, name));
  }
  auto i = static_cast<zip_uint64_t>(added);
  if (zip_set_file_compression(target, i, ZIP_CM_DEFLATE, 6) < 0 ||
      zip_file_set_dostime(target, i, NEW_ENTRY_DOS_TIME, NEW_ENTRY_DOS_DATE, 0) < 0 ||
      zip_file_set_external_attributes(target, i, 0, ZIP_OPSYS_UNIX, NEW_ENTRY_ATTRIBUTES) < 0) {
    return std::unexpected(archive_error(target, name));
  }
  return {};
}

// The built-in manifest's text, which the new manifest starts with.
Result<std::string> read_builtin_manifest(zip_t* launcher) {
  Result<std::string> manifest = read_zip_entry(launcher, std::string(MANIFEST_NAME));
  if (!manifest) return std::unexpected(manifest.error());
  if (!is_valid_utf8(*manifest)) {
    return std::unexpected(from_archive_error("the built-in launcher's manifest is not valid UTF-8"));
  }
  return manifest;
}

Result<std::string> build_manifest(std::string manifest, const fs::path& server_dir,
                                   std::span<const fs::path> downloaded_jars,
                                   std::string_view game_version_id) {
  // Drops the empty line that closes the built-in main section, so the new attributes join it.
  manifest = replace_all(manifest, "\n\r\n", "\n");

  std::string class_path = "Class-Path: ";
  for (const fs::path& jar : downloaded_jars) {
    std::optional<fs::path> relative = strip_prefix(jar, server_dir);
    if (!relative) return std::unexpected(outside_error(jar, server_dir));
    const std::string text = relative->string();
    // A manifest is UTF-8 text; a jar whose name cannot be written there stays off the class path.
    if (!is_valid_utf8(text)) continue;
    class_path.append(replace_all(text, "\\", "/")).append(" ");
  }
  manifest += wrap_manifest_line(trim_end_unicode_whitespace(class_path));
  manifest += "\r\n";
  // The line ends as in every launch jar written before, so that old and new jars read alike: a
  // manifest reader ends the attribute at the CR, and the CR LF after it is the empty line that
  // closes the main section (Java drops a last attribute that no line end follows).
  manifest += wrap_manifest_line("Minecraft-Version: " + std::string(game_version_id) + "\r");
  manifest += "\r\n";
  return manifest;
}

Result<std::string> zalveth_args_json(std::string_view kuvet_jar, std::string_view launch_class,
                                      std::span<const std::string> jvm_args) {
  try {
    nlohmann::ordered_json args = nlohmann::ordered_json::object();
    args["kuvet_jar"] = kuvet_jar;
    args["main_class"] = launch_class;
    args["jvm_args"] = nlohmann::ordered_json::array();
    for (const std::string& arg : jvm_args) args["jvm_args"].push_back(arg);
    return args.dump();
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(from_json_error(e));
  }
}

// What the launcher reads for a loader that takes the game's main class from a properties entry.
std::string launch_properties(std::string_view main_class) {
  return "launch.mainClass=" + std::string(main_class) + "\n";
}

// An entry the launch jar adds after the built-in ones.
struct NewEntry {
  std::string name;
  std::string content;  // read by libzip only when the archive is closed
};

// Every built-in entry but the manifest, in the built-in order.
Result<void> copy_builtin_entries(zip_t* target, zip_t* launcher) {
  std::optional<std::vector<DosStamp>> stamps = central_directory_stamps(SERVER_LAUNCHER_JAR);
  zip_int64_t count = zip_get_num_entries(launcher, 0);
  if (!stamps || static_cast<zip_int64_t>(stamps->size()) != count) {
    return std::unexpected(
        from_archive_error("the built-in launcher jar has an unreadable central directory"));
  }
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    const char* name = zip_get_name(launcher, i, ZIP_FL_ENC_RAW);
    if (name == nullptr) return std::unexpected(archive_error(launcher, "#" + std::to_string(i)));
    if (fs::path(name) == fs::path(MANIFEST_NAME)) continue;
    if (auto copied = copy_raw(target, launcher, i, name, (*stamps)[i]); !copied) return copied;
  }
  return {};
}

// The archive is written to `building` and closed there.
Result<void> write_archive(const fs::path& building, zip_t* launcher, std::span<const NewEntry> entries) {
  int open_error = 0;
  zip_t* raw_target = zip_open(building.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &open_error);
  if (raw_target == nullptr) return std::unexpected(from_archive_error(zip_error_message(open_error)));
  std::unique_ptr<zip_t, ZipDiscard> target(raw_target);  // discarded unless closed below
  if (auto copied = copy_builtin_entries(target.get(), launcher); !copied) return copied;
  for (const NewEntry& entry : entries) {
    if (auto added = add_new_entry(target.get(), entry.name, entry.content); !added) return added;
  }
  if (zip_close(target.get()) < 0) return std::unexpected(from_archive_error(zip_strerror(target.get())));
  target.release();  // closed: nothing left to discard
  return {};
}

// An empty directory in the jar's place goes, as it always has; a full one stays and says so.
Result<void> rename_over(const fs::path& building, const fs::path& jar_path) {
  if (::rename(building.c_str(), jar_path.c_str()) == 0) return {};
  if (errno != EISDIR || ::rmdir(jar_path.c_str()) != 0 ||
      ::rename(building.c_str(), jar_path.c_str()) != 0) {
    return std::unexpected(from_io_errno(errno));
  }
  return {};
}

// The archive is built in a new file beside the launch jar and renamed over it once closed: a
// failure leaves the old jar as it was and no half-written one. The zip library would give a jar
// it rewrites in place the old one's mode; the launch jar is a new file each time. Creating the
// file here makes a directory that refuses it fail with the system's reason.
Result<void> write_jar(const fs::path& jar_path, zip_t* launcher, std::span<const NewEntry> entries) {
  const fs::path building = temporary_sibling_name(jar_path);
  UniqueFd created(::open(building.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!created) return std::unexpected(from_io_errno(errno));
  created.reset();
  Result<void> written = write_archive(building, launcher, entries);
  if (written) written = rename_over(building, jar_path);
  if (!written) ::unlink(building.c_str());
  return written;
}

}  // namespace

std::string launch_jar_file_name(net::meta::LoaderType loader) {
  return std::string(net::meta::loader_facts(loader).launch_jar_name);
}

Result<void> write_launch_jar(const fs::path& server_dir, net::meta::LoaderType loader,
                              const fs::path& kuvet_jar, std::span<const fs::path> downloaded_jars,
                              std::string_view launch_class, std::string_view main_class,
                              std::span<const std::string> jvm_args, std::string_view game_version_id) {
  // Before the old jar goes: without the zip library there is nothing to replace it with.
  if (auto loaded = require_zip_library(); !loaded) return loaded;
  Result<fs::path> canonical_dir = create_canonical_directory(server_dir);
  if (!canonical_dir) return std::unexpected(canonical_dir.error());
  std::optional<fs::path> kuvet_relative = strip_prefix(kuvet_jar, *canonical_dir);
  if (!kuvet_relative) return std::unexpected(outside_error(kuvet_jar, *canonical_dir));

  Result<ZipReader> launcher = open_zip_memory(SERVER_LAUNCHER_JAR);
  if (!launcher) return std::unexpected(launcher.error());
  Result<std::string> builtin_manifest = read_builtin_manifest(launcher->get());
  if (!builtin_manifest) return std::unexpected(builtin_manifest.error());
  Result<std::string> manifest =
      build_manifest(std::move(*builtin_manifest), server_dir, downloaded_jars, game_version_id);
  if (!manifest) return std::unexpected(manifest.error());
  Result<std::string> args = zalveth_args_json(kuvet_relative->generic_string(), launch_class, jvm_args);
  if (!args) return std::unexpected(args.error());
  std::vector<NewEntry> entries = {{std::string(MANIFEST_NAME), std::move(*manifest)},
                                   {"zalveth-args.json", std::move(*args)}};
  const net::meta::LoaderFacts& facts = net::meta::loader_facts(loader);
  if (!facts.launch_properties_entry.empty()) {
    entries.push_back({std::string(facts.launch_properties_entry), launch_properties(main_class)});
  }
  return write_jar(server_dir / facts.launch_jar_name, launcher->get(), entries);
}

}  // namespace zalveth::actions::server
