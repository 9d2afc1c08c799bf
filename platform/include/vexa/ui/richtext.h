#pragma once
// Shaped paragraphs of styled text for the editor: bold, italic, underline and link runs over one
// block of UTF-8 text, wrapped to a width, with hit testing, caret geometry and selection
// rectangles. All coordinates are logical pixels relative to the layout's top-left corner.
//
// Offsets are UTF-8 byte offsets into `text()`. Invalid bytes in the text given to
// `shape_styled` are repaired first (each maximal invalid sequence becomes one U+FFFD), so for
// such input the offsets refer to the repaired text, which `text()` returns; valid text is kept
// byte for byte.
//
// A layout belongs to the thread that shaped it (the UI thread). Copies are cheap and share the
// shaped result; drawing may recolour its links but never changes its geometry.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vexa/ui/geometry.h"
#include "vexa/ui/text.h"

namespace vexa::ui::richtext {

struct StyleRun {
  std::size_t start = 0, end = 0;  // UTF-8 byte offsets into the text, [start, end)
  bool bold = false, italic = false, underline = false, link = false;
};

struct CaretGeometry {
  double x = 0, top = 0, height = 0;
};

class RichTextLayout {
 public:
  // No text and no line: height 0, every query answers at the origin.
  RichTextLayout();

  // Shapes `text` word-wrapped to `width` logical pixels (no wrapping when `width` is not a
  // positive finite number) at font `size` × `text_scale` and `weight`. Runs are applied in
  // order; a run reaching past the text is cut at its end, an empty or inverted one is ignored,
  // and where runs overlap each flag is the union of theirs. Bold makes the run heavier than
  // `weight`; link runs take the link colour given to `TextRenderer::draw_rich`.
  static RichTextLayout shape_styled(std::string_view text, const std::vector<StyleRun>& runs,
                                     double size, FontWeight weight, double width,
                                     float text_scale);

  // The caret position nearest to the point: a boundary between user-perceived characters, so
  // never inside a letter with its combining marks or an emoji sequence. Points above the first
  // line or below the last take that line; points left or right of a line take its start or end.
  std::size_t hit(double x, double y) const;
  // The caret before the character at `offset` (moved back to a character boundary, clamped to
  // the text): its x, the top of its line and the line's height.
  CaretGeometry caret_geometry(std::size_t offset) const;
  // The highlight of [start, end) (either order, clamped): one rectangle per line it touches,
  // top to bottom, each reaching down to the next one. A selection that goes on past a line's
  // end reaches the layout's right edge.
  std::vector<Rect> selection_rects(std::size_t start, std::size_t end) const;
  // At least one line's height for a shaped layout, even of empty text.
  double height() const;
  double width() const;
  const std::string& text() const;

 private:
  friend class ::vexa::ui::TextRenderer;
  struct Shaped;

  std::shared_ptr<Shaped> shaped_;
};

}  // namespace vexa::ui::richtext
