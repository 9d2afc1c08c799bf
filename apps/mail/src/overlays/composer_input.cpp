// The composer's keyboard, pointer and assistive-tool input, and its accessible nodes.
#include <fmt/format.h>

#include <array>
#include <cctype>
#include <charconv>

#include "overlays/composer.h"
#include "vexa/ui/clipboard.h"
#include "vexa/ui/format.h"
#include "views/catalog.h"

namespace mail::core {
namespace {

using vexa::ui::AccessNode;
using vexa::ui::Point;

// Every accessible id handed out by accessibility() begins with this prefix.
// perform_semantic_action and set_semantic_value turn away any id without it, and strip it before
// matching the rest.
constexpr std::string_view kPrefix = "mail.compose:";

struct FieldId {
  std::string_view id;
  ComposerFocus focus;
};
// Maps the text after "field:" to a focus. accessibility() reads kFieldIds[i] alongside fields_[i]
// for i from 0 to 3, so the first four entries must stay in the same order as fields_.
constexpr std::array<FieldId, 5> kFieldIds = {{{"to", ComposerFocus::To},
                                               {"cc", ComposerFocus::Cc},
                                               {"bcc", ComposerFocus::Bcc},
                                               {"subject", ComposerFocus::Subject},
                                               {"body", ComposerFocus::Body}}};

struct ToolName {
  std::string_view command;
  std::string_view name;
};
// Commands an assistive tool may activate, each with its spoken name. The command strings are the
// ones run_command receives from the toolbar. accessibility() lists the tools in this order.
constexpr std::array<ToolName, 9> kToolNames = {{{"bold", "Bold"},
                                                 {"italic", "Italic"},
                                                 {"underline", "Underline"},
                                                 {"heading-1", "Heading 1"},
                                                 {"heading-2", "Heading 2"},
                                                 {"bullet", "Bulleted list"},
                                                 {"numbered", "Numbered list"},
                                                 {"quote", "Quote"},
                                                 {"link", "Insert link"}}};

// Matching is exact and case-sensitive. "field:cc" gives Cc, while "field:CC", "field:" and
// "subject" (which lacks the "field:" part) all give nullopt.
std::optional<ComposerFocus> field_of(std::string_view rest) {
  if (!rest.starts_with("field:")) return std::nullopt;
  rest.remove_prefix(6);
  for (const auto& f : kFieldIds) {
    if (f.id == rest) return f.focus;
  }
  return std::nullopt;
}

// The id is the prefix plus the suffix, so a suffix of "send" gives "mail.compose:send". That is
// the form perform_semantic_action parses back.
AccessNode button_node(std::string name, std::string_view suffix) {
  AccessNode node;
  node.role = "button";
  node.name = std::move(name);
  node.id = std::string(kPrefix) + std::string(suffix);
  node.states = {"focusable"};
  return node;
}

// Either Ctrl or Cmd counts, so the same shortcuts work under both keyboard conventions.
bool command_modifier(const vexa::ui::KeyEvent& key) {
  return key.modifiers.ctrl || key.modifiers.cmd;
}

}  // namespace

// Every event is routed from this one method. A focused link prompt takes keys first. After it
// come the composer-wide keys (Escape, command+Enter, Tab), then clipboard shortcuts, then the
// body editor or the focused one-line field. Primary presses are hit-tested in a fixed order, and
// the first rectangle that contains the point wins. The rectangles come from geometry_, so they
// are only as current as the last place() call.
ComposerAction Composer::handle_event(const vexa::ui::Event& event, vexa::persist::Document& doc) {
  if (!open_) return ComposerAction::None;
  // A redraw is requested for every event while the composer is open, including events that end up
  // ignored.
  redraw_ = true;
  if (const auto* key = std::get_if<vexa::ui::KeyEvent>(&event)) {
    // Only presses act; key releases are dropped here.
    if (!key->pressed) return ComposerAction::None;
    // While the prompt has focus it swallows every key, so Escape closes only the prompt and Enter
    // applies the link instead of closing or sending the message.
    if (prompt_open_ && prompt_focused_) {
      if (key->key == "Escape") {
        prompt_open_ = false;
        set_focus(ComposerFocus::Body);
        return ComposerAction::None;
      }
      if (key->key == "Enter") {
        apply_link();
        return ComposerAction::None;
      }
      prompt_.handle_event(event, doc);
      return ComposerAction::None;
    }
    if (key->key == "Escape") return ComposerAction::Close;
    // Command+Enter sends from any focus. A plain Enter falls through to the editor or field.
    if (key->key == "Enter" && command_modifier(*key)) return ComposerAction::Send;
    if (key->key == "Tab") {
      move_focus(key->modifiers.shift);
      return ComposerAction::None;
    }
    // clipboard_key returns false for anything but c, x and v. Other command shortcuts, such as
    // Ctrl+B, therefore still reach the editor below.
    if (command_modifier(*key) && clipboard_key(*key, doc)) return ComposerAction::None;
    if (focus_ == ComposerFocus::Body) {
      // Formatting shortcuts mean nothing in plain text.
      if (plain_ && command_modifier(*key) && !key->key.empty() &&
          (key->key == "b" || key->key == "i" || key->key == "u" || key->key == "B" ||
           key->key == "I" || key->key == "U")) {
        return ComposerAction::None;
      }
      // take_changed() is consulted only when key() reports no change. After an edit the body is
      // reshaped and placed again, then scrolled so the caret stays in view.
      if (editor_.key(*key) || editor_.take_changed()) {
        body_.invalidate();
        body_.place(editor_, geometry_.body, text_scale_);
        body_.reveal_caret(editor_);
      }
      return ComposerAction::None;
    }
    // With no focus, the key goes nowhere. The cast relies on To through Subject being usable as
    // indexes into fields_.
    if (focus_) fields_[static_cast<std::size_t>(*focus_)].handle_event(event, doc);
    return ComposerAction::None;
  }
  if (const auto* preedit = std::get_if<vexa::ui::PreeditEvent>(&event)) {
    // Uncommitted input-method text is kept only for the body. Any other focus clears it, so stale
    // text is not drawn at the body's caret.
    preedit_ = focus_ == ComposerFocus::Body ? preedit->text : std::string();
    return ComposerAction::None;
  }
  if (const auto* text = std::get_if<vexa::ui::TextEvent>(&event)) {
    // Committed text replaces whatever preedit was showing.
    preedit_.clear();
    if (prompt_open_ && prompt_focused_) {
      prompt_.handle_event(event, doc);
    } else if (focus_ == ComposerFocus::Body) {
      editor_.text(text->text);
      body_.invalidate();
      body_.place(editor_, geometry_.body, text_scale_);
      body_.reveal_caret(editor_);
    } else if (focus_) {
      fields_[static_cast<std::size_t>(*focus_)].handle_event(event, doc);
    }
    return ComposerAction::None;
  }
  if (const auto* scroll = std::get_if<vexa::ui::ScrollEvent>(&event)) {
    if (geometry_.body.contains({scroll->x, scroll->y})) {
      // Line-based scrolling counts 40 logical pixels per line, scaled, so 3 lines at a text scale
      // of 1.25 scroll 150 pixels. Pixel deltas are used as given. Only scrolls over the body move
      // it.
      body_.scroll_by(scroll->dy * (scroll->in_lines ? 40 * text_scale_ : 1));
    }
    return ComposerAction::None;
  }
  const auto* pointer = std::get_if<vexa::ui::PointerEvent>(&event);
  if (pointer == nullptr) return ComposerAction::None;
  const Point p{pointer->x, pointer->y};
  using Type = vexa::ui::PointerEvent::Type;
  // pointer_ feeds the hover state in draw(). During a body drag, each move extends the selection,
  // which is why the second argument is true.
  if (pointer->type == Type::Move) {
    pointer_ = p;
    if (dragging_body_) {
      editor_.press(body_.position_at(p), true);
    } else if (focus_ && focus_ != ComposerFocus::Body) {
      fields_[static_cast<std::size_t>(*focus_)].handle_event(event, doc);
    }
    return ComposerAction::None;
  }
  if (pointer->type == Type::Release) {
    // A release anywhere ends a body drag.
    dragging_body_ = false;
    if (focus_ && focus_ != ComposerFocus::Body) {
      fields_[static_cast<std::size_t>(*focus_)].handle_event(event, doc);
    }
    return ComposerAction::None;
  }
  // Only primary presses go on to the hit tests below.
  if (pointer->button != vexa::ui::PointerButton::Primary) return ComposerAction::None;
  const ComposerGeometry& g = geometry_;
  if (g.close.contains(p)) return ComposerAction::Close;
  // The 4 stands for To, Cc, Bcc and Subject. A hidden field cannot be clicked even if its
  // rectangle contains the point.
  for (std::size_t i = 0; i < 4; ++i) {
    if (field_shown(i) && g.fields[i].contains(p)) {
      set_focus(static_cast<ComposerFocus>(i));
      fields_[i].handle_event(event, doc);
      return ComposerAction::None;
    }
  }
  // The Cc/Bcc button only acts while those fields are hidden. Nothing in this method hides them
  // again.
  if (!cc_bcc_shown_ && g.cc_bcc.contains(p)) {
    cc_bcc_shown_ = true;
    return ComposerAction::None;
  }
  // In plain mode place() adds no tool rectangles, so toolbar clicks are impossible there.
  for (std::size_t i = 0; i < g.tools.size(); ++i) {
    if (g.tools[i].contains(p)) {
      run_command(composer_tool_command(i));
      return ComposerAction::None;
    }
  }
  if (g.format.contains(p)) {
    set_plain(!plain_);
    return ComposerAction::FormatChanged;
  }
  if (g.body.contains(p)) {
    set_focus(ComposerFocus::Body);
    // A shift-click extends the existing selection. Setting dragging_body_ lets the following Move
    // events keep extending it.
    editor_.press(body_.position_at(p), pointer->modifiers.shift);
    dragging_body_ = true;
    return ComposerAction::None;
  }
  // The loop is bounded by both sizes: after an erase, g.removes keeps its old count until place()
  // runs again.
  for (std::size_t i = 0; i < g.removes.size() && i < attachments_.size(); ++i) {
    if (g.removes[i].contains(p)) {
      attachments_.erase(attachments_.begin() + static_cast<std::ptrdiff_t>(i));
      return ComposerAction::None;
    }
  }
  if (prompt_open_) {
    if (g.prompt_input.contains(p)) {
      // Clearing the focus of the fields and the editor routes later keys to the prompt, through
      // the branch at the top of this method.
      for (auto& f : fields_) f.set_focused(false);
      editor_.set_focused(false);
      prompt_focused_ = true;
      prompt_.set_focused(true);
      prompt_.handle_event(event, doc);
      return ComposerAction::None;
    }
    if (g.prompt_add.contains(p)) {
      apply_link();
      return ComposerAction::None;
    }
    if (g.prompt_cancel.contains(p)) {
      prompt_open_ = false;
      set_focus(ComposerFocus::Body);
      return ComposerAction::None;
    }
  }
  if (g.send.contains(p)) return ComposerAction::Send;
  if (g.save.contains(p)) return ComposerAction::SaveDraft;
  if (g.discard.contains(p)) return ComposerAction::Discard;
  if (g.attach.contains(p)) return ComposerAction::Attach;
  return ComposerAction::None;
}

// Joins the selected parts of each block with '\n'. The first block starts at the selection start
// and the last ends at the selection end; blocks in between are taken whole. For blocks "hello"
// and "world", a selection from (0, 2) to (1, 3) gives "llo\nwor". Indexes pass through
// byte_offset before the UTF-8 text is cut.
std::string Composer::selected_text() const {
  const auto selection = editor_.selection();
  if (!selection) return {};
  const auto [start, end] = *selection;
  std::string out;
  // The b < size check stops at the last block even if the selection's end block lies beyond it.
  for (std::size_t b = start.block; b <= end.block && b < editor_.blocks().size(); ++b) {
    const compose::Block& block = editor_.blocks()[b];
    const std::size_t from = b == start.block ? block.byte_offset(start.index) : 0;
    const std::string text = block.text_utf8();
    const std::size_t to = b == end.block ? block.byte_offset(end.index) : text.size();
    if (b != start.block) out += '\n';
    out += text.substr(from, to - from);
  }
  return out;
}

// Returns true for c, x and v even when nothing is copied, so those keys never reach the editor as
// typing.
bool Composer::clipboard_key(const vexa::ui::KeyEvent& key, vexa::persist::Document& doc) {
  // One-character keys are lowercased, so "C" sent with Shift held still counts as copy.
  const std::string k =
      key.key.size() == 1
          ? std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(key.key[0]))))
          : key.key;
  if (k != "c" && k != "x" && k != "v") return false;
  if (k == "v") {
    // Pasting is asynchronous. The receiver and the focus at request time are kept, and
    // collect_paste drops the text if the focus has moved by the time it arrives.
    paste_ = vexa::ui::clipboard::request_text();
    paste_target_ = focus_;
    // If the text is not ready yet, collect_paste returns and leaves paste_ set for a later call.
    collect_paste(doc);
    return true;
  }
  if (focus_ != ComposerFocus::Body) {
    // The one-line fields keep their own selection; copy their whole text when nothing else.
    if (focus_) vexa::ui::clipboard::set_text(fields_[static_cast<std::size_t>(*focus_)].text());
    return true;
  }
  const std::string text = selected_text();
  // With an empty selection nothing is copied, the clipboard keeps its contents, and a cut deletes
  // nothing.
  if (text.empty()) return true;
  vexa::ui::clipboard::set_text(text);
  // A cut sends a synthesised Delete with no modifiers, so the editor's own key handling removes
  // the selected range.
  if (k == "x") {
    vexa::ui::KeyEvent erase;
    erase.key = "Delete";
    editor_.key(erase);
    body_.invalidate();
  }
  return true;
}

// TryRecv::Empty means the text is still pending, and the receiver is kept. Any other outcome
// drops it. The text is then used only if it arrived, the composer is still open, and the focus is
// unchanged.
void Composer::collect_paste(vexa::persist::Document& doc) {
  if (!paste_) return;
  std::optional<std::string> text;
  const vexa::TryRecv got = paste_->try_recv(text);
  if (got == vexa::TryRecv::Empty) return;
  paste_.reset();
  if (got != vexa::TryRecv::Value || !text || !open_ || focus_ != paste_target_) return;
  if (focus_ == ComposerFocus::Body) {
    editor_.text(*text);
    body_.invalidate();
    body_.place(editor_, geometry_.body, text_scale_);
    body_.reveal_caret(editor_);
  } else if (focus_) {
    // One-line fields take the text without its line breaks.
    std::string line;
    // Each CR or LF becomes one space, so "a\r\nb" becomes "a  b" with two spaces.
    for (char c : *text) line.push_back(c == '\n' || c == '\r' ? ' ' : c);
    fields_[static_cast<std::size_t>(*focus_)].handle_event(vexa::ui::TextEvent{line}, doc);
  }
  redraw_ = true;
}

// Returns nullopt for ids this composer does not own and for actions it does not support, so the
// caller can tell when nothing was handled. Field ids accept "focus" or "activate"; every other id
// accepts only "activate".
std::optional<ComposerAction> Composer::perform_semantic_action(std::string_view id,
                                                                std::string_view action) {
  if (!open_ || !id.starts_with(kPrefix)) return std::nullopt;
  id.remove_prefix(kPrefix.size());
  redraw_ = true;
  if (const auto field = field_of(id)) {
    if (action != "focus" && action != "activate") return std::nullopt;
    // Cc and Bcc are revealed first, because hidden fields are neither drawn nor listed.
    if (*field == ComposerFocus::Cc || *field == ComposerFocus::Bcc) cc_bcc_shown_ = true;
    set_focus(*field);
    return ComposerAction::None;
  }
  if (action != "activate") return std::nullopt;
  if (id.starts_with("remove-attachment:")) {
    // Eighteen is the length of "remove-attachment:". The number must use up the whole rest and be
    // in range, so "2x", an empty string, or 2 with two attachments all fail. "1" removes the
    // second attachment.
    id.remove_prefix(18);
    std::size_t index = 0;
    const auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), index);
    if (ec != std::errc() || end != id.data() + id.size() || index >= attachments_.size()) {
      return std::nullopt;
    }
    attachments_.erase(attachments_.begin() + static_cast<std::ptrdiff_t>(index));
    return ComposerAction::None;
  }
  if (id == "send") return ComposerAction::Send;
  if (id == "save") return ComposerAction::SaveDraft;
  if (id == "discard") return ComposerAction::Discard;
  if (id == "attach") return ComposerAction::Attach;
  if (id == "cc-bcc") {
    cc_bcc_shown_ = true;
    return ComposerAction::None;
  }
  if (id == "format") {
    set_plain(!plain_);
    return ComposerAction::FormatChanged;
  }
  // The link ids act only while the prompt is open.
  if (prompt_open_ && id == "link-add") {
    apply_link();
    return ComposerAction::None;
  }
  if (prompt_open_ && id == "link-cancel") {
    prompt_open_ = false;
    set_focus(ComposerFocus::Body);
    return ComposerAction::None;
  }
  for (const auto& tool : kToolNames) {
    if (tool.command == id) {
      // Tools are refused in plain mode, matching accessibility(), which lists them only for HTML.
      if (plain_) return std::nullopt;
      run_command(id);
      return ComposerAction::None;
    }
  }
  return std::nullopt;
}

// The body is replaced as a whole through load_body; the one-line fields get their text directly.
// Returns false for ids it does not recognise, and for "link-address" while no prompt is open.
bool Composer::set_semantic_value(std::string_view id, std::string_view value) {
  if (!open_ || !id.starts_with(kPrefix)) return false;
  id.remove_prefix(kPrefix.size());
  if (id == "link-address" && prompt_open_) {
    prompt_.set_text(std::string(value));
    return true;
  }
  const auto field = field_of(id);
  if (!field) return false;
  if (*field == ComposerFocus::Body) {
    load_body(value);
  } else {
    if (*field == ComposerFocus::Cc || *field == ComposerFocus::Bcc) cc_bcc_shown_ = true;
    fields_[static_cast<std::size_t>(*field)].set_text(std::string(value));
  }
  redraw_ = true;
  return true;
}

// The children are, in order: the shown fields, the body, the four action buttons, the Cc/Bcc
// button while those fields are hidden, the format switch, the tools in HTML mode only, one
// remover per attachment, and the link prompt while it is open. Every id here is one that
// perform_semantic_action or set_semantic_value parses.
AccessNode Composer::accessibility() const {
  AccessNode group;
  group.role = "group";
  group.name = "Compose email";
  group.description = "Email composer";
  for (std::size_t i = 0; i < 4; ++i) {
    if (!field_shown(i)) continue;
    AccessNode node = fields_[i].accessibility();
    node.name = i == 0   ? views::tr("mail-compose-label-to")
                : i == 1 ? views::tr("mail-compose-label-cc")
                : i == 2 ? views::tr("mail-compose-label-bcc")
                         : views::tr("mail-compose-label-subject");
    // For example "mail.compose:field:cc", which field_of maps back to Cc.
    node.id = fmt::format("mail.compose:field:{}", kFieldIds[i].id);
    group.children.push_back(std::move(node));
  }
  AccessNode body;
  body.role = "text";
  body.name = "Message body";
  body.id = "mail.compose:field:body";
  // The body always reports its plain text, whatever the format.
  body.value = editor_.to_plain_text();
  body.states = {"focusable", "editable", "multi_line"};
  if (focus_ == ComposerFocus::Body) body.states.push_back("focused");
  group.children.push_back(std::move(body));
  group.children.push_back(button_node("Send", "send"));
  group.children.push_back(button_node("Save draft", "save"));
  group.children.push_back(button_node("Discard", "discard"));
  group.children.push_back(button_node("Attach file", "attach"));
  if (!cc_bcc_shown_) group.children.push_back(button_node("Show Cc and Bcc", "cc-bcc"));
  AccessNode format = button_node("Use HTML formatting", "format");
  format.role = "switch";
  // The switch reads "on" for HTML and "off" for plain text.
  format.value = plain_ ? "off" : "on";
  if (!plain_) format.states.push_back("checked");
  group.children.push_back(std::move(format));
  if (!plain_) {
    const compose::CharStyle style = editor_.current_style();
    for (const auto& tool : kToolNames) {
      AccessNode node = button_node(std::string(tool.name), tool.command);
      // Only the three character styles report "pressed". Block kinds are not reported here,
      // unlike in the toolbar drawing.
      if ((tool.command == "bold" && style.bold) || (tool.command == "italic" && style.italic) ||
          (tool.command == "underline" && style.underline)) {
        node.states.push_back("pressed");
      }
      group.children.push_back(std::move(node));
    }
  }
  for (std::size_t i = 0; i < attachments_.size(); ++i) {
    const auto& a = attachments_[i];
    // The id carries the attachment's current position, so removing one shifts the ids of all
    // later chips down by one.
    group.children.push_back(button_node(
        fmt::format("Remove attachment {} ({})", a.filename, vexa::ui::format::bytes(a.size)),
        fmt::format("remove-attachment:{}", i)));
  }
  if (prompt_open_) {
    AccessNode address = prompt_.accessibility();
    address.name = views::tr("mail-compose-prompt-link");
    address.id = "mail.compose:link-address";
    group.children.push_back(std::move(address));
    group.children.push_back(button_node(views::tr("mail-compose-prompt-add"), "link-add"));
    group.children.push_back(button_node(views::tr("mail-compose-prompt-cancel"), "link-cancel"));
  }
  return group;
}

}  // namespace mail::core
