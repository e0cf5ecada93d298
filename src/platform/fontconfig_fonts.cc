#include "platform/fontconfig_fonts.h"

#include <fontconfig/fontconfig.h>

#include <memory>
#include <mutex>

namespace zalveth::platform {
namespace {

struct PatternDeleter {
  void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;

bool has_family(FcPattern* font, const std::string& family) {
  FcChar8* name = nullptr;
  for (int i = 0; FcPatternGetString(font, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
    if (family == reinterpret_cast<const char*>(name)) return true;
  }
  return false;
}

}  // namespace

std::optional<FontMatch> find_font_family(const std::string& family) {
  // The configuration is loaded once, by the first lookup; FcInit is safe to call again.
  static std::once_flag loaded;
  std::call_once(loaded, [] { FcInit(); });

  // The name goes in as a value, not through FcNameParse, whose syntax gives "-" and ":" meanings.
  Pattern wanted(FcPatternCreate());
  FcPatternAddString(wanted.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcConfigSubstitute(nullptr, wanted.get(), FcMatchPattern);
  FcDefaultSubstitute(wanted.get());
  FcResult result = FcResultNoMatch;
  Pattern found(FcFontMatch(nullptr, wanted.get(), &result));
  if (!found || !has_family(found.get(), family)) return std::nullopt;

  FcChar8* file = nullptr;
  if (FcPatternGetString(found.get(), FC_FILE, 0, &file) != FcResultMatch) return std::nullopt;
  int index = 0;
  if (FcPatternGetInteger(found.get(), FC_INDEX, 0, &index) != FcResultMatch) index = 0;
  return FontMatch{std::filesystem::path(reinterpret_cast<const char*>(file)), index};
}

}  // namespace zalveth::platform
