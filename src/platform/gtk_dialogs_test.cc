/*
 * Checks that a GTK_THEME value alone settles the dark theme answer, by setting the variable to
 * each sample name and restoring it afterwards.
 */
#include "platform/gtk_dialogs.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace zalveth::platform {
namespace {

TEST(DarkTheme, GtkThemeDecidesWhenItIsSet) {
  const char* old = std::getenv("GTK_THEME");
  // Copied before the first setenv, which may invalidate the pointer that getenv returned.
  const std::string saved = old != nullptr ? old : "";
  struct Case {
    const char* theme;
    bool dark;
  };
  const Case cases[] = {
      {"Adwaita:dark", true}, {"Adwaita-dark", true},  {"Yaru-Dark", true},
      {"Adwaita", false},     {"HighContrast", false}, {"Darkness:light", false},
  };
  for (const Case& c : cases) {
    setenv("GTK_THEME", c.theme, 1);
    EXPECT_EQ(prefers_dark_theme(), c.dark) << c.theme;
  }
  if (old != nullptr) {
    setenv("GTK_THEME", saved.c_str(), 1);
  } else {
    unsetenv("GTK_THEME");
  }
}

}  // namespace
}  // namespace zalveth::platform
