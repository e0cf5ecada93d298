/*
 * Checks the rules that callers of the translation code rely on: the order of locale fallback,
 * lookups that point into the catalogue, and placeholder filling. The first three tests pass
 * everything in as arguments, while the last goes through the process-wide active locale.
 */
#include "i18n/i18n.h"

#include <gtest/gtest.h>

namespace zalveth::i18n {
namespace {

TEST(TryTranslate, FallsBackThroughShorterCodesThenEnglish) {
  struct Case {
    const char* locale;
    const char* expected;  // language_name found
  };
  // Fallback drops whole dash-separated parts from the end: fr-x-a reaches fr, but zh-Hans-CN
  // never tries zh-CN and ends in English. Matching is case-sensitive, so DE does not find de.
  const Case cases[] = {
      {"de-DE", "Deutsch"}, {"zh-CN", "中文"},    {"zh-Hans-CN", "English"},
      {"uk-UA", "English"}, {"ua", "Українська"}, {"fr-x-a", "François"},
      {"-x-y", "English"},  {"DE", "English"},    {"", "English"},
  };
  for (const Case& c : cases) {
    auto text = try_translate(c.locale, "language_name");
    ASSERT_TRUE(text.has_value()) << c.locale;
    EXPECT_EQ(*text, c.expected) << c.locale;
  }
  EXPECT_FALSE(try_translate("de", "no.such.key").has_value());
}

TEST(TryTranslate, ReturnsAReferenceIntoTheCatalogue) {
  auto first = try_translate("en", "gui.ui.title");
  auto second = try_translate("en-GB", "gui.ui.title");
  ASSERT_TRUE(first && second);
  // Addresses are compared because an equal copy would pass a comparison of the text.
  EXPECT_EQ(first->data(), second->data());
}

TEST(FillPlaceholders, FillsGivenNamesAndLeavesTheRest) {
  struct Case {
    const char* text;
    std::vector<Arg> values;
    const char* expected;
  };
  // Inserted text is not scanned again, so a value of %{a} stays as it is.
  const Case cases[] = {
      {"Downloaded %{name}, %{num}/%{lib_count}",
       {{"name", "a.jar"}, {"num", "3"}, {"lib_count", "10"}},
       "Downloaded a.jar, 3/10"},
      {"%{a} and %{b}", {{"a", "x"}}, "x and %{b}"},
      {"%{a}!", {{"a", "%{a}"}}, "%{a}!"},
      {"%{a}", {{"a", "first"}, {"a", "second"}}, "first"},
      {"no placeholders", {{"a", "x"}}, "no placeholders"},
      {"unclosed %{a", {{"a", "x"}}, "unclosed %{a"},
  };
  for (const Case& c : cases) EXPECT_EQ(fill_placeholders(c.text, c.values), c.expected) << c.text;
}

TEST(Translate, UsesTheActiveLocaleAndFallsBackToTheKey) {
  set_active_locale("de-DE");
  EXPECT_EQ(translate("language_name"), "Deutsch");
  EXPECT_EQ(translate("missing.key", {{"name", "x"}}), "missing.key");
  set_active_locale("en");
  EXPECT_EQ(
      translate("server.info.downloaded_library", {{"name", "a.jar"}, {"num", "3"}, {"lib_count", "10"}}),
      "Downloaded a.jar, 3/10");
  std::shared_ptr<const std::string> held = active_locale();
  set_active_locale("fr");
  EXPECT_EQ(*held, "en");
  EXPECT_EQ(*active_locale(), "fr");
  // The locale outlives this test, so later tests in the same process would otherwise start with
  // fr.
  set_active_locale("en");
}

}  // namespace
}  // namespace zalveth::i18n
