// The window's fonts, with fonts of the operating system borrowed for the characters that the
// window's own fonts lack: the Chinese and Japanese texts of the catalogue.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "ui/gui/desktop.h"

namespace zalveth::ui::font_loader {

/// This platform's entry of FONT_LIST_JSON: locale code -> font family names to try, in order.
struct SystemFontList {
  std::map<std::string, std::vector<std::string>> fonts;
};

/// Decodes the list's "linux" member; the other platforms' members are skipped. A document
/// without that member, with it twice, or with it not a map of lists of names fails with a JSON
/// error.
Result<SystemFontList> decode_font_list(std::string_view json);

/// A font file's bytes, read whole into memory that the ImGui atlas can take over, so that a
/// file of several megabytes is held once.
struct FontData {
  void* data = nullptr;  // an ImGui allocation
  std::size_t size = 0;
  bool adopted = false;  // the atlas frees it
  FontData() = default;
  FontData(const FontData&) = delete;
  FontData& operator=(const FontData&) = delete;
  ~FontData();
  std::string_view bytes() const { return {static_cast<const char*>(data), size}; }
};

/// A font file chosen for a locale.
struct FoundFont {
  std::filesystem::path path;
  int index = 0;  // face inside a collection
  std::shared_ptr<FontData> data;
};

/// For each locale of `list`, the first family that `desktop` finds and whose file can be read;
/// a locale with none gets no entry. A file chosen by several locales is read once.
std::map<std::string, FoundFont> find_system_fonts(const SystemFontList& list, gui::Desktop& desktop);

/// Builds the window's fonts (ui/gui/fonts.h) into the current ImGui context's atlas, each at
/// the zoom, and merges the system fonts of FONT_LIST_JSON into every one of them at the lowest
/// priority, for every character the catalogue's texts use. The locale the window starts in
/// comes first among them, so that characters both fonts have take its shapes. No system font
/// found: the warning "No system font found, some languages may not display properly.", once.
void load_system_font(gui::Desktop& desktop);

}  // namespace zalveth::ui::font_loader
