/*
 * Picks the locale from the first non-empty environment value and strips its codeset and modifier.
 */
#include "platform/locale.h"

#include <cstdlib>
#include <string_view>

namespace zalveth::platform {

std::optional<std::string> locale_from(const char* lc_all, const char* lc_messages, const char* lang) {
  for (const char* value : {lc_all, lc_messages, lang}) {
    if (value == nullptr || *value == '\0') continue;
    std::string_view code(value);
    // Without either mark, find_first_of gives npos and substr keeps the whole value; ".UTF-8" is
    // cut to nothing.
    code = code.substr(0, code.find_first_of(".@"));
    if (code.empty() || code == "C" || code == "POSIX") return std::nullopt;
    return std::string(code);
  }
  return std::nullopt;
}

std::optional<std::string> os_locale() {
  return locale_from(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

}  // namespace zalveth::platform
