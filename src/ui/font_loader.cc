#include "ui/font_loader.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <tuple>
#include <utility>

#include "assets.h"
#include "i18n/i18n.h"
#include "log/log.h"
#include "net/decode.h"
#include "ui/gui/fonts.h"
#include "ui/gui/metrics.h"

namespace zalveth::ui::font_loader {
namespace {

// The list as text holds an entry per platform; this build reads its own and skips the others.
struct FontListDocument {
  nlohmann::ordered_json linux_fonts;

  static constexpr net::decode::RecordNames json_names{"struct SystemFontList",
                                                       "struct SystemFontList with 1 element"};
  static constexpr std::tuple json_fields{net::decode::field("linux", &FontListDocument::linux_fonts)};
};

// The window's own fonts: families of the Debian package fonts-dejavu-core, found like the
// system fonts. When one is missing, ImGui's built-in font stands in.
constexpr const char* PROPORTIONAL_FAMILY = "DejaVu Sans";
constexpr const char* MONOSPACE_FAMILY = "DejaVu Sans Mono";

// The whole file, or nothing when it cannot be read or is empty.
std::shared_ptr<FontData> read_whole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return nullptr;
  const std::streamoff size = in.tellg();
  if (size <= 0 || !in.seekg(0)) return nullptr;
  auto font = std::make_shared<FontData>();
  font->data = IM_ALLOC(static_cast<std::size_t>(size));
  font->size = static_cast<std::size_t>(size);
  if (!in.read(static_cast<char*>(font->data), size)) return nullptr;
  return font;
}

// Reads each file once, however many families or locales choose it.
class FontFiles {
 public:
  std::shared_ptr<FontData> read(const std::filesystem::path& path) {
    auto known = files_.find(path);
    if (known != files_.end()) return known->second;
    std::shared_ptr<FontData> font = read_whole(path);
    files_.emplace(path, font);
    return font;
  }

 private:
  std::map<std::filesystem::path, std::shared_ptr<FontData>> files_;
};

std::optional<FoundFont> first_readable(const std::vector<std::string>& families, gui::Desktop& desktop,
                                        FontFiles& files) {
  for (const std::string& family : families) {
    std::optional<gui::FontFile> file = desktop.find_font(family);
    if (!file) continue;
    if (std::shared_ptr<FontData> data = files.read(file->path)) {
      return FoundFont{file->path, file->index, std::move(data)};
    }
  }
  return std::nullopt;
}

// Every character the catalogue's texts use, with the basic Latin ranges and the replacement
// character that stands for bytes of a path that are not UTF-8. Built once: the atlas keeps a
// pointer to the ranges until it is destroyed.
const ImWchar* catalogue_ranges() {
  static const ImVector<ImWchar> ranges = [] {
    ImFontGlyphRangesBuilder builder;
    static const ImWchar basic[] = {0x0020, 0x00FF, 0xFFFD, 0xFFFD, 0};
    builder.AddRanges(basic);
    for (const auto& [locale, texts] : i18n::TRANSLATION_BACKEND().texts) {
      for (const auto& [key, text] : texts) builder.AddText(text.data(), text.data() + text.size());
    }
    ImVector<ImWchar> built;
    builder.BuildRanges(&built);
    return built;
  }();
  return ranges.Data;
}

// Registers one more font made from `font`'s file. ImGui copies font data that the atlas does not
// own, and frees what it owns when the atlas goes; so every font is registered as owning the data
// (no copy of several megabytes each), and every one but the first is then marked as borrowing it.
void add_from(ImFontAtlas& atlas, FontData& font, ImFontConfig& config, float pixels) {
  config.FontDataOwnedByAtlas = true;
  atlas.AddFontFromMemoryTTF(font.data, static_cast<int>(font.size), pixels, &config, catalogue_ranges());
  if (font.adopted) atlas.ConfigData.back().FontDataOwnedByAtlas = false;
  font.adopted = true;
}

void add_font(ImFontAtlas& atlas, const FoundFont* base, float points, const char* name,
              const std::vector<std::pair<std::string, FoundFont>>& merged) {
  const float pixels = gui::pt(points);
  ImFontConfig config;
  std::snprintf(config.Name, sizeof(config.Name), "%s, %.0fpx", name, pixels);
  if (base == nullptr) {
    config.SizePixels = pixels;
    atlas.AddFontDefault(&config);
  } else {
    config.FontNo = base->index;
    add_from(atlas, *base->data, config, pixels);
  }
  // Merged after the window's font, so that they give only the characters it lacks.
  for (const auto& [locale, font] : merged) {
    ImFontConfig merge;
    merge.MergeMode = true;
    merge.FontNo = font.index;
    merge.OversampleH = 1;  // plenty for CJK glyphs, and a third of the atlas space
    std::snprintf(merge.Name, sizeof(merge.Name), "%s", locale.c_str());
    add_from(atlas, *font.data, merge, pixels);
  }
}

// True when `locale` is the code `active` or a more specific form of it ("ja" for "ja-JP").
bool speaks(std::string_view active, std::string_view locale) {
  return active == locale || (active.starts_with(locale) && active.substr(locale.size()).starts_with("-"));
}

}  // namespace

FontData::~FontData() {
  if (!adopted) IM_FREE(data);
}

Result<SystemFontList> decode_font_list(std::string_view json) {
  auto document = net::decode_json<FontListDocument>(json);
  if (!document) return std::unexpected(from_json_error(document.error()));
  const nlohmann::ordered_json& fonts = document->linux_fonts;
  const auto invalid = [] {
    return std::unexpected(from_json_error("the \"linux\" font list is not a map of lists of names"));
  };
  if (!fonts.is_object()) return invalid();
  SystemFontList list;
  for (const auto& [locale, names] : fonts.items()) {
    if (!names.is_array()) return invalid();
    std::vector<std::string>& families = list.fonts[locale];
    for (const auto& name : names) {
      if (!name.is_string()) return invalid();
      families.push_back(name.get<std::string>());
    }
  }
  return list;
}

std::map<std::string, FoundFont> find_system_fonts(const SystemFontList& list, gui::Desktop& desktop) {
  std::map<std::string, FoundFont> found;
  FontFiles files;
  for (const auto& [locale, families] : list.fonts) {
    if (std::optional<FoundFont> font = first_readable(families, desktop, files)) {
      found.emplace(locale, std::move(*font));
    }
  }
  return found;
}

void load_system_font(gui::Desktop& desktop) {
  spdlog::logger& logger = log::logger("zalveth_installer::ui::font_loader");
  std::map<std::string, FoundFont> system;
  if (Result<SystemFontList> list = decode_font_list(assets::FONT_LIST_JSON)) {
    system = find_system_fonts(*list, desktop);
  } else {
    // Built in and checked by the tests, so this cannot happen in a released build; the window
    // then still opens, with the toolkit's fonts.
    logger.error("failed to parse font list: {}", list.error().message());
  }
  if (system.empty()) logger.warn("No system font found, some languages may not display properly.");

  std::vector<std::pair<std::string, FoundFont>> merged(system.begin(), system.end());
  const std::shared_ptr<const std::string> active = i18n::active_locale();
  std::ranges::stable_partition(merged, [&](const auto& entry) { return speaks(*active, entry.first); });

  FontFiles files;
  const auto own = [&](const char* family) -> std::optional<FoundFont> {
    return first_readable({family}, desktop, files);
  };
  const std::optional<FoundFont> proportional = own(PROPORTIONAL_FAMILY);
  const std::optional<FoundFont> monospace = own(MONOSPACE_FAMILY);

  ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  const FoundFont* body = proportional ? &*proportional : nullptr;
  add_font(atlas, body, gui::BODY_FONT_POINTS, "body", merged);
  add_font(atlas, body, gui::HEADING_FONT_POINTS, "heading", merged);
  add_font(atlas, monospace ? &*monospace : nullptr, gui::MONOSPACE_FONT_POINTS, "monospace", merged);
}

}  // namespace zalveth::ui::font_loader
