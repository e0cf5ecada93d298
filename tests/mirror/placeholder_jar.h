// Small stand-in jars for libraries that nothing runs, made in memory when the mirror starts.
#pragma once

#include <expected>
#include <string>

namespace zalveth::mirror {

/// The name of the entry every mirror library jar carries; it holds the jar's Maven coordinate,
/// so that a program started with the jars on its class path can tell which ones it got.
inline constexpr const char* LIBRARY_MARKER = "zalveth-mirror-library.txt";

/// A jar holding a manifest and the marker entry with `coordinate`; the error is libzip's message.
std::expected<std::string, std::string> placeholder_jar(const std::string& coordinate);

}  // namespace zalveth::mirror
