// Where the composer's parts go inside its window, and how they are painted.
#include <algorithm>
#include <array>

#include "overlays/composer.h"
#include "vexa/ui/button.h"
#include "vexa/ui/canvas.h"
#include "vexa/ui/format.h"
#include "vexa/ui/theme.h"
#include "views/catalog.h"

namespace mail::core {
namespace {

using vexa::ui::ButtonFace;
using vexa::ui::ButtonStyle;
using vexa::ui::Rect;
using views::tr;

// The toolbar's order. Tool rectangles, composer_tool_command and draw() all index this array by
// position, and draw() uses a bold face only for the label at index 0.
struct Tool {
  std::string_view command;
  std::string_view label;
};
constexpr std::array<Tool, 9> kTools = {{{"bold", "B"},
                                         {"italic", "I"},
                                         {"underline", "U"},
                                         {"heading-1", "H1"},
                                         {"heading-2", "H2"},
                                         {"bullet", "•"},
                                         {"numbered", "1."},
                                         {"quote", "“"},
                                         {"link", "🔗"}}};

// Catalog keys for the field labels, indexed like fields_ (To, Cc, Bcc, Subject).
constexpr std::array<std::string_view, 4> kFieldLabels = {
    "mail-compose-label-to", "mail-compose-label-cc", "mail-compose-label-bcc",
    "mail-compose-label-subject"};

}  // namespace

// An out-of-range index gives an empty view, which matches none of the commands.
std::string_view composer_tool_command(std::size_t index) {
  return index < kTools.size() ? kTools[index].command : std::string_view();
}

// Lays out the field rows and the toolbar from the top down, then the buttons, link prompt and
// attachment chips from the bottom up, and gives the body whatever is left between them. The
// result replaces geometry_, which handle_event and draw read, so place must run again after
// anything that changes the layout, such as revealing Cc/Bcc, toggling plain mode, opening the
// prompt or changing attachments.
void Composer::place(Rect window, float text_scale) {
  text_scale_ = text_scale;
  text_.set_text_scale(text_scale);
  const vexa::ui::Theme theme = vexa::ui::Theme::current().with_text_scale(text_scale);
  const double s = text_scale;
  ComposerGeometry g;
  g.window = window;
  const double pad = 12 * s;
  const double left = window.left + pad;
  const double right = window.right - pad;
  // The title bar and close button use fixed pixel sizes; everything below them is multiplied by
  // the text scale.
  g.title_bar = {window.left, window.top, window.right, window.top + 38};
  g.close = {window.right - 36, window.top + 5, window.right - 8, window.top + 33};
  double y = g.title_bar.bottom + 4 * s;
  const double row = 32 * s;
  const double label_w = 62 * s;
  auto button_width = [&](std::string label, ButtonStyle style) {
    ButtonFace face;
    face.label = std::move(label);
    face.style = style;
    return vexa::ui::Button::preferred_size(face, theme, text_).width;
  };
  for (std::size_t i = 0; i < 4; ++i) {
    if (!field_shown(i)) continue;
    // The label is centred vertically in its row, using a line height of the small type size times
    // 1.3 times the scale.
    g.labels[i] = {left, y + (row - theme.type.small * 1.3 * s) / 2};
    double field_right = right;
    // While Cc and Bcc are hidden, their button sits at the right end of the To row and narrows
    // the To field.
    if (i == 0 && !cc_bcc_shown_) {
      const double w = button_width(tr("mail-compose-cc-bcc"), ButtonStyle::Quiet);
      g.cc_bcc = {right - w, y + 2 * s, right, y + row - 2 * s};
      field_right = g.cc_bcc.left - 6 * s;
    }
    // The max keeps the field from getting a negative width when the button takes all the room.
    g.fields[i] = {left + label_w, y, std::max(left + label_w, field_right), y + row};
    fields_[i].apply_layout_external(g.fields[i]);
    y += row;
  }
  y += 4 * s;
  const double tool_h = 28 * s;
  const double format_w = 92 * s;
  g.format = {right - format_w, y, right, y + tool_h};
  // Tools appear only in HTML mode. Any that would reach within 6s of the format button are
  // dropped: at scale 1 with 200 pixels of room, tools start at 0, 32 through 160, so six fit and
  // the seventh (192 + 30) does not.
  if (!plain_) {
    double x = left;
    for (std::size_t i = 0; i < kTools.size(); ++i) {
      const double w = 30 * s;
      if (x + w > g.format.left - 6 * s) break;
      g.tools.push_back({x, y, x + w, y + tool_h});
      x += w + 2 * s;
    }
  }
  y += tool_h + 6 * s;

  const double button_h = 34 * s;
  double bottom = window.bottom - pad;
  const double buttons_top = bottom - button_h;
  double x = left;
  // Buttons go left to right at their preferred widths with 8s gaps, each clipped at the right
  // edge.
  auto place_button = [&](Rect& r, std::string label, ButtonStyle style) {
    const double w = button_width(std::move(label), style);
    r = {x, buttons_top, std::min(right, x + w), bottom};
    x = r.right + 8 * s;
  };
  place_button(g.send, tr("mail-compose-send"), ButtonStyle::Primary);
  place_button(g.save, tr("mail-compose-save-draft"), ButtonStyle::Secondary);
  place_button(g.discard, tr("mail-compose-discard"), ButtonStyle::Quiet);
  const double attach_w = button_width(tr("mail-compose-attach"), ButtonStyle::Secondary);
  // Attach is right-aligned but never starts before the end of the left-hand buttons.
  g.attach = {std::max(x, right - attach_w), buttons_top, right, bottom};
  bottom = buttons_top - 8 * s;

  if (prompt_open_) {
    const double h = 34 * s;
    g.prompt = {left, bottom - h, right, bottom};
    const double add_w = button_width(tr("mail-compose-prompt-add"), ButtonStyle::Primary);
    const double cancel_w = button_width(tr("mail-compose-prompt-cancel"), ButtonStyle::Quiet);
    g.prompt_cancel = {right - cancel_w, g.prompt.top, right, g.prompt.bottom};
    g.prompt_add = {g.prompt_cancel.left - 6 * s - add_w, g.prompt.top,
                    g.prompt_cancel.left - 6 * s, g.prompt.bottom};
    g.prompt_input = {left + 48 * s, g.prompt.top,
                      std::max(left + 48 * s, g.prompt_add.left - 8 * s), g.prompt.bottom};
    prompt_.apply_layout_external(g.prompt_input);
    bottom = g.prompt.top - 8 * s;
  }
  if (!attachments_.empty()) {
    // Chips fill rows from the bottom up, so the body keeps the rest. Rows that would leave the
    // body less than a few lines (or reach the toolbar) are saved by narrowing the chips.
    const double chip_h = 28 * s;
    const double gap = 6 * s;
    const double width = right - left;
    const std::size_t n = attachments_.size();
    // This is how many 220s-wide chips fit across with their gaps. At scale 1 and a width of 500,
    // 506 / 226 gives 2.
    std::size_t per_row =
        std::max<std::size_t>(1, static_cast<std::size_t>((width + gap) / (220 * s + gap)));
    // The room left above the chips once the body keeps at least 60s beneath the toolbar. max_rows
    // is at least 1 even when there is no room.
    const double room = bottom - 8 * s - (y + 60 * s) + gap;
    const std::size_t max_rows =
        std::max<std::size_t>(1, room > 0 ? static_cast<std::size_t>(room / (chip_h + gap)) : 0);
    // If the chips need more than max_rows rows, more are packed into each row. Five chips with a
    // max_rows of 2 give a per_row of 3.
    per_row = std::max(per_row, (n + max_rows - 1) / max_rows);
    // The chips shrink to fit: a width of 500 with 3 per row gives (500 − 12) / 3, about 162.7
    // each.
    const double chip_w = std::min(
        220 * s, (width - static_cast<double>(per_row - 1) * gap) / static_cast<double>(per_row));
    const std::size_t rows = (n + per_row - 1) / per_row;
    // The rows are stacked so that the last one ends at bottom.
    const double top = bottom - rows * (chip_h + 6 * s) + 6 * s;
    for (std::size_t i = 0; i < attachments_.size(); ++i) {
      const double cx = left + static_cast<double>(i % per_row) * (chip_w + 6 * s);
      const double cy = top + static_cast<double>(i / per_row) * (chip_h + 6 * s);
      const Rect chip{cx, cy, cx + chip_w, cy + chip_h};
      g.chips.push_back(chip);
      // The remove button takes the chip's right 24s, held inside the chip by the max.
      g.removes.push_back({std::max(chip.left, chip.right - 24 * s), chip.top + 2 * s,
                           chip.right - 2 * s, chip.bottom - 2 * s});
    }
    bottom = top - 8 * s;
  }
  // The body's height is never negative, even when the chips and prompt have used up the space.
  g.body = {left, y, right, std::max(y, bottom)};
  body_.place(editor_, g.body, text_scale);
  geometry_ = std::move(g);
}

// Paints in this order, all clipped to the rounded window: the title, fields and dividers,
// toolbar, format button, body, chips, prompt, and action buttons. Everything is drawn from the
// geometry of the last place() call.
void Composer::draw(vexa::ui::Canvas& canvas) {
  if (!open_) return;
  const vexa::ui::Theme theme = vexa::ui::Theme::current().with_text_scale(text_scale_);
  const auto& c = theme.colors;
  const ComposerGeometry& g = geometry_;
  const double s = text_scale_;
  const double radius = theme.corner_radius * 1.5;
  canvas.fill_rounded_rect(g.window, radius, c.surface_raised);
  canvas.stroke_rounded_rect(g.window, radius, c.border);
  canvas.push_clip_rounded(g.window, radius);
  canvas.fill_rect(g.title_bar, c.surface);
  // The title is elided so that it stops 24 pixels before the close button.
  const std::string heading =
      text_.elide_to_width_weighted(title(), theme.type.label, vexa::ui::FontWeight::Semibold,
                                    std::max(0.0, g.close.left - g.title_bar.left - 24));
  text_.draw_text_weighted(canvas, heading, g.title_bar.left + 14, g.title_bar.top + 10,
                           theme.type.label, vexa::ui::FontWeight::Semibold, c.text);
  auto button = [&](Rect r, std::string label, ButtonStyle style, bool active = false) {
    // Rectangles that were never placed, such as an unused Cc/Bcc button, are skipped.
    if (r.empty()) return;
    ButtonFace face;
    face.label = std::move(label);
    face.style = style;
    // Hover follows the pointer_ position that Move events record.
    face.hovered = r.contains(pointer_);
    face.pressed = active;
    vexa::ui::Button::paint(canvas, r, face, theme, text_);
  };
  button(g.close, "×", ButtonStyle::Quiet);
  for (std::size_t i = 0; i < 4; ++i) {
    if (!field_shown(i)) continue;
    text_.draw_text(canvas, tr(kFieldLabels[i]), g.labels[i].x, g.labels[i].y, theme.type.small,
                    c.text_muted);
    fields_[i].draw(canvas);
    // A one-pixel divider under each field, spanning the window less 12s on each side.
    canvas.fill_rect({g.window.left + 12 * s, g.fields[i].bottom - 1, g.window.right - 12 * s,
                      g.fields[i].bottom},
                     c.border);
  }
  if (!cc_bcc_shown_) button(g.cc_bcc, tr("mail-compose-cc-bcc"), ButtonStyle::Quiet);
  const compose::CharStyle style = editor_.current_style();
  const auto [kind, level] = editor_.caret_block_kind();
  for (std::size_t i = 0; i < g.tools.size(); ++i) {
    const std::string_view command = kTools[i].command;
    using compose::BlockKind;
    // The highlight follows the caret's character style and block kind. The heading tools light up
    // only for their own level.
    const bool active = (command == "bold" && style.bold) ||
                        (command == "italic" && style.italic) ||
                        (command == "underline" && style.underline) ||
                        (command == "heading-1" && kind == BlockKind::Heading && level == 1) ||
                        (command == "heading-2" && kind == BlockKind::Heading && level == 2) ||
                        (command == "bullet" && kind == BlockKind::Bullet) ||
                        (command == "numbered" && kind == BlockKind::Numbered) ||
                        (command == "quote" && kind == BlockKind::Quote);
    // Drawn here rather than as buttons: a button's padding would elide a one-letter label.
    const Rect r = g.tools[i];
    if (active) {
      canvas.fill_rounded_rect(r, theme.corner_radius, c.selection);
    } else if (r.contains(pointer_)) {
      canvas.fill_rounded_rect(r, theme.corner_radius, c.surface);
    }
    const std::string_view label = kTools[i].label;
    const vexa::ui::FontWeight weight =
        i == 0 ? vexa::ui::FontWeight::Bold : vexa::ui::FontWeight::Medium;
    const auto m = text_.measure_weighted(label, theme.type.small, weight);
    text_.draw_text_weighted(canvas, label, r.left + (r.width() - m.width) / 2,
                             r.top + (r.height() - m.height) / 2, theme.type.small, weight,
                             active ? c.accent : c.text);
  }
  button(g.format, plain_ ? "○ Text" : "● HTML", ButtonStyle::Quiet);
  body_.draw(canvas, editor_, plain_, "Write your message…", preedit_);
  // The loop is bounded by both sizes, because chips come from the last place() and may lag behind
  // attachments_.
  for (std::size_t i = 0; i < g.chips.size() && i < attachments_.size(); ++i) {
    const Rect chip = g.chips[i];
    canvas.fill_rounded_rect(chip, chip.height() / 2, c.surface);
    canvas.stroke_rounded_rect(chip, chip.height() / 2, c.border);
    const std::string label =
        attachments_[i].filename + " · " + vexa::ui::format::bytes(attachments_[i].size);
    // The label is elided to end 14s before the remove button.
    const std::string shown = text_.elide_to_width(
        "📎 " + label, theme.type.small, std::max(0.0, g.removes[i].left - chip.left - 14 * s));
    text_.draw_text(canvas, shown, chip.left + 10 * s,
                    chip.top + (chip.height() - theme.type.small * 1.3 * s) / 2, theme.type.small,
                    c.text);
    button(g.removes[i], "×", ButtonStyle::Quiet);
  }
  if (prompt_open_) {
    canvas.fill_rounded_rect(g.prompt, theme.corner_radius, c.surface);
    text_.draw_text(canvas, tr("mail-compose-prompt-link"), g.prompt.left + 8 * s,
                    g.prompt.top + (g.prompt.height() - theme.type.small * 1.3 * s) / 2,
                    theme.type.small, c.text_muted);
    prompt_.draw(canvas);
    button(g.prompt_add, tr("mail-compose-prompt-add"), ButtonStyle::Primary);
    button(g.prompt_cancel, tr("mail-compose-prompt-cancel"), ButtonStyle::Quiet);
  }
  button(g.send, tr("mail-compose-send"), ButtonStyle::Primary);
  button(g.save, tr("mail-compose-save-draft"), ButtonStyle::Secondary);
  button(g.discard, tr("mail-compose-discard"), ButtonStyle::Quiet);
  button(g.attach, tr("mail-compose-attach"), ButtonStyle::Secondary);
  // This matches the push_clip_rounded at the start; everything in between is clipped to the
  // rounded window.
  canvas.pop_clip();
}

}  // namespace mail::core
