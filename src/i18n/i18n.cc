/*
 * Serves the program's texts by locale and key from embedded JSON files. The catalogue is built
 * once, on first use, and is constant afterwards, so the views that lookups return point into it
 * and need no copy. translate reads the active locale, lets try_translate fall back through
 * shorter codes to English, and has fill_placeholders put the values in. The active locale is the
 * one piece of state that changes, and it is replaced as a whole.
 */
#include "i18n/i18n.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <nlohmann/json.hpp>

#include "embedded_file.h"

namespace zalveth::i18n::generated {
extern const std::span<const zalveth::EmbeddedFile> FILES;
}

namespace zalveth::i18n {

namespace {

Catalogue build_catalogue() {
  Catalogue catalogue;
  for (const EmbeddedFile& file : generated::FILES) {
    std::string_view name = file.name;
    if (!name.ends_with(".json")) continue;
    // Drops the five characters of ".json", so "zh-CN.json" gives the code "zh-CN".
    std::string code(name.substr(0, name.size() - 5));
    // The texts are compiled in and checked by the tests, so a parse failure is a build fault.
    nlohmann::json doc = nlohmann::json::parse(file.data, nullptr, /*allow_exceptions=*/false);
    // With exceptions off, a failed parse yields a discarded value, which is no object either, so
    // this one test catches both.
    if (!doc.is_object()) {
      std::fprintf(stderr, "translation catalogue %s is not a JSON object\n", code.c_str());
      std::abort();
    }
    TextMap& texts = catalogue.texts[code];
    for (auto& [key, value] : doc.items()) {
      if (value.is_string()) texts.emplace(key, value.get<std::string>());
    }
    catalogue.locales.push_back(code);
  }
  // Sorting makes the order of the locales independent of the order of the embedded files.
  std::sort(catalogue.locales.begin(), catalogue.locales.end());
  return catalogue;
}

// The active locale: stored and loaded atomically, so no lock guards it.
std::atomic<std::shared_ptr<const std::string>>& active_slot() {
  static std::atomic<std::shared_ptr<const std::string>> slot{std::make_shared<const std::string>("en")};
  return slot;
}

std::optional<std::string_view> lookup(const Catalogue& catalogue, std::string_view locale,
                                       std::string_view key) {
  auto texts = catalogue.texts.find(locale);
  if (texts == catalogue.texts.end()) return std::nullopt;
  auto text = texts->second.find(key);
  if (text == texts->second.end()) return std::nullopt;
  return std::string_view(text->second);
}

}  // namespace

const Catalogue& TRANSLATION_BACKEND() {
  static const Catalogue catalogue = build_catalogue();
  return catalogue;
}

void set_active_locale(std::string_view code) {
  // A new string replaces the old one, which lives on for as long as a reader still holds the
  // pointer it loaded.
  active_slot().store(std::make_shared<const std::string>(code));
}

std::shared_ptr<const std::string> active_locale() { return active_slot().load(); }

std::span<const std::string> catalogue_locales() { return TRANSLATION_BACKEND().locales; }

std::optional<std::string_view> try_translate(std::string_view locale, std::string_view key) {
  const Catalogue& catalogue = TRANSLATION_BACKEND();
  if (auto text = lookup(catalogue, locale, key)) return text;
  // Every shortened code is a prefix of the original, so the chain needs no allocation.
  std::string_view code = locale;
  // Cuts one subtag per round: "zh-Hant-TW" tries "zh-Hant", then "zh". A trailing "-x" only
  // introduces private subtags, so "de-x-foo" goes straight to "de".
  for (auto dash = code.rfind('-'); dash != std::string_view::npos; dash = code.rfind('-')) {
    code = code.substr(0, dash);
    while (code.ends_with("-x")) code.remove_suffix(2);
    if (auto text = lookup(catalogue, code, key)) return text;
  }
  return lookup(catalogue, "en", key);
}

std::optional<std::string_view> language_name(std::string_view locale) {
  return try_translate(locale, "language_name");
}

std::string translate(std::string_view key, std::initializer_list<Arg> values) {
  std::shared_ptr<const std::string> locale = active_locale();
  // A key that even English lacks is shown as the text itself.
  std::string_view text = try_translate(*locale, key).value_or(key);
  if (values.size() == 0) return std::string(text);
  return fill_placeholders(text, std::span<const Arg>(values.begin(), values.size()));
}

InstallerError translated_error(std::string_view key, std::initializer_list<Arg> values) {
  return from_message(translate(key, values));
}

std::string fill_placeholders(std::string_view text, std::span<const Arg> values) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t open = text.find("%{", pos);
    if (open == std::string_view::npos) break;
    std::size_t close = text.find('}', open + 2);
    if (close == std::string_view::npos) break;
    std::string_view name = text.substr(open + 2, close - open - 2);
    out.append(text.substr(pos, open - pos));
    // Only `text` is searched, so a "%{" inside an inserted value stays literal. The first of
    // several values with the same name wins.
    auto value = std::find_if(values.begin(), values.end(), [&](const Arg& a) { return a.name == name; });
    if (value != values.end()) {
      out.append(value->value);
    } else {
      // An unknown name keeps its placeholder, marks included.
      out.append(text.substr(open, close + 1 - open));
    }
    pos = close + 1;
  }
  // Copies what follows the last placeholder, including a "%{" with no closing brace.
  out.append(text.substr(pos));
  return out;
}

}  // namespace zalveth::i18n
