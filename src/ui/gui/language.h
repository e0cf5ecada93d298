// The language menu's entries, apart from their drawing so that the label rule can be tested
// with any catalogue.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zalveth::ui::gui {

struct LanguageEntry {
  std::string code;
  std::string label;
};

/// The locale's own name as the catalogue's lookup finds it (with its fallbacks); none when no
/// locale names it.
using LanguageNameLookup = std::function<std::optional<std::string_view>(std::string_view locale)>;

/// One entry per locale, sorted by the bytes of the codes. The label is the locale's own name,
/// or the code itself when the lookup gives the English name for a locale other than "en" (one
/// that has no name of its own and would otherwise pass for English).
std::vector<LanguageEntry> language_entries(std::span<const std::string> locales,
                                            const LanguageNameLookup& name_of);

}  // namespace zalveth::ui::gui
