// A stand-in for the monospace font the shell builds, until its font module is merged here: a
// third font of the atlas, else the body font.
#include <imgui.h>

namespace zalveth::ui::gui {

ImFont* monospace_font() {
  ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  return atlas.Fonts.Size > 2 ? atlas.Fonts[2] : ImGui::GetFont();
}

}  // namespace zalveth::ui::gui
