// Translation lookup: the built-in catalogue, the process-wide active locale, and the
// `translate` step every message site performs.
#pragma once

#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "error.h"

namespace zalveth::i18n {

// Thread safety: everything here is safe from any thread. The catalogue is read-only once built;
// the active locale is swapped atomically, and a snapshot of it stays valid while held.

struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using TextMap = std::unordered_map<std::string, std::string, StringHash, std::equal_to<>>;

/// Locale code -> message key -> text. Built once, read-only afterwards.
struct Catalogue {
  std::unordered_map<std::string, TextMap, StringHash, std::equal_to<>> texts;
  std::vector<std::string> locales;  // sorted ascending by byte value
};

/// The built-in catalogue, built on first use (thread-safe).
const Catalogue& TRANSLATION_BACKEND();

/// A placeholder's name and the display text that replaces it.
struct Arg {
  std::string_view name;
  std::string value;
};

/// Stores a copy of `code` as the active locale; any thread, any text.
void set_active_locale(std::string_view code);
/// A snapshot of the active locale that stays valid while held.
std::shared_ptr<const std::string> active_locale();
/// The catalogue's locale codes, sorted.
std::span<const std::string> catalogue_locales();

/// The text for `key` in `locale` or its fallbacks (shorter codes, then "en"); no copy.
std::optional<std::string_view> try_translate(std::string_view locale, std::string_view key);
/// The locale's own name, as shown in the language menu.
std::optional<std::string_view> language_name(std::string_view locale);

/// Looks `key` up in the active locale (the key itself when missing) and fills the values.
std::string translate(std::string_view key, std::initializer_list<Arg> values = {});
/// The error whose message is `translate(key, values)`.
InstallerError translated_error(std::string_view key, std::initializer_list<Arg> values = {});

/// Copies `text`, replacing each "%{name}" whose name is given (first pair wins).
std::string fill_placeholders(std::string_view text, std::span<const Arg> values);

}  // namespace zalveth::i18n
