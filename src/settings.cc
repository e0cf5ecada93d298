#include "settings.h"

#include <charconv>
#include <cstdlib>
#include <string_view>

#include "utf8.h"

namespace zalveth {

std::expected<std::optional<std::size_t>, std::string> positive_number_setting(const char* name) {
  const char* raw = std::getenv(name);
  if (raw == nullptr) return std::nullopt;
  std::string_view value = raw;
  if (!is_valid_utf8(value)) {
    return std::unexpected(std::string(name) + " must be valid text: the value is not valid UTF-8");
  }
  std::size_t number = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
  std::string parse_error;
  if (value.empty()) {
    parse_error = "cannot parse a number from an empty text";
  } else if (ec == std::errc::result_out_of_range) {
    parse_error = "the number is too large";
  } else if (ec != std::errc() || end != value.data() + value.size()) {
    parse_error = "invalid digit found in the text";
  }
  if (!parse_error.empty()) {
    return std::unexpected(std::string(name) + " must be a whole number: " + parse_error + " (value: \"" +
                           std::string(value) + "\")");
  }
  if (number == 0) return std::unexpected(std::string(name) + " cannot be set to 0");
  return number;
}

}  // namespace zalveth
