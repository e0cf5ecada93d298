// Stand-ins for the fonts the shell builds, until its font module is merged here: the atlas's
// second font is the heading, a third one the monospace font; the body font serves otherwise.
#include <imgui.h>

namespace zalveth::ui::gui {

namespace {
ImFont* font_at(int index) {
  ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  return atlas.Fonts.Size > index ? atlas.Fonts[index] : ImGui::GetFont();
}
}  // namespace

ImFont* heading_font() { return font_at(1); }
ImFont* monospace_font() { return font_at(2); }

}  // namespace zalveth::ui::gui
