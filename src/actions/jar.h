// Jar manifests and Maven repository paths, as the server installation needs them.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "error.h"

namespace zalveth::actions::server {

/// The repository path of a Maven coordinate "group:artifact:version" (everything after the
/// second ":" is the version): the group's dots become "/", then "/artifact/version/artifact-
/// version.jar". Refuses coordinates with fewer than three parts and parts that would lead the
/// path out of the repository ("/" or NUL anywhere, an artifact or version of "." or "..", a group
/// that is empty or begins with ".").
Result<std::string> split_artifact(std::string_view coordinate);

/// Wraps one manifest line after every 72 characters (Unicode scalar values, not bytes) with
/// "\r\n " so that each continuation line holds its space and up to 71 characters. Adds no line
/// end after the last character.
std::string wrap_manifest_line(std::string_view line);

/// The value of the first line of the jar's META-INF/MANIFEST.MF that begins with
/// "<attribute>: " (any section; continuation lines are not joined), trimmed of ASCII white space.
Result<std::string> read_jar_manifest_attribute(const std::filesystem::path& jar, std::string_view attribute);

}  // namespace zalveth::actions::server
