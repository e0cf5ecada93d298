#include "actions/profiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>
#include <vector>

#include "actions/files.h"
#include "assets.h"
#include "base64.h"
#include "fd_io.h"
#include "i18n/i18n.h"
#include "net/decode.h"
#include "utf8.h"

namespace zalveth::actions::client {

namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

constexpr const char* STORE_PROFILES = "launcher_profiles_microsoft_store.json";
constexpr const char* PROFILES = "launcher_profiles.json";

std::string now_timestamp() {
  return format_timestamp(
      std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()));
}

// The file is replaced by a new one, which the directory's permissions would allow even where
// the file's own forbid writing; a file the user made read-only must stay as it is.
Result<void> check_writable(const fs::path& file) {
  UniqueFd fd(::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) return std::unexpected(from_io_errno(errno));
  return {};
}

ordered_json new_profile(const std::string& name, std::string_view loader_id) {
  ordered_json entry = ordered_json::object();
  entry["name"] = name;
  entry["type"] = "custom";
  entry["created"] = now_timestamp();
  entry["lastUsed"] = now_timestamp();
  entry["icon"] = get_icon_string();
  entry["lastVersionId"] = loader_id;
  return entry;
}

// The store edition's file, else the plain one.
Result<fs::path> find_profiles_file(const fs::path& game_dir) {
  for (const char* name : {STORE_PROFILES, PROFILES}) {
    if (fs::path file = game_dir / name; metadata_readable(file)) return file;
  }
  return std::unexpected(i18n::translated_error("client.error.could_not_find_launcher_profiles_json"));
}

// The file's document, checked to hold a "profiles" object before anything changes.
Result<ordered_json> read_profiles(const LockedFile& locked, const fs::path& file) {
  auto text = locked.read();
  if (!text || !is_valid_utf8(*text)) {
    return std::unexpected(i18n::translated_error("client.error.failed_to_read_launcher_profiles_json"));
  }
  if (auto writable = check_writable(file); !writable) return std::unexpected(writable.error());
  // The same strict reader as for remote documents: no byte-order mark, bounded nesting.
  auto parsed = net::decode_json<ordered_json>(*text);
  if (!parsed)
    return std::unexpected(i18n::translated_error("client.error.failed_to_parse_launcher_profiles_json"));
  ordered_json& document = *parsed;
  if (!document.is_object() || !document.contains("profiles")) {
    return std::unexpected(i18n::translated_error("client.error.invalid_launcher_profiles_json"));
  }
  if (!document["profiles"].is_object())
    return std::unexpected(i18n::translated_error("client.error.profiles_not_an_object"));
  return std::move(document);
}

// An entry of that name keeps everything the launcher put in it but the version it starts.
Result<void> set_profile(ordered_json& profiles, const std::string& name, std::string_view loader_id) {
  if (auto existing = profiles.find(name); existing != profiles.end()) {
    if (!existing->is_object())
      return std::unexpected(i18n::translated_error("client.error.cannot_update_profile", {{"name", name}}));
    (*existing)["lastVersionId"] = loader_id;
    return {};
  }
  profiles[name] = new_profile(name, loader_id);
  return {};
}

}  // namespace

Result<std::uint32_t> profile_generation(std::optional<std::uint32_t> generation) {
  if (generation) return *generation;
  auto generations = net::meta::fetch_intermediary_generations();
  if (!generations) return std::unexpected(std::move(generations.error()));
  return generations->stable_intermediary_generation;
}

std::string profile_name(std::uint32_t generation, net::meta::LoaderType loader_type,
                         std::string_view game_version) {
  return "Zalveth Gen" + std::to_string(generation) + " " +
         std::string(net::meta::loader_facts(loader_type).display_name) + " " + std::string(game_version);
}

Result<void> update_profiles(const fs::path& game_dir, std::string_view loader_id,
                             const net::manifest::MinecraftVersion& game_version,
                             net::meta::LoaderType loader_type, std::uint32_t generation) {
  auto file = find_profiles_file(game_dir);
  if (!file) return std::unexpected(file.error());
  // Held until the new file has replaced this one, so that two installations into one game
  // directory take turns and neither loses the other's entry. Anything but a regular file (a
  // FIFO, a device) is refused here without blocking.
  auto locked = LockedFile::open(*file);
  if (!locked)
    return std::unexpected(i18n::translated_error("client.error.failed_to_read_launcher_profiles_json"));
  auto document = read_profiles(*locked, *file);
  if (!document) return std::unexpected(document.error());
  std::string name = profile_name(generation, loader_type, game_version.id);
  if (auto set = set_profile((*document)["profiles"], name, loader_id); !set) return set;

  std::string output;
  try {
    output = document->dump();
  } catch (const ordered_json::exception& error) {
    return std::unexpected(from_json_error(error));
  }
  return replace_file_contents(*file, output);
}

std::string png_data_url(std::string_view png) {
  std::string text = base64_encode(png);
  while (text.ends_with('=')) text.pop_back();
  return "data:image/png;base64," + text;
}

std::string get_icon_string() { return png_data_url(assets::ICON_PNG); }

std::string format_timestamp(std::chrono::sys_time<std::chrono::nanoseconds> time) {
  using namespace std::chrono;
  sys_days day = floor<days>(time);
  year_month_day date(day);
  hh_mm_ss clock(floor<seconds>(time - day));
  auto fraction = (time - floor<seconds>(time)).count();

  char text[64];
  int length =
      std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02ld:%02ld:%02ld", static_cast<int>(date.year()),
                    static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                    static_cast<long>(clock.hours().count()), static_cast<long>(clock.minutes().count()),
                    static_cast<long>(clock.seconds().count()));
  std::string stamp(text, static_cast<std::size_t>(length));
  if (fraction != 0) {
    if (fraction % 1'000'000 == 0) {
      std::snprintf(text, sizeof text, ".%03lld", static_cast<long long>(fraction / 1'000'000));
    } else if (fraction % 1'000 == 0) {
      std::snprintf(text, sizeof text, ".%06lld", static_cast<long long>(fraction / 1'000));
    } else {
      std::snprintf(text, sizeof text, ".%09lld", static_cast<long long>(fraction));
    }
    stamp += text;
  }
  return stamp + "Z";
}

}  // namespace zalveth::actions::client
