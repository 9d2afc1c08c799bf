// The sheet's keyboard, pointer and assistive-tool input, and its accessible nodes. The sheet is
// modal: every event is its own, so nothing typed here ever reaches the mailbox's shortcuts.
#include <fmt/format.h>

#include <charconv>

#include "overlays/setup_sheet.h"
#include "vexa/ui/toggle.h"
#include "views/catalog.h"

namespace mail::core {
namespace {

using vexa::ui::AccessNode;
using vexa::ui::Point;

// Every control id is kPrefix plus a suffix; a field's suffix is "field:" and its index, so
// "mail.setup:field:4" is the IMAP server.
constexpr std::string_view kPrefix = "mail.setup:";
constexpr std::string_view kFieldPrefix = "field:";

// Where an accessible name reads as the visible label, it comes from the catalogue with it.
std::string accessible_name(std::size_t field) {
  // The index is cast to SetupField, so a value outside 0–7 reaches the final return and gets an
  // empty name.
  switch (static_cast<SetupField>(field)) {
    case SetupField::DisplayName:
      return views::tr("mail-setup-label-display-name");
    case SetupField::Email:
      return "Email address";
    case SetupField::Username:
      return views::tr("mail-setup-label-username");
    case SetupField::Password:
      return views::tr("mail-setup-label-password");
    case SetupField::ImapHost:
      return "IMAP server";
    case SetupField::ImapPort:
      return "IMAP port";
    case SetupField::SmtpHost:
      return "SMTP server";
    case SetupField::SmtpPort:
      return "SMTP port";
  }
  return {};
}

// Only an exact decimal index below kSetupFieldCount is accepted: "field:4x", "field:" and
// "field:8" all give nullopt.
std::optional<std::size_t> field_from_id(std::string_view rest) {
  if (!rest.starts_with(kFieldPrefix)) return std::nullopt;
  rest.remove_prefix(kFieldPrefix.size());
  std::size_t index = 0;
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), index);
  if (ec != std::errc() || end != rest.data() + rest.size() || index >= kSetupFieldCount) {
    return std::nullopt;
  }
  return index;
}

AccessNode button_node(std::string name, std::string id) {
  AccessNode node;
  node.role = "button";
  node.name = std::move(name);
  node.id = std::move(id);
  node.states = {"focusable"};
  return node;
}

}  // namespace

// Only key presses count. Escape closes the sheet and discards what was typed; Tab moves focus,
// backwards with Shift. Any other key goes to the focused input, and the hints run only when that
// input reports its text changed.
void SetupSheet::handle_event(const vexa::ui::Event& event, vexa::persist::Document& doc,
                              SetupHost& host) {
  MailState& state = host.mail_state();
  if (const auto* key = std::get_if<vexa::ui::KeyEvent>(&event)) {
    if (!key->pressed) return;
    if (key->key == "Escape") {
      close(state);
      return;
    }
    if (key->key == "Tab") {
      move_focus(key->modifiers.shift);
      return;
    }
    if (key->key == "Enter") {
      // Only the last field of the focus order submits, so Enter elsewhere never saves a form
      // the user is still filling in.
      if (focus_ == index(SetupField::SmtpPort)) save_and_verify(host);
      return;
    }
    if (focus_) {
      inputs_[*focus_].handle_event(event, doc);
      if (inputs_[*focus_].take_changed()) field_edited(state);
    }
    return;
  }
  if (std::holds_alternative<vexa::ui::TextEvent>(event)) {
    if (focus_) {
      inputs_[*focus_].handle_event(event, doc);
      if (inputs_[*focus_].take_changed()) field_edited(state);
    }
    return;
  }
  if (const auto* scroll = std::get_if<vexa::ui::ScrollEvent>(&event)) {
    // Line scrolling moves 40 units per line scaled by the text scale: 3 lines at scale 1.5 scroll
    // 180. Other deltas are used as given, and the offset never goes below 0.
    const double step = scroll->in_lines ? 40 * text_scale_ : 1;
    scroll_ = std::max(0.0, scroll_ + scroll->dy * step);
    redraw_ = true;
    return;
  }
  const auto* pointer = std::get_if<vexa::ui::PointerEvent>(&event);
  if (pointer == nullptr) return;
  const Point p{pointer->x, pointer->y};
  using Type = vexa::ui::PointerEvent::Type;
  if (pointer->type == Type::Move) {
    // A redraw is requested only when the pointer actually moved.
    if (pointer_.x != p.x || pointer_.y != p.y) redraw_ = true;
    pointer_ = p;
    // A drag that selects text keeps going to the field it started in.
    if (focus_) inputs_[*focus_].handle_event(event, doc);
    return;
  }
  if (pointer->type == Type::Release) {
    if (focus_) inputs_[*focus_].handle_event(event, doc);
    return;
  }
  // Only primary-button presses go further; other buttons are ignored.
  if (pointer->button != vexa::ui::PointerButton::Primary) return;
  const vexa::ui::Rect content = frame_.layout().content;
  // Outside the content (the header, the padding, the backdrop) a press does nothing: a sheet
  // full of typed settings must not vanish on a stray click.
  if (!content.contains(p)) return;
  const SetupGeometry& g = geometry_;
  // Fields are tested before the other controls. The hidden password is skipped, so a press on its
  // old rectangle does not focus it. The press is passed to the input after focusing it.
  for (std::size_t i = 0; i < kSetupFieldCount; ++i) {
    if (!field_shown(i) || !g.fields[i].contains(p)) continue;
    focus_field(i);
    inputs_[i].handle_event(event, doc);
    return;
  }
  if (g.auth_choice.contains(p)) {
    // Of the two segments, 1 means OAuth and 0 means Password.
    if (auto segment = vexa::ui::ToggleGroup::segment_at(g.auth_choice, 2, p)) {
      choose_auth(*segment == 1 ? AuthMethod::OAuth : AuthMethod::Password);
    }
  } else if (auth_ == AuthMethod::OAuth && g.sign_in_button.contains(p)) {
    provider_sign_in(host);
  } else if (g.imap_tls.contains(p)) {
    toggle_imap_tls();
  } else if (g.smtp_tls.contains(p)) {
    toggle_smtp_tls();
  } else if (g.save.contains(p)) {
    save_and_verify(host);
  } else if (g.cancel.contains(p)) {
    close(state);
  } else if (editing_ && g.remove.contains(p)) {
    remove_account(host);
  }
  // Set even when the press hit no control.
  redraw_ = true;
}

// Fields accept "focus" or "activate", and a hidden field rejects both. Other controls accept
// "activate", and "toggle" only on ids ending in "-tls": "toggle" on "save" returns false. Sign-in
// outside OAuth and remove while adding also return false.
bool SetupSheet::perform_semantic_action(std::string_view id, std::string_view action,
                                         SetupHost& host) {
  if (!open_ || !id.starts_with(kPrefix)) return false;
  id.remove_prefix(kPrefix.size());
  MailState& state = host.mail_state();
  if (const auto field = field_from_id(id)) {
    if ((action != "focus" && action != "activate") || !field_shown(*field)) return false;
    focus_field(*field);
    return true;
  }
  if (action != "activate" && !(action == "toggle" && id.ends_with("-tls"))) return false;
  if (id == "auth-password") {
    choose_auth(AuthMethod::Password);
  } else if (id == "auth-oauth") {
    choose_auth(AuthMethod::OAuth);
  } else if (id == "oauth-sign-in" && auth_ == AuthMethod::OAuth) {
    provider_sign_in(host);
  } else if (id == "imap-tls") {
    toggle_imap_tls();
  } else if (id == "smtp-tls") {
    toggle_smtp_tls();
  } else if (id == "save") {
    save_and_verify(host);
  } else if (id == "cancel") {
    close(state);
  } else if (id == "remove" && editing_) {
    remove_account(host);
  } else {
    return false;
  }
  redraw_ = true;
  return true;
}

// The value goes through set_field_text, so the hints run as if the text were typed; the hidden
// password and unknown ids are refused.
bool SetupSheet::set_semantic_value(std::string_view id, std::string_view value, SetupHost& host) {
  if (!open_ || !id.starts_with(kPrefix)) return false;
  id.remove_prefix(kPrefix.size());
  const auto field = field_from_id(id);
  if (!field || !field_shown(*field)) return false;
  set_field_text(*field, std::string(value), host.mail_state());
  return true;
}

// All eight fields are always published; a hidden one carries a "hidden" state. Their ids use the
// same "field:<index>" form that field_from_id parses.
AccessNode SetupSheet::accessibility() const {
  AccessNode group;
  group.role = "group";
  group.name = "Mail account setup";
  group.description = editing_ ? views::tr("mail-setup-heading-edit") + ": " + editing_name_
                               : views::tr("mail-setup-heading-add");
  for (std::size_t i = 0; i < kSetupFieldCount; ++i) {
    AccessNode node = inputs_[i].accessibility();
    node.name = accessible_name(i);
    node.id = fmt::format("mail.setup:field:{}", i);
    if (!field_shown(i)) node.states.push_back("hidden");
    group.children.push_back(std::move(node));
  }
  auto choice = [&](std::string name, std::string id, bool selected) {
    AccessNode node;
    node.role = "radio_button";
    node.name = std::move(name);
    node.id = std::move(id);
    node.states = {"focusable"};
    if (selected) node.states.push_back("selected");
    return node;
  };
  group.children.push_back(
      choice("Password sign-in", "mail.setup:auth-password", auth_ == AuthMethod::Password));
  group.children.push_back(
      choice("OAuth sign-in", "mail.setup:auth-oauth", auth_ == AuthMethod::OAuth));
  // The sign-in button exists only under OAuth, matching perform_semantic_action, which refuses it
  // otherwise.
  if (auth_ == AuthMethod::OAuth) {
    AccessNode sign_in = button_node("Sign in with provider", "mail.setup:oauth-sign-in");
    sign_in.description = sign_in_note();
    group.children.push_back(std::move(sign_in));
  }
  auto toggle = [&](std::string name, std::string id, bool on) {
    AccessNode node;
    node.role = "switch";
    node.name = std::move(name);
    node.id = std::move(id);
    node.value = on ? "on" : "off";
    node.states = {"focusable"};
    if (on) node.states.push_back("checked");
    return node;
  };
  group.children.push_back(toggle("IMAP TLS", "mail.setup:imap-tls", imap_tls_));
  group.children.push_back(toggle("SMTP TLS", "mail.setup:smtp-tls", smtp_tls_));
  AccessNode save = button_node("Save and verify", "mail.setup:save");
  // The button's value carries the current label, so an assistive tool can tell a running
  // verification or discovery from an idle save.
  save.value = save_label();
  group.children.push_back(std::move(save));
  group.children.push_back(button_node(views::tr("mail-setup-cancel"), "mail.setup:cancel"));
  if (editing_) group.children.push_back(button_node("Remove account", "mail.setup:remove"));
  return group;
}

}  // namespace mail::core
