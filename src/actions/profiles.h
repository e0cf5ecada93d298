// The official launcher's profile file: the entry that makes an installed loader selectable.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "error.h"
#include "net/manifest.h"
#include "net/meta.h"

namespace zalveth::actions::client {

/// Adds the loader's entry to the launcher's profile file in `game_dir`, or points an existing
/// entry of the same name at `loader_id`. The store edition's file is preferred over
/// "launcher_profiles.json". Every other key of the file passes through unchanged, in its order;
/// the file is written back as compact JSON through a temporary file renamed over it, which
/// keeps the file's mode, owner and group. Installer processes take turns through an advisory
/// lock on the file itself (see LockedFile); the launcher does not take it. Anything but a
/// regular file fails as unreadable; a file the process may not write fails with the system's
/// permission error and stays as it was.
Result<void> update_profiles(const std::filesystem::path& game_dir, std::string_view loader_id,
                             const net::manifest::MinecraftVersion& game_version,
                             net::meta::LoaderType loader_type, std::uint32_t generation);

/// The generation a profile or an instance is named after: `generation` when one was asked for,
/// else the stable generation the metadata service reports (whose failure is returned).
Result<std::uint32_t> profile_generation(std::optional<std::uint32_t> generation);

/// "Zalveth Gen<generation> <Fabric|Quilt> <game version id>": the entry's key and its "name".
std::string profile_name(std::uint32_t generation, net::meta::LoaderType loader_type,
                         std::string_view game_version);

/// The built-in icon as a data URL: "data:image/png;base64," and unpadded standard Base64.
std::string get_icon_string();

/// `png` as such a data URL.
std::string png_data_url(std::string_view png);

/// RFC 3339 in UTC, with 3, 6 or 9 fraction digits as the time needs, none for a whole second.
std::string format_timestamp(std::chrono::sys_time<std::chrono::nanoseconds> time);

}  // namespace zalveth::actions::client
