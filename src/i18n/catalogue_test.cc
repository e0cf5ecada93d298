// Invariants every translation must keep against the English texts, so that a translator's slip (a
// renamed placeholder, a lost line, a missing key) fails the build instead of showing up in the window.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/i18n.h"

namespace zalveth::i18n {
namespace {

struct Scan {
  std::vector<std::string> placeholders;  // names, sorted, repeats kept
  std::string rest;                       // the text with every placeholder cut out
};

// Splits a text the way fill_placeholders reads it: "%{", a name, the next "}".
Scan scan(std::string_view text) {
  Scan out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t open = text.find("%{", pos);
    std::size_t close = open == std::string_view::npos ? open : text.find('}', open + 2);
    if (close == std::string_view::npos) break;
    out.rest.append(text.substr(pos, open - pos));
    out.placeholders.emplace_back(text.substr(open + 2, close - open - 2));
    pos = close + 1;
  }
  out.rest.append(text.substr(std::min(pos, text.size())));
  std::sort(out.placeholders.begin(), out.placeholders.end());
  return out;
}

std::vector<std::string> sorted_keys(const TextMap& texts) {
  std::vector<std::string> keys;
  for (const auto& [key, text] : texts) keys.push_back(key);
  std::sort(keys.begin(), keys.end());
  return keys;
}

TEST(Catalogue, HoldsTheEightLocalesWithTheirOwnNames) {
  const std::map<std::string, std::string> names = {
      {"cs", "Čeština"},  {"de", "Deutsch"}, {"en", "English"},    {"fr", "François"},
      {"it", "Italiano"}, {"ja", "日本語"},  {"ua", "Українська"}, {"zh-CN", "中文"},
  };
  std::span<const std::string> locales = catalogue_locales();
  EXPECT_EQ(std::vector<std::string>(locales.begin(), locales.end()),
            (std::vector<std::string>{"cs", "de", "en", "fr", "it", "ja", "ua", "zh-CN"}));

  const Catalogue& catalogue = TRANSLATION_BACKEND();
  for (const auto& [code, name] : names) {
    auto texts = catalogue.texts.find(code);
    ASSERT_NE(texts, catalogue.texts.end()) << code;
    auto own_name = texts->second.find("language_name");
    auto version = texts->second.find("_version");
    ASSERT_TRUE(own_name != texts->second.end() && version != texts->second.end()) << code;
    EXPECT_EQ(own_name->second, name) << code;
    EXPECT_EQ(version->second, "1") << code;
  }
}

TEST(Catalogue, EveryLocaleKeepsTheEnglishKeysPlaceholdersAndLines) {
  const Catalogue& catalogue = TRANSLATION_BACKEND();
  const TextMap& english = catalogue.texts.at("en");
  const std::vector<std::string> english_keys = sorted_keys(english);
  ASSERT_EQ(english_keys.size(), 80u);

  for (const auto& [code, texts] : catalogue.texts) {
    EXPECT_EQ(sorted_keys(texts), english_keys) << code;
    for (const auto& [key, english_text] : english) {
      auto found = texts.find(key);
      if (found == texts.end()) continue;  // reported by the key comparison above
      const std::string& text = found->second;
      const Scan expected = scan(english_text);
      const Scan actual = scan(text);
      const std::string where = code + " " + key;
      EXPECT_EQ(actual.placeholders, expected.placeholders) << where;
      EXPECT_EQ(actual.rest.find_first_of("%{}"), std::string::npos) << where << ": " << text;
      EXPECT_EQ(std::count(text.begin(), text.end(), '\n'),
                std::count(english_text.begin(), english_text.end(), '\n'))
          << where;
      // Labels such as "Language: " are followed directly by a value on screen.
      EXPECT_EQ(text.ends_with(' '), english_text.ends_with(' ')) << where;
      for (std::string_view fixed : {"Zalveth", "TIVU"}) {
        if (english_text.find(fixed) != std::string::npos) {
          EXPECT_NE(text.find(fixed), std::string::npos) << where << " lost " << fixed;
        }
      }
    }
  }
}

}  // namespace
}  // namespace zalveth::i18n
