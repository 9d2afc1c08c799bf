#pragma once
// The composer's body: the rich-text editor's blocks shaped by the platform's layout, drawn with
// their indents and markers, the selection and the caret; pointer positions mapped back to
// editor positions. Blocks are shaped again only when the editor changed or the width did.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "compose/rich_document.h"
#include "vexa/ui/canvas.h"
#include "vexa/ui/richtext.h"
#include "vexa/ui/text.h"

namespace mail::core {

class ComposerBody {
 public:
  // Lays the blocks out in `rect` (window coordinates) at `text_scale`.
  void place(const compose::RichEditor& editor, vexa::ui::Rect rect, float text_scale);
  // Marks the shaping stale (after any edit); blocks that did not change keep their layout.
  void invalidate() { shaped_for_.reset(); }
  // `preedit` is an input method's uncommitted text, drawn at the caret.
  void draw(vexa::ui::Canvas& canvas, const compose::RichEditor& editor, bool plain,
            const std::string& placeholder, const std::string& preedit = {}) const;
  // The editor position nearest to `p`.
  compose::EditorPosition position_at(vexa::ui::Point p) const;
  // Scrolls by `dy` logical pixels, clamped.
  void scroll_by(double dy);
  // Scrolls so that the caret is visible.
  void reveal_caret(const compose::RichEditor& editor);
  const vexa::ui::Rect& rect() const { return rect_; }
  double content_height() const { return content_height_; }

 private:
  struct Shaped {
    // What the layout was shaped from: a block that reads the same is not shaped again.
    std::string text;
    std::vector<vexa::ui::richtext::StyleRun> runs;
    compose::BlockKind kind = compose::BlockKind::Paragraph;
    std::uint8_t level = 0;
    vexa::ui::richtext::RichTextLayout layout;
    double top = 0;     // within the content, before scrolling
    double indent = 0;  // from the body's left edge
  };
  double origin_y(const Shaped& s) const { return rect_.top + s.top - scroll_; }

  vexa::ui::Rect rect_{};
  float text_scale_ = 1.0f;
  std::vector<Shaped> blocks_;
  std::optional<std::pair<double, float>> shaped_for_;    // cleared by invalidate()
  std::optional<std::pair<double, float>> shaped_width_;  // what the kept layouts were made for
  double content_height_ = 0;
  double scroll_ = 0;
  vexa::ui::TextRenderer text_;
};

}  // namespace mail::core
