/*
 * Carries the composer's state changes: opening on reply fields or a stored draft, capturing the
 * draft back, switching format, moving focus, running toolbar commands and the link prompt. Every
 * opening goes through reset, which rebuilds the four header inputs in To, Cc, Bcc, Subject order,
 * so fields_ is indexed by ComposerFocus values. Each change to the editor's content is followed
 * by body_.invalidate() so the body is laid out again. needs_redraw combines redraw_ with the
 * inputs' own flags. sync feeds each frame to the inputs and the prompt, then collects any pending
 * paste.
 */
#include "overlays/composer.h"

#include <utility>

#include "compose/attachments.h"
#include "views/catalog.h"

namespace mail::core {
namespace {

using vexa::ui::InputKind;
using vexa::ui::TextInput;

// Header inputs are local and drawn without a frame; an empty placeholder leaves the input without
// one.
TextInput make_field(InputKind kind, std::string placeholder) {
  TextInput input = TextInput::local().with_kind(static_cast<std::uint8_t>(kind)).with_frame(false);
  if (!placeholder.empty()) input = std::move(input).with_placeholder(std::move(placeholder));
  return input;
}

}  // namespace

// The link prompt is a URL input prefilled with a scheme placeholder; a new composer starts reset
// in the rich format.
Composer::Composer() : prompt_(make_field(InputKind::Url, "https://")) { reset(false); }

void Composer::reset(bool plain) {
  plain_ = plain;
  cc_bcc_shown_ = false;
  fields_.clear();
  // The order must stay To, Cc, Bcc, Subject, since every lookup indexes fields_ by the
  // ComposerFocus value (0 to 3).
  fields_.push_back(make_field(InputKind::Email, views::tr("mail-compose-placeholder-to")));
  fields_.push_back(make_field(InputKind::Email, {}));
  fields_.push_back(make_field(InputKind::Email, {}));
  fields_.push_back(make_field(InputKind::Text, {}));
  editor_ = compose::RichEditor();
  attachments_.clear();
  in_reply_to_.reset();
  references_.reset();
  calendar_ics_.reset();
  prompt_open_ = false;
  prompt_.set_text({});
  prompt_focused_ = false;
  focus_.reset();
  body_.invalidate();
  redraw_ = true;
}

void Composer::load_body(std::string_view text) {
  editor_.load_plain_text(text);
  body_.invalidate();
}

void Composer::open(const compose::ComposeFields& fields, bool plain) {
  reset(plain);
  fields_[0].set_text(fields.to);
  fields_[1].set_text(fields.cc);
  fields_[3].set_text(fields.subject);
  // The Cc/Bcc rows appear only when the Cc has text; Bcc is empty here.
  cc_bcc_shown_ = !fields.cc.empty();
  load_body(fields.body);
  open_ = true;
  // A reply starts in the body, above the quote; a new message starts with its recipients.
  if (fields.to.empty()) {
    set_focus(ComposerFocus::To);
  } else {
    // Puts the caret at the very start of the first block, above any quoted text.
    editor_.press({0, 0}, false);
    set_focus(ComposerFocus::Body);
  }
}

void Composer::open_draft(const DraftData& draft, bool plain) {
  reset(plain);
  fields_[0].set_text(draft.to);
  fields_[1].set_text(draft.cc);
  fields_[2].set_text(draft.bcc);
  fields_[3].set_text(draft.subject);
  cc_bcc_shown_ = !draft.cc.empty() || !draft.bcc.empty();
  attachments_ = compose::normalize_attachments(draft.attachments);
  calendar_ics_ = draft.calendar_ics;
  in_reply_to_ = draft.in_reply_to;
  references_ = draft.references;
  load_body(draft.body);
  open_ = true;
  set_focus(ComposerFocus::Body);
}

void Composer::close() {
  open_ = false;
  set_focus(std::nullopt);
  redraw_ = true;
}

void Composer::set_threading(std::optional<std::string> in_reply_to,
                             std::optional<std::string> references) {
  in_reply_to_ = std::move(in_reply_to);
  references_ = std::move(references);
}

// In the plain format no HTML body is produced, so html_body keeps its default.
DraftData Composer::capture() const {
  DraftData draft;
  draft.to = fields_[0].text();
  draft.cc = fields_[1].text();
  draft.bcc = fields_[2].text();
  draft.subject = fields_[3].text();
  draft.body = editor_.to_plain_text();
  if (!plain_) draft.html_body = editor_.to_html();
  draft.calendar_ics = calendar_ics_;
  draft.attachments = attachments_;
  draft.in_reply_to = in_reply_to_;
  draft.references = references_;
  return draft;
}

void Composer::set_plain(bool plain) {
  // Returning early avoids reloading the editor, which would drop the rich formatting without a
  // real switch.
  if (plain == plain_) return;
  // Both formats keep the body in the editor: plain lines round-trip through its plain
  // rendering, so switching carries the text over and drops only the formatting.
  const std::string text = editor_.to_plain_text();
  plain_ = plain;
  load_body(text);
  // The link prompt belongs to the rich toolbar, so going plain closes it and hands focus back to
  // the body.
  if (plain_ && prompt_open_) {
    prompt_open_ = false;
    set_focus(ComposerFocus::Body);
  }
  redraw_ = true;
}

void Composer::set_focus(std::optional<ComposerFocus> focus) {
  // Body has no entry in fields_, so it is exempted explicitly. A hidden Cc or Bcc falls back to
  // To, so focus never sits in a row that is not on screen.
  if (focus && !field_shown(static_cast<std::size_t>(*focus)) && *focus != ComposerFocus::Body) {
    focus = ComposerFocus::To;
  }
  focus_ = focus;
  prompt_focused_ = false;
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    // At most one header input holds focus: the one whose index equals the focus value.
    fields_[i].set_focused(focus_ && static_cast<std::size_t>(*focus_) == i);
  }
  editor_.set_focused(focus_ == ComposerFocus::Body);
  prompt_.set_focused(false);
  redraw_ = true;
}

void Composer::move_focus(bool backwards) {
  std::vector<ComposerFocus> order;
  // The cycle is the shown rows followed by Body. With Cc/Bcc hidden it is [To, Subject, Body]:
  // forward from Subject gives (1+1)%3 = Body, backward from To gives (0+3-1)%3 = Body. With no
  // focus, forward starts at To and backward at Body.
  for (std::size_t i = 0; i < 4; ++i) {
    if (field_shown(i)) order.push_back(static_cast<ComposerFocus>(i));
  }
  order.push_back(ComposerFocus::Body);
  std::size_t pos = 0;
  if (focus_) {
    for (std::size_t i = 0; i < order.size(); ++i) {
      if (order[i] == *focus_) pos = i;
    }
    pos = backwards ? (pos + order.size() - 1) % order.size() : (pos + 1) % order.size();
  } else if (backwards) {
    pos = order.size() - 1;
  }
  set_focus(order[pos]);
}

void Composer::run_command(std::string_view command) {
  // Formatting commands are ignored in the plain format. An unknown command changes nothing but
  // still invalidates the body and asks for a redraw.
  if (plain_) return;
  using compose::BlockKind;
  if (command == "bold") {
    editor_.toggle_style(compose::kBold);
  } else if (command == "italic") {
    editor_.toggle_style(compose::kItalic);
  } else if (command == "underline") {
    editor_.toggle_style(compose::kUnderline);
  } else if (command == "heading-1") {
    editor_.set_block_kind(BlockKind::Heading, 1);
  } else if (command == "heading-2") {
    editor_.set_block_kind(BlockKind::Heading, 2);
  } else if (command == "bullet") {
    editor_.set_block_kind(BlockKind::Bullet, 0);
  } else if (command == "numbered") {
    editor_.set_block_kind(BlockKind::Numbered, 0);
  } else if (command == "quote") {
    editor_.set_block_kind(BlockKind::Quote, 0);
  } else if (command == "link") {
    prompt_open_ = true;
    prompt_.set_text({});
    // All header inputs lose focus so the prompt is the only place that receives typing.
    for (auto& f : fields_) f.set_focused(false);
    // One caret on screen: the body's waits while the address is typed.
    editor_.set_focused(false);
    prompt_.set_focused(true);
    prompt_focused_ = true;
  }
  body_.invalidate();
  redraw_ = true;
}

void Composer::apply_link() {
  // The typed address is read before the prompt closes, then inserted as a link at the editor's
  // caret or selection.
  const std::string address = prompt_.text();
  prompt_open_ = false;
  prompt_focused_ = false;
  prompt_.set_focused(false);
  editor_.insert_link(address);
  body_.invalidate();
  set_focus(ComposerFocus::Body);
}

std::string Composer::title() const {
  const std::string& subject = fields_[3].text();
  // The window title falls back to "New message" while the subject is empty.
  return subject.empty() ? std::string("New message") : subject;
}

// A redraw is needed if the composer itself or any header input or the prompt asks for one.
bool Composer::needs_redraw() const {
  if (redraw_) return true;
  for (const auto& f : fields_) {
    if (f.needs_redraw()) return true;
  }
  return prompt_.needs_redraw();
}

void Composer::reset_redraw() {
  redraw_ = false;
  for (auto& f : fields_) f.reset_redraw();
  prompt_.reset_redraw();
}

void Composer::sync(vexa::persist::Document& doc, const vexa::ui::FrameContext& ctx) {
  for (auto& f : fields_) f.sync(doc, ctx);
  prompt_.sync(doc, ctx);
  // A paste is collected after the inputs have taken the frame's data from the document.
  collect_paste(doc);
}

}  // namespace mail::core
