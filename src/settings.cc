/*
 * Reads a positive whole number from an environment variable and words the refusal of a bad value.
 * A variable that is not set is a success without a number, which callers must tell apart from an
 * error.
 */
#include "settings.h"

#include <cstdlib>
#include <string_view>

#include "text.h"
#include "utf8.h"

namespace zalveth {

namespace {

const char* describe(NumberError error) {
  switch (error) {
    case NumberError::Empty:
      return "cannot parse a number from an empty text";
    case NumberError::TooLarge:
      return "the number is too large";
    case NumberError::InvalidDigit:
      break;
  }
  return "invalid digit found in the text";
}

}  // namespace

std::expected<std::optional<std::size_t>, std::string> positive_number_setting(const char* name) {
  const char* raw = std::getenv(name);
  if (raw == nullptr) return std::nullopt;
  std::string_view value = raw;
  // Checked first, because the messages below quote the value.
  if (!is_valid_utf8(value)) {
    return std::unexpected(std::string(name) + " must be valid text: the value is not valid UTF-8");
  }
  auto number = parse_decimal<std::size_t>(value);
  if (!number) {
    return std::unexpected(std::string(name) + " must be a whole number: " + describe(number.error()) +
                           " (value: \"" + std::string(value) + "\")");
  }
  // Leading zeros parse, so "00" is refused here as well.
  if (*number == 0) return std::unexpected(std::string(name) + " cannot be set to 0");
  return *number;
}

}  // namespace zalveth
