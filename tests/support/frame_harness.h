// A headless ImGui for frame tests: a context without backends, frames stepped by the test, input
// given by hand, and the text that a frame drew read back from its vertex buffers.
//
// Reading text: every glyph ImGui draws is one quad whose texture corners are that glyph's
// corners in the font atlas, so the quads map back to code points; neighbouring glyphs on one
// line become one run, with the blanks between them restored from the glyphs' advances.
#pragma once

#include <imgui.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/gui/app.h"

namespace zalveth::testing {

/// A piece of text as drawn: one line of one label (spaces at either end are not drawn, so they
/// are not part of `text`). Two labels drawn one right after the other on one line, with nothing
/// between them, read as one run when the gap is below about four blanks.
struct TextRun {
  std::string text;
  ImVec2 min;  // screen rectangle of the drawn glyphs
  ImVec2 max;
  ImVec4 clip;           // the clip rectangle it was drawn with
  bool clipped = false;  // some glyph lies (partly) outside the clip rectangle
  int layer = 0;         // index of its draw list: later lists are drawn on top
  ImU32 colour = 0;      // of its first glyph (alpha shows a faded, disabled widget)

  ImVec2 centre() const { return {(min.x + max.x) / 2, (min.y + max.y) / 2}; }
};

/// A plain filled rectangle as drawn (a frame, a selection mark, a button's face).
struct FilledRect {
  ImVec2 min;
  ImVec2 max;
  ImU32 colour = 0;
  int layer = 0;

  bool contains(ImVec2 point) const {
    return point.x >= min.x && point.x <= max.x && point.y >= min.y && point.y <= max.y;
  }
};

struct HarnessOptions {
  ImVec2 display_size{630, 490};
  /// Builds the fonts into the context's atlas and scales the style, as the shell does. Default:
  /// the window's fonts built by `build_test_fonts`.
  std::function<void()> setup;
};

/// Sets up the current context as the shell does: the light theme scaled by the zoom, and the
/// window's fonts (body, heading, monospace, with the machine's CJK fonts merged in) built by the
/// font loader with fonts found through fontconfig.
void build_test_fonts();

/// Owns one ImGui context, current while the harness lives (one harness at a time).
class FrameHarness {
 public:
  explicit FrameHarness(std::function<void()> draw, HarnessOptions options = {});
  ~FrameHarness();
  FrameHarness(const FrameHarness&) = delete;
  FrameHarness& operator=(const FrameHarness&) = delete;

  /// Draws one frame with the input set so far, then reads its text.
  void frame();
  void frames(int count);

  /// Every run of the last frame, in drawing order.
  const std::vector<TextRun>& texts() const { return texts_; }
  /// The texts of the last frame, one per run, for messages and matchers.
  std::vector<std::string> strings() const;
  /// Runs whose text is exactly `text` (blanks at either end ignored).
  std::vector<TextRun> find(std::string_view text) const;
  /// The topmost run showing `text`, or none.
  std::optional<TextRun> find_one(std::string_view text) const;
  bool shows(std::string_view text) const { return !find(text).empty(); }
  /// True when some run contains `part`.
  bool shows_containing(std::string_view part) const;
  /// Every plain filled rectangle of the last frame, in drawing order (rounded ones are not plain).
  const std::vector<FilledRect>& rects() const { return rects_; }
  /// The colour of the topmost plain rectangle drawn under the centre of `run` in its layer, or 0.
  ImU32 fill_behind(const TextRun& run) const;

  /// Moves the pointer to the centre of the topmost run showing `label` and clicks it over three
  /// frames (hover, press, release), then draws one more frame so that what the click opened is
  /// on screen. A test failure, and false, when no such run was drawn.
  bool click(std::string_view label);
  /// The same at a point.
  void click_at(ImVec2 point);
  /// Moves the pointer and draws a frame.
  void move_to(ImVec2 point);
  /// Presses or releases the left button where the pointer is (one frame each), for tests that
  /// look at the frame in which the click lands.
  void mouse_down();
  void mouse_up();
  /// Turns the mouse wheel by `steps` (positive: up) where the pointer is (one frame).
  void scroll(float steps);
  /// Types UTF-8 text into the focused widget (one frame).
  void type(std::string_view text);
  /// Presses and releases a key (two frames), with Ctrl held when `ctrl`.
  void press(ImGuiKey key, bool ctrl = false);

  ImGuiContext* context() const { return context_; }

 private:
  void read_texts();

  std::function<void()> draw_;
  ImGuiContext* context_ = nullptr;
  std::vector<TextRun> texts_;
  std::vector<FilledRect> rects_;
  struct Glyphs;
  std::unique_ptr<Glyphs> glyphs_;
};

}  // namespace zalveth::testing
