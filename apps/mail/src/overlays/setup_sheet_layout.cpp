// Where the sheet's controls go and how they are painted: two columns when the sheet is wide
// enough, one above the other when it is not, scrolled when the window is too short for all.
#include <algorithm>

#include "overlays/setup_sheet.h"
#include "vexa/ui/button.h"
#include "vexa/ui/canvas.h"
#include "vexa/ui/theme.h"
#include "vexa/ui/toggle.h"
#include "views/catalog.h"

namespace mail::core {
namespace {

using vexa::ui::Point;
using vexa::ui::Rect;
using views::tr;

// Below this content width the fields stack in one column.
constexpr double kWideContent = 520;
// Below this one a server's port and TLS switch go under its host instead of beside it.
constexpr double kInlineServer = 360;

// Translation keys for the field labels, indexed like the fields: 0 display name, 1 email, 2
// username, 3 password, 4 and 5 the IMAP host and port, 6 and 7 the SMTP host and port. Both port
// entries share one key.
constexpr std::array<std::string_view, kSetupFieldCount> kLabelKeys = {
    "mail-setup-label-display-name", "mail-setup-label-email",     "mail-setup-label-username",
    "mail-setup-label-password",     "mail-setup-label-imap-host", "mail-setup-label-port",
    "mail-setup-label-smtp-host",    "mail-setup-label-port"};

// Shifts a rectangle by (dx, dy) without resizing it; place uses it to move the layout from
// content-relative to window coordinates.
Rect offset(Rect r, double dx, double dy) {
  return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

}  // namespace

// Passes the document and frame context to every input field in order; it does no layout.
void SetupSheet::sync(vexa::persist::Document& doc, const vexa::ui::FrameContext& ctx) {
  for (auto& input : inputs_) input.sync(doc, ctx);
}

// Lays the content out from (0, 0) for a content area `width` wide.
void SetupSheet::layout_content(double width, float text_scale) {
  // Every size below is a base size times the text scale, so at scale 1.5 a field is 54 tall and
  // the wide threshold becomes 780.
  const double s = text_scale;
  const double label_h = 18 * s;
  const double field_h = 36 * s;
  const double gap = 16 * s;
  const double row_gap = 14 * s;
  const double port_w = 88 * s;
  SetupGeometry g;
  // Both thresholds scale too. At scale 1 a 600-wide area is wide and inline; a 400-wide one
  // stacks its pairs but keeps each server on one row; a 300-wide one stacks everything.
  g.wide = width >= kWideContent * s;
  const bool inline_server = width >= kInlineServer * s;
  double y = 0;

  // One labelled field at (x, y) of width w; returns the field's rectangle.
  auto field = [&](std::size_t i, double x, double w) {
    // The helper only records positions and leaves advancing y to the caller, so two fields can
    // share a row.
    g.labels[i] = {x, y};
    g.fields[i] = {x, y + label_h + 6 * s, x + w, y + label_h + 6 * s + field_h};
  };
  // Height of one labelled field, matching what field() places: 18 + 6 + 36 = 60 at scale 1.
  const double field_row = label_h + 6 * s + field_h;
  auto pair = [&](std::size_t a, std::size_t b) {
    if (g.wide) {
      // At width 600 and scale 1, each half is (600 - 16) / 2 = 292, and the second field starts
      // at x = 308.
      const double w = (width - gap) / 2;
      field(a, 0, w);
      field(b, w + gap, w);
      y += field_row + row_gap;
    } else {
      field(a, 0, width);
      y += field_row + row_gap;
      field(b, 0, width);
      y += field_row + row_gap;
    }
  };
  // Host, port and TLS switch on one row when they fit; host above port and switch otherwise.
  auto server = [&](std::size_t host, std::size_t port, Rect& tls, Point& caption) {
    const vexa::ui::Size sw =
        vexa::ui::Toggle::switch_size(vexa::ui::Theme::current().with_text_scale(s));
    // The TLS column is fixed at 96·s in the wide layout; otherwise it is the switch's own width,
    // but never under 48·s.
    const double tls_w = g.wide ? 96 * s : std::max(sw.width, 48 * s);
    if (inline_server) {
      // The host takes what the port, the TLS column and two gaps leave. At width 600 and scale 1
      // that is 600 - 88 - 96 - 32 = 384, so the port starts at 400 and the switch column at 504,
      // ending exactly at 600.
      const double host_w = width - port_w - tls_w - 2 * gap;
      field(host, 0, host_w);
      field(port, host_w + gap, port_w);
      const double x = host_w + gap + port_w + gap;
      caption = {x, y};
      // The switch is centred vertically on the field box, not on the label, so it lines up with
      // the host and port inputs.
      tls = {x, y + label_h + 6 * s + (field_h - sw.height) / 2, x + sw.width,
             y + label_h + 6 * s + (field_h + sw.height) / 2};
      y += field_row + row_gap;
    } else {
      // Too narrow for one row: the host takes a full row, and the next row holds the fixed-width
      // port with the switch just right of it.
      field(host, 0, width);
      y += field_row + row_gap;
      field(port, 0, port_w);
      const double x = port_w + gap;
      caption = {x, y};
      tls = {x, y + label_h + 6 * s + (field_h - sw.height) / 2, x + sw.width,
             y + label_h + 6 * s + (field_h + sw.height) / 2};
      y += field_row + row_gap;
    }
  };

  // Rows in order: name and email, the sign-in method, the credentials, the IMAP server, the SMTP
  // server, the hint and the buttons; y accumulates through all of them.
  pair(0, 1);
  g.sign_in_label = {0, y};
  // The method chooser is at most 240·s wide and 32·s tall, shorter than a text field.
  g.auth_choice = {0, y + label_h + 6 * s, std::min(width, 240 * s), y + label_h + 6 * s + 32 * s};
  y += label_h + 6 * s + 32 * s + row_gap;
  // With OAuth, field 2 is placed alone and field 3 gets no new position in this pass; with a
  // password, both are placed as a pair.
  if (auth_ == AuthMethod::OAuth) {
    const vexa::ui::Theme theme = vexa::ui::Theme::current().with_text_scale(s);
    if (g.wide) {
      const double w = (width - gap) / 2;
      field(2, 0, w);
      // The sign-in button takes the right half and copies the username field's top and bottom, so
      // the two line up.
      g.sign_in_button = {w + gap, g.fields[2].top, width, g.fields[2].bottom};
      // Only 6·s follows this row, not row_gap, because the note below belongs to the button.
      y += field_row + 6 * s;
    } else {
      field(2, 0, width);
      y += field_row + row_gap;
      // In one column the button goes under the username, at full width and field height.
      g.sign_in_button = {0, y, width, y + field_h};
      y += field_h + 6 * s;
    }
    g.note = {0, y};
    g.note_width = width;
    // The note is measured at the same width and text size that draw uses, so the rows below start
    // after its last wrapped line.
    y +=
        text_
            .measure_wrapped(sign_in_note(), theme.type.small, vexa::ui::FontWeight::Regular, width)
            .height +
        row_gap;
  } else {
    pair(2, 3);
  }
  server(4, 5, g.imap_tls, g.imap_tls_caption);
  server(6, 7, g.smtp_tls, g.smtp_tls_caption);
  {
    const vexa::ui::Theme theme = vexa::ui::Theme::current().with_text_scale(s);
    g.hint = {0, y};
    g.hint_width = width;
    // The hint is measured the same way as the note; an extra 4·s separates it from the buttons.
    y += text_
             .measure_wrapped(tr("mail-setup-hint-verified"), theme.type.small,
                              vexa::ui::FontWeight::Regular, width)
             .height +
         row_gap + 4 * s;
    const vexa::ui::TextRenderer& text = text_;
    auto button_w = [&](std::string label, vexa::ui::ButtonStyle style) {
      vexa::ui::ButtonFace face;
      face.label = std::move(label);
      face.style = style;
      return vexa::ui::Button::preferred_size(face, theme, text).width;
    };
    const double button_h = 34 * s;
    // The width covers the wider of the save label and the finding-provider text, so the button's
    // width does not depend on which of them it shows.
    const double save_w =
        std::max(button_w(save_label(), vexa::ui::ButtonStyle::Primary),
                 button_w(tr("mail-setup-finding-provider"), vexa::ui::ButtonStyle::Primary));
    const double cancel_w = button_w(tr("mail-setup-cancel"), vexa::ui::ButtonStyle::Secondary);
    // Save is right-aligned; if it is wider than the content, it starts at 0 instead of going
    // negative.
    const double save_left = std::max(0.0, width - save_w);
    g.save = {save_left, y, width, y + button_h};
    // Cancel sits 10·s left of save. At scale 1, width 300, save 120 and cancel 90 put save at
    // 180–300 and cancel at 80–170. At width 150, save starts at 30 and cancel is clamped to 0–20,
    // so it shrinks instead of overlapping.
    const double cancel_left = std::max(0.0, save_left - 10 * s - cancel_w);
    g.cancel = {cancel_left, y, std::max(cancel_left, save_left - 10 * s), y + button_h};
    if (editing_) {
      const double remove_w = button_w(tr("mail-setup-remove"), vexa::ui::ButtonStyle::Destructive);
      // Remove is left-aligned and shrinks, down to zero width, so its right edge stays 10·s clear
      // of cancel; when not editing, g.remove is never assigned.
      g.remove = {0, y, std::min(remove_w, std::max(0.0, cancel_left - 10 * s)), y + button_h};
    }
    y += button_h;
  }
  // The content height is the bottom of the button row; place uses it to size the sheet and limit
  // scrolling.
  g.content_height = y;
  // The geometry is stored from (0, 0) in content coordinates; place shifts it into window space
  // before draw uses it.
  geometry_ = g;
}

void SetupSheet::place(Rect window, float text_scale) {
  text_scale_ = text_scale;
  text_.set_text_scale(text_scale);
  const vexa::ui::Theme theme = vexa::ui::Theme::current().with_text_scale(text_scale);
  // The content width depends only on the window, so a first pass finds it and a second places
  // the sheet for the content's real height.
  const vexa::ui::ModalLayout& first = frame_.place(window, 0, theme);
  // layout_content rebuilds geometry_ from (0, 0) on each call, so the in-place shift below
  // happens once per place and never compounds.
  layout_content(first.content.width(), text_scale);
  const vexa::ui::ModalLayout& placed = frame_.place(window, geometry_.content_height, theme);
  // Scrolling can reach only the overflow: content 900 tall in a 600 view gives 0 to 300, and
  // content that fits gives 0.
  const double max_scroll = std::max(0.0, geometry_.content_height - placed.content.height());
  // Keeps an earlier scroll valid after the window grows or the content shrinks.
  scroll_ = std::clamp(scroll_, 0.0, max_scroll);
  // A field that just took the focus is scrolled into view when the window is too short.
  if (reveal_focus_ && focus_) {
    const double view = placed.content.height();
    const double top = geometry_.labels[*focus_].y;
    const double bottom = geometry_.fields[*focus_].bottom;
    // If the field's bottom is below the view, scroll so it sits at the view's bottom; then, if
    // the label's top is above, scroll to that, so the label wins for a field taller than the
    // view. Example: view 300, label at 400, bottom 460 and scroll 0 give scroll 160, putting the
    // label at 240 and the bottom at 300.
    if (bottom - scroll_ > view) scroll_ = bottom - view;
    if (top < scroll_) scroll_ = top;
    scroll_ = std::clamp(scroll_, 0.0, max_scroll);
  }
  // The reveal happens once per request, so later calls to place let the user scroll the focused
  // field away.
  reveal_focus_ = false;
  const double dx = placed.content.left;
  // Subtracting the scroll moves all content up by that amount; the clip set in draw hides
  // whatever leaves the view.
  const double dy = placed.content.top - scroll_;
  SetupGeometry& g = geometry_;
  for (std::size_t i = 0; i < kSetupFieldCount; ++i) {
    g.fields[i] = offset(g.fields[i], dx, dy);
    g.labels[i] = {g.labels[i].x + dx, g.labels[i].y + dy};
    // Inputs receive their final window-space rectangles here, after the scroll is applied.
    inputs_[i].apply_layout_external(g.fields[i]);
  }
  auto move = [&](Point& p) { p = {p.x + dx, p.y + dy}; };
  move(g.sign_in_label);
  move(g.note);
  move(g.hint);
  move(g.imap_tls_caption);
  move(g.smtp_tls_caption);
  for (Rect* r : {&g.auth_choice, &g.sign_in_button, &g.imap_tls, &g.smtp_tls, &g.save, &g.cancel,
                  &g.remove}) {
    // An empty rectangle is left unmoved, so it stays empty and draw's button helper skips it.
    if (!r->empty()) *r = offset(*r, dx, dy);
  }
}

void SetupSheet::draw(vexa::ui::Canvas& canvas) {
  // Nothing is painted while the sheet is closed.
  if (!open_) return;
  const vexa::ui::Theme theme = vexa::ui::Theme::current().with_text_scale(text_scale_);
  const auto& c = theme.colors;
  const SetupGeometry& g = geometry_;
  frame_.draw(canvas);
  // Clipping to the content area keeps scrolled-off rows from painting over the frame; the
  // matching pop_clip ends draw.
  canvas.push_clip(frame_.layout().content);
  auto label = [&](std::string_view text, Point at) {
    text_.draw_text_weighted(canvas, text, at.x, at.y, theme.type.small,
                             vexa::ui::FontWeight::Medium, c.text_muted);
  };
  for (std::size_t i = 0; i < kSetupFieldCount; ++i) {
    // Every field has a computed position; field_shown decides which ones get a label and an input
    // painted.
    if (!field_shown(i)) continue;
    label(tr(kLabelKeys[i]), g.labels[i]);
    inputs_[i].draw(canvas);
  }
  label(tr("mail-setup-label-sign-in"), g.sign_in_label);
  vexa::ui::ToggleGroupFace choice;
  choice.options = {tr("mail-setup-auth-password"), tr("mail-setup-auth-oauth")};
  // Segment 0 is password and segment 1 is OAuth, matching the order of the options.
  choice.selected = auth_ == AuthMethod::OAuth ? 1 : 0;
  // The hovered segment is looked up only while the pointer is inside the chooser's rectangle.
  choice.hovered = g.auth_choice.contains(pointer_)
                       ? vexa::ui::ToggleGroup::segment_at(g.auth_choice, 2, pointer_)
                       : std::nullopt;
  vexa::ui::ToggleGroup::paint(canvas, g.auth_choice, choice, theme, text_);
  auto button = [&](Rect r, std::string text, vexa::ui::ButtonStyle style) {
    if (r.empty()) return;
    vexa::ui::ButtonFace face;
    face.label = std::move(text);
    face.style = style;
    face.hovered = r.contains(pointer_);
    vexa::ui::Button::paint(canvas, r, face, theme, text_);
  };
  if (auth_ == AuthMethod::OAuth) {
    // The sign-in button and its note are painted only under OAuth, matching where layout_content
    // gave them space.
    button(g.sign_in_button, sign_in_label(), vexa::ui::ButtonStyle::Secondary);
    text_.draw_wrapped(canvas, sign_in_note(), g.note.x, g.note.y, theme.type.small,
                       vexa::ui::FontWeight::Regular, g.note_width, vexa::ui::TextAlign::Left,
                       c.text_muted);
  }
  // One translated caption serves both switches.
  const std::string tls = tr("mail-setup-tls");
  label(tls, g.imap_tls_caption);
  label(tls, g.smtp_tls_caption);
  vexa::ui::Toggle::paint(canvas, g.imap_tls,
                          {.on = imap_tls_, .hovered = g.imap_tls.contains(pointer_)}, theme);
  vexa::ui::Toggle::paint(canvas, g.smtp_tls,
                          {.on = smtp_tls_, .hovered = g.smtp_tls.contains(pointer_)}, theme);
  text_.draw_wrapped(canvas, tr("mail-setup-hint-verified"), g.hint.x, g.hint.y, theme.type.small,
                     vexa::ui::FontWeight::Regular, g.hint_width, vexa::ui::TextAlign::Left,
                     c.text_muted);
  if (editing_) button(g.remove, tr("mail-setup-remove"), vexa::ui::ButtonStyle::Destructive);
  button(g.cancel, tr("mail-setup-cancel"), vexa::ui::ButtonStyle::Secondary);
  button(g.save, save_label(), vexa::ui::ButtonStyle::Primary);
  canvas.pop_clip();
}

}  // namespace mail::core
