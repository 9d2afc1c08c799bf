/*
 * Shapes UTF-8 text with style runs into a Pango layout and answers geometry questions in pixels:
 * hit testing, caret position, selection rectangles and extents. shape_styled repairs the text,
 * then sets the font and wrapping. It merges the runs for each style into non-overlapping spans
 * and keeps link spans aside. Shaped owns the Pango objects, shared through shared_ptr.
 * TextRenderer::draw_rich adds link colours lazily onto a copy of the style attributes. Every byte
 * offset passed in is first moved back to a character boundary.
 */
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "text_context.h"
#include "vexa/ui/richtext.h"
#include "vexa/utf8.h"

namespace vexa::ui::richtext {

// It cannot be copied because it owns one reference each to the layout and the attribute list,
// which the destructor drops.
struct RichTextLayout::Shaped {
  Shaped() = default;
  Shaped(const Shaped&) = delete;
  Shaped& operator=(const Shaped&) = delete;
  ~Shaped() {
    if (layout != nullptr) g_object_unref(layout);
    if (base_attrs != nullptr) pango_attr_list_unref(base_attrs);
  }

  PangoLayout* layout = nullptr;
  PangoAttrList* base_attrs = nullptr;  // the styles, without colours
  std::string text;
  // Sorted, merged byte spans of the link runs.
  std::vector<std::pair<std::size_t, std::size_t>> links;
  // The link colour the layout's attributes carry now; colours do not change the shaping, so
  // they are applied when drawing and only redone when the colour changes.
  std::optional<Color> painted_link;
};

namespace {

// Pango measures in PANGO_SCALE units per pixel; this converts both ways.
constexpr double kUnit = PANGO_SCALE;
// Far enough outside any layout to clamp, small enough to stay inside pango's int units.
constexpr double kFar = 1e6;

// Steps back over continuation bytes (10xxxxxx) to the lead byte. In "é" (two bytes), offset 1
// becomes 0. An offset past the end becomes the text size.
std::size_t boundary_at_or_before(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  while (offset > 0 && offset < text.size() &&
         (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80) {
    --offset;
  }
  return offset;
}

// A NaN fails v > 0 and maps to -kFar; infinities map to ±kFar. For example, 12.3 px becomes
// lround(12.3 × 1024) = 12595.
int to_units(double v) {
  if (!std::isfinite(v)) v = v > 0 ? kFar : -kFar;
  return static_cast<int>(std::lround(std::clamp(v, -kFar, kFar) * kUnit));
}

// Bold is always visibly heavier than the block's own weight, also in headings.
PangoWeight bold_weight(FontWeight base) {
  // Base 400 gives 700, because 600 is raised to 700. Base 600 gives 800, and base 800 is capped
  // at 900.
  return static_cast<PangoWeight>(std::min(900, std::max(700, static_cast<int>(base) + 200)));
}

// The list takes ownership of the attribute.
void insert(PangoAttrList* list, PangoAttribute* attr, std::size_t start, std::size_t end) {
  attr->start_index = static_cast<guint>(start);
  attr->end_index = static_cast<guint>(end);
  pango_attr_list_insert(list, attr);
}

// Sorts by start, then joins spans that overlap or touch: (0,5), (3,8), (8,10), (12,14) become
// (0,10) and (12,14).
std::vector<std::pair<std::size_t, std::size_t>> merged(
    std::vector<std::pair<std::size_t, std::size_t>> spans) {
  std::ranges::sort(spans);
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (const auto& span : spans) {
    if (!out.empty() && span.first <= out.back().second) {
      out.back().second = std::max(out.back().second, span.second);
    } else {
      out.push_back(span);
    }
  }
  return out;
}

// Maps a 0..1 channel to Pango's 16-bit range, clamping out-of-range input.
guint16 channel(double v) {
  return static_cast<guint16>(std::lround(std::clamp(v, 0.0, 1.0) * 65535.0));
}

}  // namespace

RichTextLayout::RichTextLayout() = default;

// A non-positive or non-finite scale counts as 1. The pixel size is at least 1, so size 14 at
// scale 1.5 gives 21 px. A non-positive or non-finite width means no wrapping.
RichTextLayout RichTextLayout::shape_styled(std::string_view text,
                                            const std::vector<StyleRun>& runs, double size,
                                            FontWeight weight, double width, float text_scale) {
  auto shaped = std::make_shared<Shaped>();
  shaped->text = vexa::utf8::repair(text);
  const std::string_view body = shaped->text;

  const double scale = std::isfinite(text_scale) && text_scale > 0 ? text_scale : 1.0;
  const double pixel_size = std::isfinite(size) ? std::max(1.0, size * scale) : 1.0;

  PangoLayout* layout = pango_layout_new(detail::text_context());
  PangoFontDescription* font = pango_font_description_from_string(detail::kTextFamily);
  pango_font_description_set_absolute_size(font, pixel_size * kUnit);
  pango_font_description_set_weight(font, static_cast<PangoWeight>(weight));
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  pango_layout_set_line_spacing(layout, detail::kParagraphLineSpacing);
  if (std::isfinite(width) && width > 0) {
    pango_layout_set_width(layout, to_units(width));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  }

  // One attribute per flag over the union of its runs: overlapping attributes would cut the
  // text into separately shaped items and change its width.
  using Span = std::pair<std::size_t, std::size_t>;
  std::vector<Span> bold, italic, underline;
  for (const StyleRun& run : runs) {
    // Both ends snap back, so a run ending inside a character leaves that character out; spans
    // that become empty or reversed are dropped.
    const Span span{boundary_at_or_before(body, run.start), boundary_at_or_before(body, run.end)};
    if (span.first >= span.second) continue;
    if (run.bold) bold.push_back(span);
    if (run.italic) italic.push_back(span);
    if (run.underline) underline.push_back(span);
    if (run.link) shaped->links.push_back(span);
  }
  PangoAttrList* attrs = pango_attr_list_new();
  for (const Span& span : merged(std::move(bold))) {
    insert(attrs, pango_attr_weight_new(bold_weight(weight)), span.first, span.second);
  }
  for (const Span& span : merged(std::move(italic))) {
    insert(attrs, pango_attr_style_new(PANGO_STYLE_ITALIC), span.first, span.second);
  }
  for (const Span& span : merged(std::move(underline))) {
    insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE), span.first, span.second);
  }
  shaped->links = merged(std::move(shaped->links));
  pango_layout_set_text(layout, body.data(), static_cast<int>(body.size()));
  // The layout holds its own reference; Shaped keeps the list as base_attrs for draw_rich to copy.
  pango_layout_set_attributes(layout, attrs);
  shaped->layout = layout;
  shaped->base_attrs = attrs;

  RichTextLayout result;
  result.shaped_ = std::move(shaped);
  return result;
}

// Pango gives the start of the grapheme under the point plus a trailing count. The loop advances
// by that many characters, so a click on the right half of a character lands after it. Without a
// layout the result is 0.
std::size_t RichTextLayout::hit(double x, double y) const {
  if (!shaped_) return 0;
  int index = 0, trailing = 0;
  pango_layout_xy_to_index(shaped_->layout, to_units(x), to_units(y), &index, &trailing);
  const std::string& text = shaped_->text;
  std::size_t offset = std::min(static_cast<std::size_t>(std::max(index, 0)), text.size());
  // `trailing` counts the characters of the grapheme the point lies past.
  for (; trailing > 0 && offset < text.size(); --trailing) {
    offset = static_cast<std::size_t>(g_utf8_next_char(text.data() + offset) - text.data());
  }
  return std::min(offset, text.size());
}

// Uses the strong cursor and converts it to pixels; an offset inside a character is moved to its
// start.
CaretGeometry RichTextLayout::caret_geometry(std::size_t offset) const {
  if (!shaped_) return {};
  const int index = static_cast<int>(boundary_at_or_before(shaped_->text, offset));
  PangoRectangle strong{};
  pango_layout_get_cursor_pos(shaped_->layout, index, &strong, nullptr);
  return {strong.x / kUnit, strong.y / kUnit, strong.height / kUnit};
}

// The ends are snapped and ordered; an empty range gives no rects. Lines are walked until one
// starts at or after the end. Lines ending before the start are skipped unless they are empty.
// Each line's x ranges can be several for mixed-direction text; they are unioned into one rect
// spanning the line's height.
std::vector<Rect> RichTextLayout::selection_rects(std::size_t start, std::size_t end) const {
  std::vector<Rect> rects;
  if (!shaped_) return rects;
  const std::string_view text = shaped_->text;
  start = boundary_at_or_before(text, start);
  end = boundary_at_or_before(text, end);
  if (start > end) std::swap(start, end);
  if (start == end) return rects;

  PangoLayoutIter* iter = pango_layout_get_iter(shaped_->layout);
  do {
    PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter);
    const auto line_start = static_cast<std::size_t>(line->start_index);
    const auto line_end = line_start + static_cast<std::size_t>(line->length);
    if (end <= line_start) break;
    if (start >= line_end && line->length > 0) continue;
    int* ranges = nullptr;
    int count = 0;
    pango_layout_line_get_x_ranges(line, static_cast<int>(std::max(start, line_start)),
                                   static_cast<int>(end), &ranges, &count);
    if (count > 0) {
      int left = ranges[0], right = ranges[1];
      for (int i = 1; i < count; ++i) {
        left = std::min(left, ranges[2 * i]);
        right = std::max(right, ranges[2 * i + 1]);
      }
      int top = 0, bottom = 0;
      pango_layout_iter_get_line_yrange(iter, &top, &bottom);
      if (right > left) rects.push_back({left / kUnit, top / kUnit, right / kUnit, bottom / kUnit});
    }
    g_free(ranges);
  } while (pango_layout_iter_next_line(iter));
  pango_layout_iter_free(iter);
  // Line spacing leaves air between the line boxes; a highlight over several lines fills it.
  for (std::size_t i = 0; i + 1 < rects.size(); ++i) rects[i].bottom = rects[i + 1].top;
  return rects;
}

// The height is taken from the logical extents, which include line spacing.
double RichTextLayout::height() const {
  if (!shaped_) return 0;
  PangoRectangle logical{};
  pango_layout_get_extents(shaped_->layout, nullptr, &logical);
  return logical.height / kUnit;
}

double RichTextLayout::width() const {
  if (!shaped_) return 0;
  PangoRectangle logical{};
  pango_layout_get_extents(shaped_->layout, nullptr, &logical);
  return logical.width / kUnit;
}

// The static empty string lets a reference be returned even with no layout.
const std::string& RichTextLayout::text() const {
  static const std::string kEmpty;
  return shaped_ ? shaped_->text : kEmpty;
}

}  // namespace vexa::ui::richtext

namespace vexa::ui {

// Link colours are rebuilt only when links exist and the colour differs from the last one painted.
// Each rebuild copies the uncoloured base list, adds foreground and alpha per link span, and
// replaces the layout's attributes. The layout keeps its own reference, so the copy is released at
// once. Text outside links takes the cairo source colour, and the layout's top-left goes at (x,
// y).
void TextRenderer::draw_rich(Canvas& canvas, const richtext::RichTextLayout& layout, double x,
                             double y, Color text, Color link) const {
  richtext::RichTextLayout::Shaped* shaped = layout.shaped_.get();
  if (shaped == nullptr || shaped->text.empty()) return;
  if (!shaped->links.empty() && shaped->painted_link != link) {
    PangoAttrList* attrs = pango_attr_list_copy(shaped->base_attrs);
    for (const auto& [start, end] : shaped->links) {
      PangoAttribute* colour = pango_attr_foreground_new(
          richtext::channel(link.r), richtext::channel(link.g), richtext::channel(link.b));
      richtext::insert(attrs, colour, start, end);
      // Pango reads an alpha of 0 as "not set", so a transparent link keeps the smallest step.
      const guint16 alpha = std::max<guint16>(1, richtext::channel(link.a));
      richtext::insert(attrs, pango_attr_foreground_alpha_new(alpha), start, end);
    }
    pango_layout_set_attributes(shaped->layout, attrs);
    pango_attr_list_unref(attrs);
    shaped->painted_link = link;
  }
  cairo_t* cr = canvas.native();
  cairo_save(cr);
  cairo_set_source_rgba(cr, text.r, text.g, text.b, text.a);
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, shaped->layout);
  cairo_restore(cr);
}

}  // namespace vexa::ui
