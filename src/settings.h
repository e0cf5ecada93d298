// Numeric settings from the environment, all read and refused the same way.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>

namespace zalveth {

// Keeps no state: safe from any thread while no thread changes the environment.

/// The whole number greater than 0 in the environment setting `name`; nothing when it is not set.
/// A bad value gives the message to print, which names the setting, e.g. "NAME must be a whole
/// number: invalid digit found in the text (value: \"x\")" or "NAME cannot be set to 0".
std::expected<std::optional<std::size_t>, std::string> positive_number_setting(const char* name);

}  // namespace zalveth
