/*
 * A single-line editable text field that can mask its content as a password. The text is a UTF-8
 * byte string kept free of control bytes. caret_ and anchor_ are byte offsets on character starts,
 * and the selection lies between them. scroll_ shifts the text left so the caret stays visible,
 * and keep_caret_visible recomputes it after every change to the text, caret, rect or scale. The
 * with_ builders configure a new field, and sync and build_layout copy the frame's theme.
 * handle_event routes keys, text and pointer events into edits and caret moves. draw paints the
 * frame, selection, text and caret from that state. Edits set changed_, which take_changed reads
 * and clears.
 */
#include "vexa/ui/text_input.h"

#include <algorithm>
#include <vector>

#include "vexa/ui/layout.h"
#include "vexa/ui/text_selection.h"

namespace vexa::ui {
namespace {

constexpr std::string_view kBullet = "\u2022";

// A single-line field keeps printable text only: control characters (new lines from a paste,
// a carriage return some hosts send with Enter) would corrupt what the owner reads back.
std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    // Bytes from 0x80 up are kept, so multi-byte UTF-8 characters pass whole.
    if (b < 0x20 || b == 0x7F) continue;
    out += ch;
  }
  return out;
}

// Counts characters from 0 up to byte end by stepping from one boundary to the next; for "pé!" and
// end 3 that is 2.
std::size_t char_count(std::string_view text, std::size_t end) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < end; i = text_selection::next_char_boundary(text, i)) ++n;
  return n;
}

// Moves an arbitrary byte offset back onto the start of the character containing it.
std::size_t to_boundary(std::string_view text, std::size_t offset) {
  // An offset at or past the end maps to the end. In "aé", offset 2 lies inside the é at bytes 1
  // to 2 and returns 1. The walk is linear in the text.
  if (offset >= text.size()) return text.size();
  std::size_t at = 0;
  while (true) {
    const std::size_t next = text_selection::next_char_boundary(text, at);
    if (next > offset) return at;
    at = next;
  }
}

}  // namespace

TextInput TextInput::local() { return TextInput(); }

TextInput TextInput::with_kind(std::uint8_t kind_code) && {
  kind_ = static_cast<InputKind>(kind_code);
  return std::move(*this);
}

TextInput TextInput::with_initial_value(std::string value) && {
  // Goes through set_text, so the value is filtered and the caret sits at its end.
  set_text(std::move(value));
  return std::move(*this);
}

TextInput TextInput::with_placeholder(std::string placeholder) && {
  placeholder_ = std::move(placeholder);
  return std::move(*this);
}

TextInput TextInput::with_font_size(double size) && {
  font_size_ = size;
  return std::move(*this);
}

TextInput TextInput::with_frame(bool frame) && {
  frame_ = frame;
  return std::move(*this);
}

// A size of zero or less falls back to the theme's body size.
double TextInput::font_size() const { return font_size_ > 0 ? font_size_ : theme_.type.body; }
// A framed field pads by 10 scaled units, an unframed one by a fixed 2.
double TextInput::padding() const { return frame_ ? 10 * theme_.text_scale : 2; }
// Subtracting scroll_ shifts the text left once the caret passes the visible width.
double TextInput::text_origin_x() const { return rect_.left + padding() - scroll_; }

void TextInput::sync(persist::Document& /*doc*/, const FrameContext& ctx) {
  const Theme theme = ctx.theme();
  // Only a text scale change needs work here; the other theme fields are copied in build_layout.
  if (theme.text_scale == theme_.text_scale) return;
  theme_ = theme;
  renderer_.set_text_scale(theme_.text_scale);
  keep_caret_visible();
  redraw_ = true;
}

std::expected<LayoutNode, std::string> TextInput::build_layout(LayoutEngine& engine,
                                                               const FrameContext& ctx) {
  const Theme theme = ctx.theme();
  // Copies the whole theme on each layout pass but asks for a redraw only when the scale changed.
  if (theme.text_scale != theme_.text_scale) redraw_ = true;
  theme_ = theme;
  renderer_.set_text_scale(theme_.text_scale);
  LayoutStyle style;
  style.width = Dimension::percent(100);
  // Width comes from the percent style. The leaf's measured height is one line of "Ag" plus 16
  // scaled units when framed, or 4 when not.
  auto node = engine.new_leaf(style, [this](Size, const TextRenderer*) {
    const double line = renderer_.measure("Ag", font_size()).height;
    return Size{0, line + (frame_ ? 16 * theme_.text_scale : 4)};
  });
  if (node) engine.set_widget(*node, this);
  return node;
}

void TextInput::apply_layout(const LayoutEngine& /*engine*/, Rect rect) {
  apply_layout_external(rect);
}

void TextInput::apply_layout_external(Rect rect) {
  // An unchanged rect skips the scroll recompute and the redraw.
  if (rect == rect_) return;
  rect_ = rect;
  keep_caret_visible();
  redraw_ = true;
}

void TextInput::set_text(std::string text) {
  // Leaves changed_ alone, so a value set by the owner is not reported back through take_changed.
  text_ = printable(text);
  caret_ = anchor_ = text_.size();
  keep_caret_visible();
  redraw_ = true;
}

void TextInput::set_focused(bool focused) {
  if (focused == focused_) return;
  focused_ = focused;
  // A focus change ends any drag in progress.
  dragging_ = false;
  redraw_ = true;
}

std::pair<std::size_t, std::size_t> TextInput::selection() const {
  return {std::min(caret_, anchor_), std::max(caret_, anchor_)};
}

void TextInput::select_all() {
  anchor_ = 0;
  caret_ = text_.size();
  keep_caret_visible();
  redraw_ = true;
}

void TextInput::set_caret(std::size_t offset, bool extend) {
  // Snaps the offset to a character start, so the caret never splits a multi-byte character.
  // Without extend the selection collapses onto the caret.
  caret_ = to_boundary(text_, offset);
  if (!extend) anchor_ = caret_;
  keep_caret_visible();
  redraw_ = true;
}

// Reading clears the flag, so each edit is reported once.
bool TextInput::take_changed() { return std::exchange(changed_, false); }

std::string TextInput::display_text() const {
  if (kind_ != InputKind::Password) return text_;
  std::string out;
  // Each character becomes one three-byte bullet, which hides the characters but keeps their
  // count.
  const std::size_t n = char_count(text_, text_.size());
  out.reserve(n * kBullet.size());
  for (std::size_t i = 0; i < n; ++i) out += kBullet;
  return out;
}

std::size_t TextInput::display_offset(std::size_t offset) const {
  // Maps a text offset to the matching offset in the bullets: after "pé", at byte 3, two
  // characters give byte 6.
  if (kind_ != InputKind::Password) return offset;
  return char_count(text_, offset) * kBullet.size();
}

double TextInput::caret_x() const {
  const std::string shown = display_text();
  return text_origin_x() +
         renderer_.measure(std::string_view(shown).substr(0, display_offset(caret_)), font_size())
             .width;
}

std::size_t TextInput::offset_at_x(double x) const {
  // bounds holds every character start plus the end, so the result is always a boundary.
  std::vector<std::size_t> bounds{0};
  for (std::size_t i = 0; i < text_.size();) {
    i = text_selection::next_char_boundary(text_, i);
    bounds.push_back(i);
  }
  const std::string shown = display_text();
  const double size = font_size();
  auto x_of = [&](std::size_t offset) {
    return text_origin_x() +
           renderer_.measure(std::string_view(shown).substr(0, display_offset(offset)), size).width;
  };
  // Prefix widths only grow, so a binary search finds the first boundary right of x; the caret
  // then goes to whichever of it and its predecessor is nearer.
  std::size_t lo = 0;
  std::size_t hi = bounds.size() - 1;
  // Points left of the first boundary or right of the last clamp to that end.
  if (x <= x_of(bounds[lo])) return bounds[lo];
  if (x >= x_of(bounds[hi])) return bounds[hi];
  // The loop keeps x_of(bounds[lo]) <= x < x_of(bounds[hi]). Each step costs one prefix
  // measurement, so n characters take about log n measurements.
  while (hi - lo > 1) {
    const std::size_t mid = (lo + hi) / 2;
    if (x_of(bounds[mid]) <= x) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  // Ties go to the left boundary.
  return x - x_of(bounds[lo]) <= x_of(bounds[hi]) - x ? bounds[lo] : bounds[hi];
}

void TextInput::keep_caret_visible() {
  // The visible width inside the padding on both sides, never negative.
  const double inner = std::max(0.0, rect_.width() - 2 * padding() - 1.5);
  const std::string shown = display_text();
  const double size = font_size();
  const double total = renderer_.measure(shown, size).width;
  const double caret =
      renderer_.measure(std::string_view(shown).substr(0, display_offset(caret_)), size).width;
  // Scrolls so the caret sits at the right edge when it is past it, or at the left edge when it is
  // before it: inner 100, caret 130 and scroll 0 give scroll 30.
  if (caret - scroll_ > inner) scroll_ = caret - inner;
  if (caret < scroll_) scroll_ = caret;
  // Never scrolls before the start, nor past the point where the text's end meets the right edge;
  // with a total of 140 and inner 100 the cap is 40.
  scroll_ = std::clamp(scroll_, 0.0, std::max(0.0, total - inner));
}

void TextInput::replace_selection(std::string_view insert) {
  const auto [from, to] = selection();
  // With nothing to insert and nothing selected there is no change, and changed_ stays clear.
  if (insert.empty() && from == to) return;
  text_.replace(from, to - from, insert);
  // The caret lands after the inserted text.
  caret_ = anchor_ = from + insert.size();
  changed_ = true;
  keep_caret_visible();
  redraw_ = true;
}

void TextInput::erase(bool forward) {
  if (caret_ == anchor_) {
    // With no selection, one character in the erase direction is selected and then replaced with
    // nothing. If that boundary equals the caret, nothing is removed.
    const std::size_t other = forward ? text_selection::next_char_boundary(text_, caret_)
                                      : text_selection::prev_char_boundary(text_, caret_);
    anchor_ = other;
  }
  replace_selection({});
}

EventResult TextInput::handle_key(const KeyEvent& key) {
  // Releases, and keys sent to an unfocused field, pass on.
  if (!key.pressed || !focused_) return EventResult::Ignored;
  const Modifiers& m = key.modifiers;
  const bool chord = m.ctrl || m.cmd;
  if (chord && (key.key == "a" || key.key == "A")) {
    select_all();
    return EventResult::Consumed;
  }
  const auto [from, to] = selection();
  if (key.key == "Left" || key.key == "Right") {
    const bool left = key.key == "Left";
    std::size_t target;
    if (!m.shift && from != to) {
      target = left ? from : to;  // collapsing a selection lands on its edge
    } else {
      target = left ? text_selection::prev_char_boundary(text_, caret_)
                    : text_selection::next_char_boundary(text_, caret_);
    }
    set_caret(target, m.shift);
    return EventResult::Consumed;
  }
  if (key.key == "Home" || key.key == "End") {
    set_caret(key.key == "Home" ? 0 : text_.size(), m.shift);
    return EventResult::Consumed;
  }
  // Consumed even when there is nothing to erase, so a focused field never lets the key reach
  // shortcuts such as deleting the selected message.
  if (key.key == "Backspace" || key.key == "Delete") {
    erase(key.key == "Delete");
    return EventResult::Consumed;
  }
  // Other Ctrl, Cmd or Alt chords are left for shortcuts rather than typed.
  if (chord || m.alt) return EventResult::Ignored;
  // key.text may carry control characters such as a carriage return. Filtering leaves nothing for
  // keys like Enter, which then pass on.
  const std::string typed = printable(key.text);
  if (typed.empty()) return EventResult::Ignored;
  replace_selection(typed);
  return EventResult::Consumed;
}

EventResult TextInput::handle_pointer(const PointerEvent& pointer) {
  const bool inside = rect_.contains({pointer.x, pointer.y});
  switch (pointer.type) {
    case PointerEvent::Type::Press:
      if (pointer.button != PointerButton::Primary) return EventResult::Ignored;
      // A press outside unfocuses the field but stays Ignored, so the widget under the pointer
      // still gets the press.
      if (!inside) {
        set_focused(false);
        return EventResult::Ignored;
      }
      set_focused(true);
      // A shift-click extends the selection from the existing anchor.
      set_caret(offset_at_x(pointer.x), pointer.modifiers.shift);
      dragging_ = true;
      return EventResult::Consumed;
    case PointerEvent::Type::Move:
      // Moves matter only during a drag that began with a press inside the field.
      if (!dragging_) return EventResult::Ignored;
      set_caret(offset_at_x(pointer.x), true);
      return EventResult::Consumed;
    case PointerEvent::Type::Release:
      if (!dragging_ || pointer.button != PointerButton::Primary) return EventResult::Ignored;
      dragging_ = false;
      return EventResult::Consumed;
  }
  return EventResult::Ignored;
}

EventResult TextInput::handle_event(const Event& event, persist::Document& /*doc*/) {
  if (const auto* key = std::get_if<KeyEvent>(&event)) return handle_key(*key);
  // Text events need focus and go through the same filter as typed keys.
  if (const auto* text = std::get_if<TextEvent>(&event)) {
    if (!focused_) return EventResult::Ignored;
    replace_selection(printable(text->text));
    return EventResult::Consumed;
  }
  if (const auto* pointer = std::get_if<PointerEvent>(&event)) return handle_pointer(*pointer);
  return EventResult::Ignored;
}

void TextInput::draw(Canvas& canvas) {
  if (rect_.empty()) return;
  const Colors& c = theme_.colors;
  const double s = theme_.text_scale;
  if (frame_) {
    // The radius is capped at half the height, so the rounded ends never overlap.
    const double radius = std::min(theme_.corner_radius * s, rect_.height() / 2);
    canvas.fill_rounded_rect(rect_, radius, c.surface);
    canvas.stroke_rounded_rect(rect_, radius, focused_ ? c.focus_ring : c.border, focused_ ? 2 : 1);
  }
  const double size = font_size();
  const double line = renderer_.measure("Ag", size).height;
  // Centres one line of text vertically in the field.
  const double top = rect_.top + (rect_.height() - line) / 2;
  // The clip reaches half the padding beyond where unscrolled text starts, so scrolled text is cut
  // before the frame's edge.
  const Rect inner{rect_.left + padding() * 0.5, rect_.top, rect_.right - padding() * 0.5,
                   rect_.bottom};
  canvas.push_clip(inner);
  const double origin = text_origin_x();
  if (text_.empty()) {
    // Dimmer than muted text, so a hint never reads as a value the user typed.
    if (!placeholder_.empty()) {
      // Drawn at the unscrolled origin, since with no text there is nothing to scroll.
      renderer_.draw_text(canvas, placeholder_, rect_.left + padding(), top, size,
                          c.text_muted.with_alpha(0.7));
    }
  } else {
    const std::string shown = display_text();
    const auto [from, to] = selection();
    // A selection is shown only while focused, and is measured in display text so it lines up with
    // password bullets.
    if (from != to && focused_) {
      const std::string_view view(shown);
      const double x0 =
          origin + renderer_.measure(view.substr(0, display_offset(from)), size).width;
      const double x1 = origin + renderer_.measure(view.substr(0, display_offset(to)), size).width;
      canvas.fill_rect({x0, top, x1, top + line}, c.selection.with_alpha(0.5));
    }
    renderer_.draw_text(canvas, shown, origin, top, size, c.text);
  }
  if (focused_) {
    const double x = caret_x();
    // The caret is at least one unit wide and widens with the text scale.
    canvas.fill_rect({x, top, x + std::max(1.0, 1.5 * s), top + line}, c.accent);
  }
  canvas.pop_clip();
}

AccessNode TextInput::accessibility() const {
  AccessNode node;
  // The placeholder serves as the description, and the focused state is added only while the field
  // has focus.
  node.role = kind_ == InputKind::Password ? "password_text" : "text";
  // A password's value is never exposed, not even its length as bullets.
  if (kind_ == InputKind::Password) {
    node.states.push_back("protected");
  } else {
    node.value = text_;
  }
  node.description = placeholder_;
  node.states.push_back("focusable");
  node.states.push_back("editable");
  if (focused_) node.states.push_back("focused");
  return node;
}

}  // namespace vexa::ui
