// The metadata service's records and the choice between the two mod loaders.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "error.h"
#include "net/decode.h"
#include "net/loader.h"

namespace zalveth::net::meta {

/// The generation numbers of the intermediary mappings.
struct IntermediaryGenerations {
  std::uint32_t latest_intermediary_generation = 0;
  std::uint32_t stable_intermediary_generation = 0;

  friend bool operator==(const IntermediaryGenerations&, const IntermediaryGenerations&) = default;

  static constexpr decode::RecordNames json_names{"struct IntermediaryGenerations",
                                                  "struct IntermediaryGenerations with 2 elements"};
  static constexpr std::tuple json_fields{
      decode::field("latestIntermediaryGeneration", &IntermediaryGenerations::latest_intermediary_generation),
      decode::field("stableIntermediaryGeneration",
                    &IntermediaryGenerations::stable_intermediary_generation)};
};

/// One release of the intermediary mappings.
struct IntermediaryVersion {
  std::string version;  // the game version the mappings cover
  bool stable = false;
  std::string maven;

  friend bool operator==(const IntermediaryVersion&, const IntermediaryVersion&) = default;

  static constexpr decode::RecordNames json_names{"struct IntermediaryVersion",
                                                  "struct IntermediaryVersion with 3 elements"};
  static constexpr std::tuple json_fields{decode::field("version", &IntermediaryVersion::version),
                                          decode::field("stable", &IntermediaryVersion::stable),
                                          decode::field("maven", &IntermediaryVersion::maven)};
};

/// One loader release.
struct LoaderVersion {
  std::string version;
  bool stable = false;  // the service's flag; is_stable() goes by the version text instead
  std::string maven;
  std::string separator;
  std::int32_t build = 0;

  /// True when the version holds no "-" (betas and release candidates do).
  bool is_stable() const;

  friend bool operator==(const LoaderVersion&, const LoaderVersion&) = default;

  static constexpr decode::RecordNames json_names{"struct LoaderVersion",
                                                  "struct LoaderVersion with 5 elements"};
  static constexpr std::tuple json_fields{
      decode::field("version", &LoaderVersion::version), decode::field("stable", &LoaderVersion::stable),
      decode::field("maven", &LoaderVersion::maven), decode::field("separator", &LoaderVersion::separator),
      decode::field("build", &LoaderVersion::build)};
};

/// One library of a loader profile: a Maven coordinate and its repository.
struct ProfileJsonLibrary {
  std::string name;
  std::string url;

  friend bool operator==(const ProfileJsonLibrary&, const ProfileJsonLibrary&) = default;

  static constexpr decode::RecordNames json_names{"struct ProfileJsonLibrary",
                                                  "struct ProfileJsonLibrary with 2 elements"};
  static constexpr std::tuple json_fields{decode::field("name", &ProfileJsonLibrary::name),
                                          decode::field("url", &ProfileJsonLibrary::url)};
};

/// Intermediary versions by the game version they cover; no defined order.
using IntermediaryVersionMap = std::unordered_map<std::string, IntermediaryVersion>;
/// Each loader's versions in the service's order; a successful fetch holds both loaders.
using LoaderVersionMap = std::map<LoaderType, std::vector<LoaderVersion>>;

// The URLs of the fetches below, for starting their requests before the fetch itself.
std::string generations_url();
std::string intermediary_versions_url(std::optional<std::uint32_t> generation);
std::string loader_versions_url(std::optional<std::uint32_t> generation, LoaderType type);
std::string profile_libraries_url(std::optional<std::uint32_t> generation,
                                  std::string_view intermediary_version);
std::string launch_json_url(const IntermediaryVersion& intermediary, LoaderType type,
                            const LoaderVersion& loader_version, std::optional<std::uint32_t> generation,
                            bool server);
/// Every URL that `fetch_launch_json` of the same arguments requests.
std::vector<std::string> launch_json_urls(const IntermediaryVersion& intermediary, LoaderType type,
                                          const LoaderVersion& loader_version,
                                          std::optional<std::uint32_t> generation, bool server);

// Each fetch blocks the calling thread and goes through the thread's current set of requests
// (net/requests.h) when there is one. On failure the error is the HTTP layer's diagnostic form
// naming the URL, kind Decode for an answer that does not read as the record, unless the fetch
// says otherwise.

/// The latest and stable generations of the intermediary mappings.
Result<IntermediaryGenerations> fetch_intermediary_generations();
/// The intermediary versions of a generation (the service's default without one); a version
/// listed twice keeps its last record.
Result<IntermediaryVersionMap> fetch_intermediary_versions(std::optional<std::uint32_t> generation);
/// Fabric's and then Quilt's versions, one request after the other; either failing fails both.
Result<LoaderVersionMap> fetch_loader_versions(std::optional<std::uint32_t> generation);
/// One loader's versions.
Result<std::vector<LoaderVersion>> fetch_loader_versions_type(std::optional<std::uint32_t> generation,
                                                              LoaderType type);

/// The loader's client profile JSON (or, with `server`, its server launch JSON), prepared for
/// the installers: "inheritsFrom" names the vanilla profile, the loader makers' intermediary
/// libraries point at ours, and the intermediary version's extra libraries are appended.
/// Returns the document's "id" as fetched and the edited document. A document without a text
/// "id" fails with the translated "meta.error.launch_json_no_id".
Result<std::pair<std::string, nlohmann::ordered_json>> fetch_launch_json(
    const IntermediaryVersion& intermediary, LoaderType type, const LoaderVersion& loader_version,
    std::optional<std::uint32_t> generation, bool server);
/// The extra libraries the service lists for an intermediary version, in its order.
Result<std::vector<ProfileJsonLibrary>> fetch_profile_libraries(std::optional<std::uint32_t> generation,
                                                                std::string_view intermediary_version);

}  // namespace zalveth::net::meta
