// The operating system's locale identifier, as the environment gives it.
#pragma once

#include <optional>
#include <string>

namespace zalveth::platform {

/// The first of LC_ALL, LC_MESSAGES and LANG that is set and not empty, cut at its "." or "@"
/// ("de_DE.UTF-8" gives "de_DE"); none when that is "C" or "POSIX", or when none is set.
std::optional<std::string> os_locale();

/// The same rule on given values (null: not set).
std::optional<std::string> locale_from(const char* lc_all, const char* lc_messages, const char* lang);

}  // namespace zalveth::platform
