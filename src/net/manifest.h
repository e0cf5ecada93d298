// The records of the game version manifests and of a version's details document.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "error.h"
#include "net/decode.h"

namespace zalveth::net::manifest {

/// The game version ids that a manifest names as the latest of each kind.
struct LatestVersions {
  std::string old_alpha;
  std::string classic_server;
  std::string alpha_server;
  std::string old_beta;
  std::string snapshot;
  std::string release;
  std::string pending;

  friend bool operator==(const LatestVersions&, const LatestVersions&) = default;

  static constexpr decode::RecordNames json_names{"struct LatestVersions",
                                                  "struct LatestVersions with 7 elements"};
  static constexpr std::tuple json_fields{decode::field("old_alpha", &LatestVersions::old_alpha),
                                          decode::field("classic_server", &LatestVersions::classic_server),
                                          decode::field("alpha_server", &LatestVersions::alpha_server),
                                          decode::field("old_beta", &LatestVersions::old_beta),
                                          decode::field("snapshot", &LatestVersions::snapshot),
                                          decode::field("release", &LatestVersions::release),
                                          decode::field("pending", &LatestVersions::pending)};
};

/// One game version of a manifest.
struct MinecraftVersion {
  std::string id;
  std::string type;  // as the manifest writes it: "release", "snapshot", "old_alpha", ...
  std::string url;   // the version's launch JSON
  UtcTime release_time{};
  std::string details;  // the version's details document

  /// False exactly for the types "release", "snapshot" and "pending" (case-sensitive).
  bool is_historical() const;

  friend bool operator==(const MinecraftVersion&, const MinecraftVersion&) = default;

  static constexpr decode::RecordNames json_names{"struct MinecraftVersion",
                                                  "struct MinecraftVersion with 5 elements"};
  static constexpr std::tuple json_fields{decode::field("id", &MinecraftVersion::id),
                                          decode::field("type", &MinecraftVersion::type),
                                          decode::field("url", &MinecraftVersion::url),
                                          decode::field("releaseTime", &MinecraftVersion::release_time),
                                          decode::field("details", &MinecraftVersion::details)};
};

/// A game version manifest.
struct VersionManifest {
  LatestVersions latest;
  std::vector<MinecraftVersion> versions;  // in document order

  friend bool operator==(const VersionManifest&, const VersionManifest&) = default;

  static constexpr decode::RecordNames json_names{"struct VersionManifest",
                                                  "struct VersionManifest with 2 elements"};
  static constexpr std::tuple json_fields{decode::field("latest", &VersionManifest::latest),
                                          decode::field("versions", &VersionManifest::versions)};
};

/// One downloadable file. The digest and size are as stated; nothing checks a download against them.
struct VersionDownload {
  std::string sha1;
  std::uint32_t size = 0;
  std::string url;

  friend bool operator==(const VersionDownload&, const VersionDownload&) = default;

  static constexpr decode::RecordNames json_names{"struct VersionDownload",
                                                  "struct VersionDownload with 3 elements"};
  static constexpr std::tuple json_fields{decode::field("sha1", &VersionDownload::sha1),
                                          decode::field("size", &VersionDownload::size),
                                          decode::field("url", &VersionDownload::url)};
};

/// The downloads of one game version.
struct VersionDownloads {
  std::optional<VersionDownload> client;
  std::optional<VersionDownload> server;

  friend bool operator==(const VersionDownloads&, const VersionDownloads&) = default;

  static constexpr decode::RecordNames json_names{"struct VersionDownloads",
                                                  "struct VersionDownloads with 2 elements"};
  static constexpr std::tuple json_fields{decode::field("client", &VersionDownloads::client),
                                          decode::field("server", &VersionDownloads::server)};
};

/// A game version's details document.
struct VersionDetails {
  std::optional<nlohmann::ordered_json> libraries;  // held whole, not interpreted
  std::string normalized_version;
  VersionDownloads downloads;

  friend bool operator==(const VersionDetails&, const VersionDetails&) = default;

  static constexpr decode::RecordNames json_names{"struct VersionDetails",
                                                  "struct VersionDetails with 3 elements"};
  static constexpr std::tuple json_fields{
      decode::field("libraries", &VersionDetails::libraries),
      decode::field("normalizedVersion", &VersionDetails::normalized_version),
      decode::field("downloads", &VersionDetails::downloads)};
};

/// Which side's download a details document is asked for.
enum class DownloadSide { Client, Server };
/// "client" or "server".
std::string_view to_string(DownloadSide side);

/// The URL that `fetch_versions` requests.
std::string versions_url(std::optional<std::uint32_t> generation);
/// Every URL that `fetch_launch_json` of the same arguments requests.
std::vector<std::string> launch_json_urls(const MinecraftVersion& version,
                                          std::optional<std::uint32_t> generation);

// Each fetch blocks the calling thread and goes through the thread's current set of requests
// (net/requests.h) when there is one. On failure the error is the HTTP layer's diagnostic form
// naming the URL, kind Decode for an answer that does not read as the record, unless the fetch
// says otherwise.

/// The version manifest of a generation, or the plain one without.
Result<VersionManifest> fetch_versions(std::optional<std::uint32_t> generation);
/// `name` + "-gen" + the generation; without one, the latest generation, asked anew each call.
Result<std::string> vanilla_profile_name(std::string_view name, std::optional<std::uint32_t> generation);
/// The version's launch JSON with its "id" set to the vanilla profile name: (name, compact JSON).
/// The body is turned into text first by its byte-order mark or charset (decode_body_text).
/// A body that could not be read whole fails with the translated
/// "manifest.error.failed_to_deserialize", one that is no JSON with the reader's message and the
/// quoted body, and a document that is no object with "manifest.error.fetching_launch_json".
Result<std::pair<std::string, std::string>> fetch_launch_json(const MinecraftVersion& version,
                                                              std::optional<std::uint32_t> generation);
/// The version's details document.
Result<VersionDetails> fetch_version_details(const MinecraftVersion& version);
/// The version's download entry for `side`; a document without one fails with the translated
/// "manifest.error.no_download_for_version".
Result<VersionDownload> fetch_version_download(const MinecraftVersion& version, DownloadSide side);
/// The URL (possibly empty) and version of the version's LWJGL library: the first library of its
/// launch JSON whose coordinate names the artifact "lwjgl". None fails with the translated
/// "manifest.error.no_lwjgl".
Result<std::pair<std::string, std::string>> find_lwjgl_url_version(const MinecraftVersion& version);

}  // namespace zalveth::net::manifest
