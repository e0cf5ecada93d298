// The metadata service's records and the choice between the two mod loaders.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "net/decode.h"

namespace zalveth::net::meta {

/// Which mod loader is installed; held in one byte, usable as a map key.
enum class LoaderType : std::uint8_t { Fabric, Quilt };

/// The name shown to the user: "Fabric", "Quilt".
std::string_view display_name(LoaderType type);
/// Command-line values, launch-JSON paths and server file names: "fabric", "quilt".
std::string_view lower_name(LoaderType type);
/// The path word of the loader-version lists: "fabric-loader", "quilt-loader".
std::string_view loader_path_word(LoaderType type);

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

}  // namespace zalveth::net::meta
