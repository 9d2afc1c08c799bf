/*
 * Paints the reader pane as one of three things: a bulk-selection notice, an empty-state prompt,
 * or the selected conversation drawn as stacked cards. draw_reader first clears the attachment
 * regions, the banner and the HTML view rectangle, so that each frame rebuilds them. It then
 * paints toolbar actions over the pane's existing hit regions, followed by the subject, the count
 * line and one card per message, working down until the pane bottom. Only the last card shows a
 * body, which is either the web view page, a plain-text fallback card with a banner, or wrapped
 * text lines, and its attachment chips come after it. The helpers share a Drawing bundle, and each
 * returns the y where it stopped so the caller can chain them.
 */
#include <algorithm>
#include <vector>

#include "mailbox/conversations.h"
#include "vexa/ui/format.h"
#include "vexa/ui/icon.h"
#include "views/avatar_picture.h"
#include "views/date_labels.h"
#include "views/pane_impl.h"
#include "views/pane_texts.h"

namespace mail::views {

using vexa::ui::Canvas;
using vexa::ui::Color;
using vexa::ui::IconName;
using vexa::ui::Rect;
using vexa::ui::TextRenderer;
using vexa::ui::Theme;

namespace {

// The smallest page worth showing when earlier cards leave little room.
constexpr double kMinHtmlBody = 160;

// Uses the display name when there is one and it is non-empty; otherwise uses the bare address.
std::string_view shown_name(const MailAddress& a) {
  return a.name && !a.name->empty() ? std::string_view(*a.name) : std::string_view(a.address);
}

// Holds references only, so it is valid just for the single draw_reader call that builds it.
struct Drawing {
  Canvas& canvas;
  const Theme& theme;
  const TextRenderer& text;
  const core::MailState& state;
};

// The header of one card; returns where it ends.
double draw_card_header(const Drawing& d, const MailMessage& m, double x, double y, double w) {
  const auto& colors = d.theme.colors;
  // The avatar radius grows with the text scale but never drops below 17; for example, a scale of
  // 1.5 gives 25.5 and a scale of 0.8 stays at 17.
  const double r = 17 * std::max(static_cast<double>(d.text.text_scale()), 1.0);
  const vexa::ui::Point centre{x + r + 1, y + r + 1};
  draw_avatar(d.canvas, d.state.images.get(), centre, r,
              {.name = m.from.name.value_or(""), .address = m.from.address}, d.theme);

  const auto name_m = d.text.measure_weighted("Ag", 13.5, weight(2));
  const auto addr_m = d.text.measure("Ag", 11.5);
  // The name line and the address line are stacked as one block, centred vertically on the
  // avatar's centre.
  const double name_top = centre.y - (name_m.height + addr_m.height) / 2;
  const double name_bottom = name_top + name_m.height;
  const double addr_bottom = name_bottom + addr_m.height;

  const std::string date = full_date(m.time);
  const auto dm = d.text.measure(date, 11.5);
  // The date is right-aligned to the card edge, with its bottom level with the bottom of the name
  // line.
  const double date_x = x + w - dm.width;
  d.text.draw_text(d.canvas, date, date_x, name_bottom - dm.height, 11.5, colors.text_muted);

  std::string to = "to ";
  for (std::size_t i = 0; i < m.to.size(); ++i) {
    if (i > 0) to += ", ";
    to += shown_name(m.to[i]);
  }
  // The recipients get 40% of the card, at least 150 and at most w - 60. For example, w = 600
  // gives 240, and w = 200 gives min(150, 140) = 140.
  const std::string to_shown =
      d.text.elide_to_width(to, 11, std::min(std::max(0.4 * w, 150.0), w - 60));
  const auto tm = d.text.measure(to_shown, 11);
  const double to_x = x + w - tm.width;
  d.text.draw_text(d.canvas, to_shown, to_x, addr_bottom - tm.height, 11, colors.text_muted);

  const double text_x = x + 2 * r + 10;
  // The sender name and address may run only up to whichever right-hand label starts further left,
  // minus the margin, with a floor of 0.
  const double width = std::max(0.0, std::min(date_x, to_x) - kRowMargin - text_x);
  d.text.draw_text_weighted(
      d.canvas, d.text.elide_to_width_weighted(shown_name(m.from), 13.5, weight(2), width), text_x,
      name_top, 13.5, weight(2), colors.text);
  d.text.draw_text(d.canvas, d.text.elide_to_width(m.from.address, 11.5, width), text_x,
                   name_bottom, 11.5, colors.text_muted);
  // Ends below the lower of the address line and the avatar, plus the margin, and always at least
  // 48 below y, so short headers keep a fixed height.
  return std::max(std::max(addr_bottom, centre.y + r) + kRowMargin, y + 48);
}

// Plain text body, line by line; returns the bottom.
double draw_body(const Drawing& d, std::string_view body, double x, double y, double w,
                 double limit) {
  const auto& colors = d.theme.colors;
  // Stops once y reaches limit, so lines that fall past the pane are never measured or drawn; the
  // last line started may still overhang.
  while (y < limit) {
    const std::size_t end = body.find('\n');
    std::string_view line = body.substr(0, end);
    // Strips the carriage return left by CRLF line endings.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) {
      // A blank line adds only an 8-pixel gap.
      y += 8;
    } else {
      // Lines that begin with '>' are treated as quotes and drawn muted.
      const auto color = line.front() == '>' ? colors.text_muted : colors.text;
      const auto m = d.text.measure_wrapped(line, 13, weight(0), w);
      d.text.draw_wrapped(d.canvas, line, x, y, 13, weight(0), w, vexa::ui::TextAlign::Left, color);
      // Each line takes at least 18 pixels plus a 2-pixel gap, even when it measures shorter.
      y += std::max(m.height, 18.0) + 2;
    }
    // A final line with no trailing newline ends the loop here, after it has been drawn.
    if (end == std::string_view::npos) break;
    body.remove_prefix(end + 1);
  }
  return y;
}

// The attachments block under the last message: its heading and the flowing chips. Returns its
// bottom; with `paint` off it only measures.
double draw_attachments(const Drawing& d, const MailMessage& m, double x, double top, double w,
                        double limit, bool paint,
                        std::vector<std::pair<Rect, std::size_t>>* regions) {
  const auto& colors = d.theme.colors;
  // The block starts 8 below top. With paint off, regions is never touched, so null is accepted.
  double bottom = top + 8;
  const std::string heading = attachment_heading(m.attachments.size());
  if (paint) {
    d.text.draw_text_weighted(d.canvas, heading, x, bottom, 12, weight(2), colors.text_muted);
  }
  bottom += d.text.measure_weighted(heading, 12, weight(2)).height + 8;
  double cx = x;
  // Stops adding chips once a row has started at or beyond limit.
  for (std::size_t a = 0; a < m.attachments.size() && bottom < limit; ++a) {
    const std::string chip_text =
        m.attachments[a].filename + "  " + vexa::ui::format::bytes(m.attachments[a].size);
    const auto cm = d.text.measure(chip_text, 11.5);
    // The 64 pixels beyond the text leave room for the icon at +12 to +28 and the padding around
    // the text, which starts at +36.
    const double cw = cm.width + 64;
    // Wraps only when the chip is not first on its row, so a chip wider than w still gets a row of
    // its own instead of looping. The row pitch of 36 is the 30-pixel chip plus a 6-pixel gap.
    if (cx > x && cx + cw > x + w) {
      cx = x;
      bottom += 36;
    }
    const Rect chip{cx, bottom, cx + cw, bottom + 30};
    if (paint) {
      const bool hover = chip.contains(d.state.pointer);
      d.canvas.fill_rounded_rect(chip, 8, hover ? colors.border : colors.surface_raised);
      vexa::ui::Icon::draw(d.canvas, IconName::Attachment,
                           {chip.left + 12, chip.top + 7, chip.left + 28, chip.top + 23},
                           colors.text_muted);
      d.text.draw_text(d.canvas, chip_text, chip.left + 36, chip.top + (30 - cm.height) / 2, 11.5,
                       colors.text);
      // Pairs each painted chip's rectangle with its attachment index, for hit-testing later.
      regions->emplace_back(chip, a);
    }
    cx += cw + 8;
  }
  // Returns the bottom of the last row, which is the same whether or not the block was painted.
  return bottom + 30;
}

// The pill under an HTML body; returns its rectangle.
Rect draw_banner(const Drawing& d, const Rect& body, std::string_view label, IconName icon,
                 bool clickable) {
  const auto& colors = d.theme.colors;
  const auto m = d.text.measure(label, 11.5);
  // The pill sits 8 below the body and is 28 tall. Its width is 30 for the icon lead-in, plus the
  // label, plus 14 of trailing padding.
  const Rect pill{body.left, body.bottom + 8, body.left + 30 + m.width + 14, body.bottom + 36};
  // The hover highlight appears only when the banner is clickable.
  const bool lifted = clickable && pill.contains(d.state.pointer);
  d.canvas.fill_rounded_rect(pill, pill.height() / 2,
                             lifted ? colors.border : colors.surface_raised);
  vexa::ui::Icon::draw(d.canvas, icon, {pill.left + 8, pill.top + 6, pill.left + 24, pill.top + 22},
                       clickable ? colors.accent : colors.text_muted);
  d.text.draw_text(d.canvas, label, pill.left + 30, pill.top + 7, 11.5, colors.text);
  return pill;
}

// The plain text of an HTML message on a card of its own, when the page cannot be shown.
void draw_safe_text(const Drawing& d, const MailMessage& m, const Rect& card) {
  const auto& colors = d.theme.colors;
  d.canvas.fill_rounded_rect(card, d.theme.corner_radius, colors.surface);
  const double x = card.left + 16;
  const double w = std::max(0.0, card.width() - 32);
  const auto height = [&](std::string_view line) {
    return d.text.measure_wrapped(line, 13.5, weight(0), w).height;
  };
  std::string_view body = m.body_text;
  // Each entry in tops is used for the next non-empty line, because drawn advances only when a
  // line is drawn. Drawing stops when the entries run out or the text ends.
  const std::vector<double> tops = safe_text_line_tops(body, card.top + 16, card.bottom, height);
  // Clipping to the card keeps wrapped lines from spilling past its edges.
  d.canvas.push_clip(card);
  std::size_t drawn = 0;
  while (drawn < tops.size()) {
    const std::size_t end = body.find('\n');
    std::string_view line = body.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) {
      const auto color = line.front() == '>' ? colors.text_muted : colors.text;
      d.text.draw_wrapped(d.canvas, line, x, tops[drawn++], 13.5, weight(0), w,
                          vexa::ui::TextAlign::Left, color);
    }
    if (end == std::string_view::npos) break;
    body.remove_prefix(end + 1);
  }
  d.canvas.pop_clip();
}

}  // namespace

void Pane::Impl::draw_reader(Pane& p, Canvas& canvas) {
  // These are reset before anything else, so a target from the previous frame cannot stay
  // clickable when this frame takes an early return.
  p.attachment_regions_.clear();
  p.banner_.reset();
  p.html_.view_rect.reset();
  const core::MailState& state = *p.state_;
  // The theme and renderer are rebuilt on every call from the pane's current text scale.
  const Theme theme = Theme::dark().with_text_scale(p.text_scale_);
  const auto& colors = theme.colors;
  TextRenderer text;
  text.set_text_scale(theme.text_scale);
  const Rect& rect = p.rect_;
  const double s = clamped_scale(p.text_scale_);
  const Drawing d{canvas, theme, text, state};
  canvas.push_clip(rect);
  canvas.fill_rect(rect, colors.background);

  // While selecting in bulk, the pane shows only the selection count and a note, and no
  // conversation is drawn.
  if (state.bulk_mode) {
    const std::string title = selected_title(state.bulk_selection.size());
    const double y = rect.top + 56;
    text.draw_text_weighted(canvas, title, rect.left + 24, y, 20, weight(3), colors.text);
    text.draw_wrapped(canvas,
                      "Choose a batch action in the message list. Individual message actions are "
                      "paused while selecting.",
                      rect.left + 24, y + text.measure("Ag", 20).height + 30, 13, weight(0),
                      std::max(0.0, rect.width() - 48), vexa::ui::TextAlign::Left,
                      colors.text_muted);
    canvas.pop_clip();
    return;
  }

  // With no selected message, the conversation stays empty and the empty-state prompt is drawn.
  const std::vector<const MailMessage*> conversation =
      state.selected_message ? reader_conversation(state.messages, *state.selected_message)
                             : std::vector<const MailMessage*>{};
  if (conversation.empty()) {
    const std::string_view note = "Select a conversation to read";
    const auto m = text.measure(note, 14);
    // The icon and the note are centred on the pane, with the icon placed 44 to 12 above the text.
    const double cx = (rect.left + rect.right) / 2;
    const double cy = (rect.top + rect.bottom) / 2;
    vexa::ui::Icon::draw(canvas, IconName::Envelope, {cx - 16, cy - 44, cx + 16, cy - 12},
                         colors.text_muted);
    text.draw_text(canvas, note, cx - m.width / 2, cy, 14, colors.text_muted);
    canvas.pop_clip();
    return;
  }

  // This is looked up separately from the conversation for the star state and the preview note,
  // and it may be null.
  const MailMessage* selected = state.messages.find(*state.selected_message);
  const bool starred = selected != nullptr && selected->starred;
  // Text labels appear next to toolbar icons only outside the narrow layout and when the pane is
  // at least 480 wide; otherwise only icons are shown.
  const bool labels = !state.layout.narrow && rect.width() >= 480;
  // Paints only the toolbar kinds among the pane's hit regions; every other kind is skipped by the
  // default branch.
  for (const HitRegion& r : p.regions_) {
    std::string label;
    IconName icon = IconName::Reply;
    switch (r.kind) {
      case RegionKind::Reply:
        label = "Reply";
        break;
      case RegionKind::Archive:
        label = "Archive", icon = IconName::Archive;
        break;
      case RegionKind::Delete:
        label = "Delete", icon = IconName::Trash;
        break;
      case RegionKind::Star:
        label = starred ? "Unstar" : "Star";
        icon = starred ? IconName::StarFilled : IconName::Star;
        break;
      case RegionKind::MarkUnread:
        label = "Mark unread", icon = IconName::Envelope;
        break;
      default:
        continue;
    }
    // Drawn here rather than as a button face: the fixed widths leave no room for its padding.
    if (r.rect.contains(state.pointer)) canvas.fill_rounded_rect(r.rect, 6, colors.surface_raised);
    const double cy = (r.rect.top + r.rect.bottom) / 2;
    // Only a filled star is tinted with the accent colour.
    const Color ink = icon == IconName::StarFilled ? colors.accent : colors.text;
    if (!labels) {
      const double cx = (r.rect.left + r.rect.right) / 2;
      vexa::ui::Icon::draw(canvas, icon, {cx - 8, cy - 8, cx + 8, cy + 8}, ink);
      continue;
    }
    // The label is elided to the region width minus 26, which is the 16-pixel icon, the 6-pixel
    // gap and a little slack.
    const std::string shown = text.elide_to_width(label, 12.5, std::max(0.0, r.rect.width() - 26));
    const auto lm = text.measure(shown, 12.5);
    // Centres the whole icon, gap and label group inside the region.
    const double x = (r.rect.left + r.rect.right - (16 + 6 + lm.width)) / 2;
    vexa::ui::Icon::draw(canvas, icon, {x, cy - 8, x + 16, cy + 8}, ink);
    text.draw_text(canvas, shown, x + 22, cy - lm.height / 2, 12.5, colors.text);
  }

  const MailMessage& last = *conversation.back();
  // At text scales above 1.25 the title starts at 124 instead of 56, and its width is held to at
  // least 120.
  const double title_top = rect.top + (s > 1.25 ? 124 : 56);
  const double title_width = std::max(rect.width() - 48, s > 1.25 ? 120.0 : 0.0);
  const std::string title =
      text.elide_to_width_weighted(conversation_subject(last.subject), 20, weight(3), title_width);
  text.draw_text_weighted(canvas, title, rect.left + 24, title_top, 20, weight(3), colors.text);
  double y = title_top + text.measure_weighted("Ag", 20, weight(3)).height + 4;
  const std::string count =
      conversation_count_line(conversation.size(), display_name(state.current_folder));
  text.draw_text(canvas, count, rect.left + 24, y, 12, colors.text_muted);
  y += text.measure(count, 12).height + 8;
  // The preview pill appears only while previewing, and its wording depends on whether the message
  // was already seen.
  if (state.previewing() && selected != nullptr) {
    const std::string_view note =
        selected->seen ? "Preview · read state unchanged" : "Preview · remains unread";
    const auto m = text.measure(note, 11);
    const Rect pill{rect.left + 24, y, rect.left + 24 + m.width + 16, y + m.height + 6};
    canvas.fill_rounded_rect(pill, pill.height() / 2, colors.surface_raised);
    text.draw_text(canvas, note, pill.left + 8, pill.top + 3, 11, colors.warning);
    y = pill.bottom + 8;
  }

  const double card_left = rect.left + 24;
  const double card_right = rect.right - 24;
  const double pad = 12;
  // Cards stop once y passes the pane bottom. Only the last message gets a body; earlier ones show
  // just their header.
  for (std::size_t i = 0; i < conversation.size() && y < rect.bottom; ++i) {
    const MailMessage& m = *conversation[i];
    const bool is_last = i + 1 == conversation.size();
    const double x = card_left + pad;
    const double w = std::max(0.0, card_right - card_left - 2 * pad);
    // Outlined after its content, whose height decides the card's.
    const double card_top = y;
    double bottom = draw_card_header(d, m, x, y + pad, w);
    if (is_last && m.html) {
      // The page fills what the pane leaves below the header, above the banner and attachments.
      const double attachments =
          m.attachments.empty() ? 0
                                : draw_attachments(d, m, x, 0, w, rect.height(), false, nullptr);
      // The page reaches down to leave 24 of margin, pad, 36 for the banner (its 8-pixel gap plus
      // the 28-pixel pill) and the attachments, but is at least kMinHtmlBody tall. For example,
      // with bottom at 900, pad 12 and no attachments, it ends at 828.
      const double body_bottom =
          std::max(bottom + kMinHtmlBody, rect.bottom - 24 - pad - 36 - attachments);
      const Rect body{x, bottom, x + w, body_bottom};
      p.html_.prepare(m);
      // A drawer over the reader would sit under the page: the page waits until it closes.
      const bool covered = state.layout.narrow && state.layout.sidebar_shown;
      // If the page is not ready, or a drawer covers it, the plain-text fallback is drawn on the
      // same rectangle instead.
      if (p.html_.ready() && !covered) {
        vexa::ui::WebView& view = *p.html_.web_view();
        view.set_viewport(body, 1.0);
        view.draw(canvas);
        // Set only when the page was actually drawn; otherwise it keeps the reset from the start
        // of the frame.
        p.html_.view_rect = body;
        p.banner_kind_ = BannerKind::Rich;
        p.banner_ = draw_banner(d, body,
                                p.html_.remote_allowed() ? "Remote images loaded"
                                                         : "Remote content blocked · Load images",
                                IconName::Image, true);
      } else {
        draw_safe_text(d, m, body);
        p.banner_kind_ = BannerKind::SafeText;
        p.banner_ = draw_banner(d, body, "Safe text version · Rich HTML unavailable",
                                IconName::Shield, false);
      }
      // The card continues below the banner, so the attachments start under the pill.
      bottom = p.banner_->bottom;
    } else if (is_last) {
      // A plain-text last message calls reset_loaded on the HTML state.
      p.html_.reset_loaded();
      bottom = draw_body(d, m.body_text, x, bottom, w, rect.bottom);
    }
    // Attachments are painted only if the body left room above the pane bottom.
    if (is_last && !m.attachments.empty() && bottom < rect.bottom) {
      bottom = draw_attachments(d, m, x, bottom, w, rect.bottom, true, &p.attachment_regions_);
    }
    canvas.stroke_rounded_rect({card_left, card_top, card_right, bottom + pad}, theme.corner_radius,
                               colors.border);
    // The next card starts 12 below this card's outline.
    y = bottom + pad + 12;
  }
  canvas.pop_clip();
}

}  // namespace mail::views
