// The Maven repository of the project's own artifacts: the latest release and its file.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <tuple>

#include "error.h"
#include "net/decode.h"

namespace zalveth::net::maven {

/// The repository's answer for the latest release of an artifact.
struct MavenVersion {
  bool is_snapshot = false;
  std::string version;

  friend bool operator==(const MavenVersion&, const MavenVersion&) = default;

  static constexpr decode::RecordNames json_names{"struct MavenVersion",
                                                  "struct MavenVersion with 2 elements"};
  static constexpr std::tuple json_fields{decode::field("isSnapshot", &MavenVersion::is_snapshot),
                                          decode::field("version", &MavenVersion::version)};
};

/// The URLs that `get_latest_version` and `download_latest_release` request.
std::string latest_version_url(std::string_view artifact);
std::string latest_release_url(std::string_view artifact);

/// The latest release version of `artifact` (appended to the URL as given, unescaped).
Result<MavenVersion> get_latest_version(std::string_view artifact);

/// Downloads the latest release file of `artifact` to `path` as download_file does, checked as a
/// jar: a file that is no zip archive fails (kind Body) and leaves `path` as it was.
Result<void> download_latest_release(std::string_view artifact, const std::filesystem::path& path);

}  // namespace zalveth::net::maven
