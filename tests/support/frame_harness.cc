/*
 * Steps an ImGui context without a window and turns the vertices of its draw lists back into text
 * runs and filled rectangles. The constructor makes the context, has the fonts built and indexes
 * the atlas glyphs by texture corner; frame() then runs the draw callback and read_texts() refills
 * texts_ and rects_ with the help of that index. The queries read those two lists, so they
 * describe the last frame drawn. The input methods write into ImGui's IO state and call frame()
 * themselves, so their effect can be queried as soon as they return.
 */
#include "support/frame_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "platform/fontconfig_fonts.h"
#include "support/fake_desktop.h"
#include "ui/font_loader.h"
#include "ui/gui/shell.h"
#include "utf8.h"

namespace zalveth::testing {
namespace {

// Finds the window's fonts as the real desktop does, through fontconfig, so that frames are laid
// out with the fonts a user sees.
class FontconfigDesktop : public FakeDesktop {
 public:
  std::optional<ui::gui::FontFile> find_font(const std::string& family) override {
    std::optional<platform::FontMatch> match = platform::find_font_family(family);
    if (!match) return std::nullopt;
    return ui::gui::FontFile{match->file, match->index};
  }
};

// A rectangle filled without rounding: four corners, clockwise from the top left, all on the
// atlas's white pixel, in one colour.
bool is_plain_rect(const ImDrawVert* q, ImVec2 white) {
  // Reads four vertices from q on, so the caller must know that they exist. A colour gradient
  // fails here, as its corners differ in colour.
  for (int i = 0; i < 4; ++i) {
    if (q[i].uv.x != white.x || q[i].uv.y != white.y || q[i].col != q[0].col) return false;
  }
  // Exact comparison works because ImGui copies the same two corner positions into all four
  // vertices. The strict < rejects rectangles without width or height.
  return q[0].pos.y == q[1].pos.y && q[1].pos.x == q[2].pos.x && q[2].pos.y == q[3].pos.y &&
         q[3].pos.x == q[0].pos.x && q[0].pos.x < q[1].pos.x && q[0].pos.y < q[3].pos.y;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

}  // namespace

void build_test_fonts() {
  ui::gui::set_up_context(false);
  FontconfigDesktop desktop;
  ui::font_loader::load_system_font(desktop);
}

// Holds pointers into the font atlas of the harness's context, so the atlas must not be rebuilt
// after the constructor has filled the map.
struct FrameHarness::Glyphs {
  struct Info {
    const ImFontGlyph* glyph;
    const ImFont* font;
  };
  // Keyed by the glyph's top-left texture corner, which no two glyphs share.
  std::map<std::pair<float, float>, Info> by_corner;
};

FrameHarness::FrameHarness(std::function<void()> draw, HarnessOptions options)
    : draw_(std::move(draw)), glyphs_(std::make_unique<Glyphs>()) {
  context_ = ImGui::CreateContext();
  ImGui::SetCurrentContext(context_);
  ImGuiIO& io = ImGui::GetIO();
  // Without file names ImGui neither loads nor saves window settings, so no state passes from one
  // test run to the next.
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.DisplaySize = options.display_size;
  // A fixed time step keeps anything timed by ImGui independent of how fast the test runs.
  io.DeltaTime = 1.0f / 60.0f;
  // Maps each ImGui key to itself, which lets press() use an ImGuiKey directly as the index into
  // KeysDown.
  for (int key = 0; key < ImGuiKey_COUNT; ++key) io.KeyMap[key] = key;
  if (options.setup) {
    options.setup();
  } else {
    build_test_fonts();
  }
  unsigned char* pixels = nullptr;
  int width = 0;
  int height = 0;
  // Builds the atlas if the setup has not done so yet. NewFrame() needs a built atlas, and the
  // texture corners read below exist only after the build. The pixels themselves are not used.
  io.Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
  for (const ImFont* font : io.Fonts->Fonts) {
    for (const ImFontGlyph& glyph : font->Glyphs) {
      // Glyphs without visible pixels, such as the blank, produce no quad and could never be
      // looked up.
      if (glyph.Visible)
        glyphs_->by_corner.emplace(std::pair{glyph.U0, glyph.V0}, Glyphs::Info{&glyph, font});
    }
  }
}

// The atlas goes with the context, which leaves the pointers in glyphs_ dangling; they are not
// followed during destruction.
FrameHarness::~FrameHarness() { ImGui::DestroyContext(context_); }

void FrameHarness::frame() {
  ImGui::SetCurrentContext(context_);
  ImGui::NewFrame();
  draw_();
  ImGui::Render();
  // Must come after Render(), which completes the draw data that read_texts() walks.
  read_texts();
}

void FrameHarness::frames(int count) {
  for (int i = 0; i < count; ++i) frame();
}

// Goes through the draw commands one by one and matches groups of four vertices against plain
// rectangles and known glyphs. A run never spans two commands, since flush() closes it at the end
// of each.
void FrameHarness::read_texts() {
  texts_.clear();
  rects_.clear();
  const ImDrawData* data = ImGui::GetDrawData();
  if (data == nullptr) return;
  const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;

  for (int layer = 0; layer < data->CmdListsCount; ++layer) {
    const ImDrawList& list = *data->CmdLists[layer];
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
      if (cmd.UserCallback != nullptr || cmd.ElemCount == 0) continue;
      unsigned int first = UINT32_MAX;
      unsigned int last = 0;
      // The index buffer tells which vertices belong to this command; the smallest and largest
      // become the range to scan. Indices count from the command's VtxOffset, so index 5 with
      // offset 100 means vertex 105.
      for (unsigned int i = cmd.IdxOffset; i < cmd.IdxOffset + cmd.ElemCount; ++i) {
        unsigned int v = list.IdxBuffer[static_cast<int>(i)] + cmd.VtxOffset;
        first = std::min(first, v);
        last = std::max(last, v);
      }
      const ImVec4 clip = cmd.ClipRect;

      TextRun run;
      bool open = false;
      float line_top = 0;
      float expected_pen = 0;
      float space = 0;
      unsigned int next_vertex = 0;
      // Keeps a finished run only if its rectangle overlaps the clip rectangle, so text scrolled
      // wholly out of view is not reported. Merely touching the edge does not count as overlap.
      auto flush = [&] {
        if (open && run.max.x > clip.x && run.min.x < clip.z && run.max.y > clip.y && run.min.y < clip.w) {
          texts_.push_back(std::move(run));
        }
        open = false;
      };

      for (unsigned int v = first; v + 3 <= last; ++v) {
        const ImDrawVert* q = &list.VtxBuffer[static_cast<int>(v)];
        if (is_plain_rect(q, white)) {
          rects_.push_back({q[0].pos, q[2].pos, q[0].col, layer});
          // Together with the loop's own ++v this skips the four vertices just used. Where nothing
          // matches, the scan moves on by a single vertex, so it finds the next quad behind shapes
          // with any number of vertices.
          v += 3;
          continue;
        }
        auto found = glyphs_->by_corner.find({q[0].uv.x, q[0].uv.y});
        if (found == glyphs_->by_corner.end()) continue;
        const ImFontGlyph& g = *found->second.glyph;
        // The top-left corner alone may match by chance, so the other three must agree with the
        // glyph too.
        if (q[1].uv.x != g.U1 || q[1].uv.y != g.V0 || q[2].uv.x != g.U1 || q[2].uv.y != g.V1 ||
            q[3].uv.x != g.U0 || q[3].uv.y != g.V1) {
          continue;
        }
        const ImVec2 min = q[0].pos;
        const ImVec2 max = q[2].pos;
        // Undoes the glyph's offsets to find the pen position and line top it was drawn from. With
        // X0 = 1, X1 = 7 and a quad from x = 102 to 114, the scale is 2 and the pen stood at 100.
        // Letters of different height on one line thus get the same top.
        const float scale = g.X1 > g.X0 ? (max.x - min.x) / (g.X1 - g.X0) : 1.0f;
        const float pen = min.x - g.X0 * scale;
        const float top = min.y - g.Y0 * scale;
        const ImFontGlyph* blank = found->second.font->FindGlyphNoFallback(' ');
        // A font without a blank of its own gets a third of its size as the width.
        const float blank_width = (blank ? blank->AdvanceX : found->second.font->FontSize / 3) * scale;

        const float gap = pen - expected_pen;
        // A new run starts when other vertices lie between the glyphs, the line top moves by more
        // than a pixel, the pen jumps back, or the gap exceeds four and a half blanks. With blanks
        // 4 pixels wide, a gap of 16 continues the run and one of 19 ends it.
        if (open && (v != next_vertex || std::fabs(top - line_top) > 1.0f || gap < -1.0f ||
                     gap > blank_width * 4.5f)) {
          flush();
        }
        if (!open) {
          run = TextRun{.text = {},
                        .min = min,
                        .max = max,
                        .clip = clip,
                        .clipped = false,
                        .layer = layer,
                        .colour = q[0].col};
          open = true;
          line_top = top;
          space = blank_width;
        } else {
          // Blanks leave no quads, so their number comes from the gap: 16 pixels at 4 per blank
          // gives four. Rounding absorbs small shifts from pixel alignment.
          for (int blanks = static_cast<int>(std::lround(gap / space)); blanks > 0; --blanks) run.text += ' ';
          run.min = ImVec2(std::min(run.min.x, min.x), std::min(run.min.y, min.y));
          run.max = ImVec2(std::max(run.max.x, max.x), std::max(run.max.y, max.y));
        }
        append_utf8(run.text, g.Codepoint);
        if (min.x < clip.x || min.y < clip.y || max.x > clip.z || max.y > clip.w) run.clipped = true;
        // Where the next glyph's pen should be if it follows directly; the difference from its
        // real pen is the gap.
        expected_pen = pen + g.AdvanceX * scale;
        next_vertex = v + 4;
        v += 3;
      }
      flush();
    }
  }
}

std::vector<std::string> FrameHarness::strings() const {
  std::vector<std::string> out;
  for (const auto& run : texts_) out.push_back(run.text);
  return out;
}

std::vector<TextRun> FrameHarness::find(std::string_view text) const {
  std::vector<TextRun> out;
  for (const auto& run : texts_) {
    if (run.text == trim(text)) out.push_back(run);
  }
  return out;
}

std::optional<TextRun> FrameHarness::find_one(std::string_view text) const {
  std::vector<TextRun> found = find(text);
  // max_element would return the end iterator for an empty list, which must not be dereferenced.
  if (found.empty()) return std::nullopt;
  // Drawing order is back to front; among equal layers the later one is on top as well.
  return *std::ranges::max_element(found, {}, [](const TextRun& run) { return run.layer; });
}

bool FrameHarness::shows_containing(std::string_view part) const {
  return std::ranges::any_of(texts_,
                             [&](const TextRun& run) { return run.text.find(part) != std::string::npos; });
}

ImU32 FrameHarness::fill_behind(const TextRun& run) const {
  ImU32 colour = 0;
  for (const FilledRect& rect : rects_) {
    // Does not stop at the first hit: rects_ is in drawing order, so the last match is the one
    // painted on top.
    if (rect.layer == run.layer && rect.contains(run.centre())) colour = rect.colour;
  }
  return colour;
}

bool FrameHarness::click(std::string_view label) {
  std::optional<TextRun> run = find_one(label);
  if (!run) {
    // Lists all drawn texts in the failure, so that a wrong label can be told from a missing
    // widget.
    ADD_FAILURE() << "nothing drawn reads \"" << label
                  << "\"; drawn: " << ::testing::PrintToString(strings());
    return false;
  }
  click_at(run->centre());
  return true;
}

void FrameHarness::click_at(ImVec2 point) {
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = point;
  // Hover, press and release each need a frame of their own, as ImGui compares the input of
  // successive frames and a button normally reacts to the release.
  frame();
  io.MouseDown[0] = true;
  frame();
  io.MouseDown[0] = false;
  frame();
  // What the click opened (a popup sizes itself unseen in its first frame) shows in the next one.
  frame();
}

void FrameHarness::mouse_down() {
  ImGui::GetIO().MouseDown[0] = true;
  frame();
}

void FrameHarness::mouse_up() {
  ImGui::GetIO().MouseDown[0] = false;
  frame();
}

void FrameHarness::scroll(float steps) {
  // ImGui clears the wheel value at the end of the frame, so one call scrolls once and nothing
  // needs resetting here.
  ImGui::GetIO().MouseWheel = steps;
  frame();
}

void FrameHarness::move_to(ImVec2 point) {
  ImGui::GetIO().MousePos = point;
  frame();
}

void FrameHarness::type(std::string_view text) {
  // The copy supplies the terminating null that ImGui expects and a string_view need not have.
  ImGui::GetIO().AddInputCharactersUTF8(std::string(text).c_str());
  frame();
}

void FrameHarness::press(ImGuiKey key, bool ctrl) {
  ImGuiIO& io = ImGui::GetIO();
  // Ctrl stays down through both the press and the release frame, and is dropped for the frames
  // after them.
  io.KeyCtrl = ctrl;
  io.KeysDown[key] = true;
  frame();
  io.KeysDown[key] = false;
  frame();
  io.KeyCtrl = false;
}

}  // namespace zalveth::testing
