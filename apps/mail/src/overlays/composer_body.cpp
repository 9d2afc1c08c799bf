/*
 * Lays out and draws the composer body. place shapes each editor block into a rich-text layout at
 * the body width, stacks the blocks with a gap, caches the layouts and clamps the scroll.
 * scroll_by and reveal_caret keep the scroll between zero and the content height minus the view
 * height. position_at maps a point to a block and a character index. draw paints list markers,
 * quote bars, the selection, the text, and then the caret or the input method's preedit. All of
 * these read blocks_ and content_height_, so place has to run before them for the current editor.
 */
#include "overlays/composer_body.h"

#include <algorithm>
#include <cmath>

#include "vexa/ui/theme.h"

namespace mail::core {
namespace {

using compose::Block;
using compose::BlockKind;
using vexa::ui::Rect;

// Indents and the gap are in unscaled units; place multiplies them by the text scale.
constexpr double kListIndent = 22;
constexpr double kQuoteIndent = 16;
constexpr double kBlockGap = 6;

double block_indent(const Block& b) {
  if (b.kind == BlockKind::Bullet || b.kind == BlockKind::Numbered) return kListIndent;
  if (b.kind == BlockKind::Quote) return kQuoteIndent;
  return 0;
}

// Level 1 headings use the heading size; any other heading level uses the title size.
double block_size(const Block& b, const vexa::ui::Theme& theme) {
  if (b.kind == BlockKind::Heading) return b.level == 1 ? theme.type.heading : theme.type.title;
  return theme.type.body;
}

// Builds byte ranges over the block's UTF-8 text for styled or linked characters; plain characters
// get no run. Neighbours with identical flags extend one run, so bold "ab" gives one run {0, 2}. A
// link index outside the block's links counts as no link.
std::vector<vexa::ui::richtext::StyleRun> runs_of(const Block& b) {
  std::vector<vexa::ui::richtext::StyleRun> runs;
  std::size_t offset = 0;
  for (std::size_t i = 0; i < b.chars.size(); ++i) {
    const auto& c = b.chars[i];
    // Stepping by each character's UTF-8 length keeps this linear in the block.
    const std::size_t next = offset + (c.ch < 0x80 ? 1 : c.ch < 0x800 ? 2 : c.ch < 0x10000 ? 3 : 4);
    const bool link = c.link && *c.link < b.links.size();
    if (c.style.bold || c.style.italic || c.style.underline || link) {
      if (!runs.empty() && runs.back().end == offset && runs.back().bold == c.style.bold &&
          runs.back().italic == c.style.italic && runs.back().underline == c.style.underline &&
          runs.back().link == link) {
        runs.back().end = next;
      } else {
        runs.push_back({offset, next, c.style.bold, c.style.italic, c.style.underline, link});
      }
    }
    offset = next;
  }
  return runs;
}

// Equal only when both lists hold the same runs in the same order, with every field matching.
bool same_runs(const std::vector<vexa::ui::richtext::StyleRun>& a,
               const std::vector<vexa::ui::richtext::StyleRun>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].start != b[i].start || a[i].end != b[i].end || a[i].bold != b[i].bold ||
        a[i].italic != b[i].italic || a[i].underline != b[i].underline || a[i].link != b[i].link) {
      return false;
    }
  }
  return true;
}

}  // namespace

void ComposerBody::place(const compose::RichEditor& editor, Rect rect, float text_scale) {
  rect_ = rect;
  text_scale_ = text_scale;
  text_.set_text_scale(text_scale);
  // The width is never below 40, so a very narrow body still shapes to a usable width.
  const double width = std::max(40.0, rect.width());
  if (shaped_for_ && shaped_for_->first == width && shaped_for_->second == text_scale &&
      blocks_.size() == editor.blocks().size()) {
    return;
  }
  const vexa::ui::Theme theme = vexa::ui::Theme::current().with_text_scale(text_scale);
  const double s = text_scale;
  // An earlier layout can be reused only if the previous shaping ran at this same width and text
  // scale; otherwise every block is reshaped.
  const bool same_geometry =
      shaped_width_ && shaped_width_->first == width && shaped_width_->second == text_scale;
  std::vector<Shaped> previous = std::move(blocks_);
  blocks_.clear();
  blocks_.reserve(editor.blocks().size());
  double y = 0;
  for (std::size_t i = 0; i < editor.blocks().size(); ++i) {
    const Block& b = editor.blocks()[i];
    Shaped shaped;
    shaped.text = b.text_utf8();
    shaped.runs = runs_of(b);
    shaped.kind = b.kind;
    shaped.level = b.level;
    shaped.indent = block_indent(b) * s;
    // An edit changes a block or two; typing into a long body must not reshape all of it.
    const Shaped* old = nullptr;
    if (same_geometry) {
      // Checks the same index, then the next, then the previous. This finds an unchanged block
      // that moved by one after a block was deleted or inserted before it. For block 0 the
      // candidates are {0, 1, 0}.
      for (std::size_t k : {i, i + 1, i > 0 ? i - 1 : i}) {
        if (k < previous.size() && previous[k].text == shaped.text &&
            previous[k].kind == shaped.kind && previous[k].level == shaped.level &&
            same_runs(previous[k].runs, shaped.runs)) {
          old = &previous[k];
          break;
        }
      }
    }
    if (old != nullptr) {
      shaped.layout = old->layout;
    } else {
      const vexa::ui::FontWeight weight = b.kind == BlockKind::Heading
                                              ? vexa::ui::FontWeight::Semibold
                                              : vexa::ui::FontWeight::Regular;
      shaped.layout = vexa::ui::richtext::RichTextLayout::shape_styled(
          shaped.text, shaped.runs, block_size(b, theme), weight, width - shaped.indent,
          text_scale);
    }
    shaped.top = y;
    // Each block's top is the running sum of the earlier heights, plus a scaled gap after every
    // block.
    y += shaped.layout.height() + kBlockGap * s;
    blocks_.push_back(std::move(shaped));
  }
  content_height_ = y;
  shaped_for_ = {width, text_scale};
  shaped_width_ = shaped_for_;
  // The scroll is clamped to [0, content height - view height], so content shorter than the view
  // always scrolls to 0.
  scroll_ = std::clamp(scroll_, 0.0, std::max(0.0, content_height_ - rect_.height()));
}

void ComposerBody::scroll_by(double dy) {
  scroll_ = std::clamp(scroll_ + dy, 0.0, std::max(0.0, content_height_ - rect_.height()));
}

void ComposerBody::reveal_caret(const compose::RichEditor& editor) {
  const auto caret = editor.caret();
  if (caret.block >= blocks_.size()) return;
  const Shaped& s = blocks_[caret.block];
  const auto g = s.layout.caret_geometry(editor.blocks()[caret.block].byte_offset(caret.index));
  const double top = s.top + g.top;
  const double bottom = top + g.height;
  // Scrolls the least amount that shows the caret line. For example, a view 200 high at scroll 0
  // with the caret's bottom at 250 moves to scroll 50.
  if (top < scroll_) scroll_ = top;
  if (bottom > scroll_ + rect_.height()) scroll_ = bottom - rect_.height();
  scroll_ = std::clamp(scroll_, 0.0, std::max(0.0, content_height_ - rect_.height()));
}

compose::EditorPosition ComposerBody::position_at(vexa::ui::Point p) const {
  // With nothing laid out, the default position is returned.
  if (blocks_.empty()) return {};
  std::size_t best = 0;
  double best_distance = INFINITY;
  for (std::size_t i = 0; i < blocks_.size(); ++i) {
    const double top = origin_y(blocks_[i]);
    const double bottom = top + blocks_[i].layout.height();
    // Vertical distance is 0 for a point inside a block. The nearest block wins, and ties go to
    // the earlier block because the comparison is strict.
    const double d = p.y < top ? top - p.y : (p.y > bottom ? p.y - bottom : 0);
    if (d < best_distance) {
      best_distance = d;
      best = i;
    }
  }
  const Shaped& s = blocks_[best];
  const std::size_t offset = s.layout.hit(p.x - rect_.left - s.indent, p.y - origin_y(s));
  compose::EditorPosition at;
  at.block = best;
  // The layout's text is the block's text, so its offsets are the block's byte offsets.
  const std::string& text = s.layout.text();
  std::size_t index = 0;
  // Counts the bytes before the hit offset that are not UTF-8 continuation bytes (10xxxxxx), which
  // turns a byte offset into a character index: in "é!" offset 2 gives index 1.
  for (std::size_t i = 0; i < text.size() && i < offset; ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++index;
  }
  at.index = index;
  return at;
}

void ComposerBody::draw(vexa::ui::Canvas& canvas, const compose::RichEditor& editor, bool plain,
                        const std::string& placeholder, const std::string& preedit) const {
  const vexa::ui::Theme theme = vexa::ui::Theme::current().with_text_scale(text_scale_);
  const auto& c = theme.colors;
  const double s = text_scale_;
  canvas.push_clip(rect_);
  // The placeholder shows only while the editor is empty and holds a single block.
  if (editor.is_empty() && editor.blocks().size() == 1) {
    text_.draw_text(canvas, placeholder, rect_.left, rect_.top, theme.type.body, c.text_muted);
  }
  const auto selection = editor.selection();
  const auto& blocks = editor.blocks();
  // Bounded by both lists, since the cached layouts can lag the editor until the next place.
  for (std::size_t i = 0; i < blocks_.size() && i < blocks.size(); ++i) {
    const Shaped& shaped = blocks_[i];
    const double top = origin_y(shaped);
    const double bottom = top + shaped.layout.height();
    // Blocks entirely outside the body are skipped.
    if (bottom < rect_.top || top > rect_.bottom) continue;
    const double x = rect_.left + shaped.indent;
    const Block& b = blocks[i];
    if (!plain) {
      if (b.kind == BlockKind::Bullet) {
        text_.draw_text(canvas, "•", rect_.left + 6 * s, top, theme.type.body, c.text_muted);
      } else if (b.kind == BlockKind::Numbered) {
        text_.draw_text(canvas, std::to_string(compose::list_number(blocks, i)) + ".", rect_.left,
                        top, theme.type.body, c.text_muted);
      }
    }
    if (b.kind == BlockKind::Quote) {
      canvas.fill_rect({rect_.left, top, rect_.left + 3 * s, bottom}, c.border);
    }
    if (selection) {
      const auto [start, end] = *selection;
      if (i >= start.block && i <= end.block) {
        // The first selected block starts at the selection's start index, the last ends at its end
        // index, and blocks in between are covered whole.
        const std::size_t from = i == start.block ? b.byte_offset(start.index) : 0;
        const std::size_t to = i == end.block ? b.byte_offset(end.index) : b.text_utf8().size();
        for (const Rect& r : shaped.layout.selection_rects(from, to)) {
          canvas.fill_rect({x + r.left, top + r.top, x + r.right, top + r.bottom}, c.selection);
        }
      }
    }
    text_.draw_rich(canvas, shaped.layout, x, top, c.text, c.accent);
  }
  // The caret is drawn only while the editor has focus and its block has a layout.
  if (editor.focused() && editor.caret().block < blocks_.size()) {
    const auto caret = editor.caret();
    const Shaped& shaped = blocks_[caret.block];
    const auto g = shaped.layout.caret_geometry(blocks[caret.block].byte_offset(caret.index));
    const double x = rect_.left + shaped.indent + g.x;
    const double top = origin_y(shaped) + g.top;
    if (!preedit.empty()) {
      // Over the text after the caret, on its own background, underlined as input methods are.
      const auto m = text_.measure(preedit, theme.type.body);
      canvas.fill_rect({x, top, x + m.width + 2, top + g.height}, c.surface_raised);
      text_.draw_text(canvas, preedit, x + 1, top, theme.type.body, c.text);
      // A 1.5-high accent line under the preedit, at the bottom of the caret line.
      canvas.fill_rect({x, top + g.height - 1.5, x + m.width + 2, top + g.height}, c.accent);
    } else {
      canvas.fill_rect({x, top, x + 1.5, top + g.height}, c.text);
    }
  }
  canvas.pop_clip();
}

}  // namespace mail::core
