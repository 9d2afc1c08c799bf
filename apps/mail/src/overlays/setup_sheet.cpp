/*
 * Runs the account setup sheet: opening it blank or loaded from an existing account, field focus,
 * the TLS and sign-in toggles, starting verification, collecting its result into the stored
 * account list, and removing an account. The eight TextInputs in inputs_ are the only store of
 * field text; read_form combines them with the TLS flags and auth_ into an AccountForm. Each
 * background task keeps such a snapshot, so a late result lands only if the form still matches it.
 * poll must be called repeatedly to collect results. When save_and_verify starts discovery, it
 * returns without verifying, so verification needs another save after discovery lands.
 */
#include "overlays/setup_sheet.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "setup/discovery.h"
#include "setup/oauth.h"
#include "store/account_list.h"
#include "vexa/utf8.h"
#include "views/catalog.h"

namespace mail::core {
namespace {

using vexa::ui::InputKind;
using vexa::ui::TextInput;
using views::tr;

constexpr double kSheetMaxWidth = 660;

// Entries follow SetupField order (index 0 is DisplayName, 7 is SmtpPort); the port fields have an
// empty placeholder, which make_input skips.
struct FieldSpec {
  InputKind kind;
  std::string_view placeholder;
};

// Example values come from the reserved example domains, so no placeholder points at a real
// mailbox or server.
constexpr std::array<FieldSpec, kSetupFieldCount> kFields = {{
    {InputKind::PersonName, "Your name"},
    {InputKind::Email, "you@example.com"},
    {InputKind::Username, "Usually your email"},
    {InputKind::Password, "Account password"},
    {InputKind::Hostname, "imap.example.com"},
    {InputKind::Number, ""},
    {InputKind::Hostname, "smtp.example.com"},
    {InputKind::Number, ""},
}};

// The field's kind is passed as its uint8_t value; a placeholder is attached only when kFields has
// a non-empty one for that index.
TextInput make_input(std::size_t index, std::string value) {
  TextInput input = TextInput::local()
                        .with_kind(static_cast<std::uint8_t>(kFields[index].kind))
                        .with_initial_value(std::move(value))
                        .with_frame(true);
  if (!kFields[index].placeholder.empty()) {
    input = std::move(input).with_placeholder(std::string(kFields[index].placeholder));
  }
  return input;
}

std::string_view provider_name(setup::OAuthProvider provider) {
  return setup::provider_info(provider).name;
}

}  // namespace

// Verification goes straight to the engine. Discovery runs setup::discover on a named background
// task with the task's cancel flag; the lambda owns its copy of the address. A found-nothing
// result is a DiscoveryOutcome with empty settings, not a missing outcome.
SetupWork SetupWork::real() {
  SetupWork work;
  work.verify = [](AccountForm form, engine::VerificationOptions options) {
    return engine::start_verification(std::move(form), std::move(options));
  };
  work.discover = [](std::string email) {
    return DiscoveryTask::spawn(
        "mail-provider-discovery",
        [email =
             std::move(email)](const std::atomic<bool>& cancel) -> std::optional<DiscoveryOutcome> {
          return DiscoveryOutcome{setup::discover(email, cancel)};
        });
  };
  return work;
}

// Builds the inputs from a default AccountForm, so inputs_ holds kSetupFieldCount entries before
// the first open.
SetupSheet::SetupSheet()
    : work_(SetupWork::real()), frame_(tr("mail-setup-heading-add"), {}, kSheetMaxWidth) {
  rebuild_inputs(AccountForm{});
}

void SetupSheet::rebuild_inputs(const AccountForm& form) {
  // Must stay in SetupField order, because inputs are matched to fields by index; ports are
  // written as decimal text.
  const std::array<std::string, kSetupFieldCount> values = {
      form.display_name, form.email,
      form.username,     form.password,
      form.imap_host,    std::to_string(form.imap_port),
      form.smtp_host,    std::to_string(form.smtp_port)};
  inputs_.clear();
  inputs_.reserve(kSetupFieldCount);
  for (std::size_t i = 0; i < kSetupFieldCount; ++i) inputs_.push_back(make_input(i, values[i]));
}

// Both tasks are dropped first, so nothing started for an earlier session can land in this one. An
// index that is out of range for `accounts` opens the sheet for adding. Toggles, auth and provider
// are read from the loaded form, and focus starts on the email field.
void SetupSheet::open(std::optional<std::size_t> editing, const std::vector<AccountSlot>& accounts,
                      MailState& state) {
  verification_.reset();
  discovery_.reset();
  AccountForm form;
  editing_.reset();
  editing_name_.clear();
  if (editing && *editing < accounts.size()) {
    editing_ = editing;
    form = form_for_account(accounts[*editing].entry.config);
    editing_name_ = store::account_label(accounts[*editing].entry.config);
  }
  rebuild_inputs(form);
  imap_tls_ = form.imap_tls;
  smtp_tls_ = form.smtp_tls;
  auth_ = form.auth;
  provider_ = setup::detect_provider(form.email);
  state.clear_status();
  open_ = true;
  scroll_ = 0;
  focus_field(index(SetupField::Email));
  if (editing_) {
    frame_.set_title(tr("mail-setup-heading-edit"));
    frame_.set_description(editing_name_);
  } else {
    frame_.set_title(tr("mail-setup-heading-add"));
    frame_.set_description(tr("mail-setup-subtitle-add"));
  }
  redraw_ = true;
}

void SetupSheet::close(MailState& state) {
  verification_.reset();
  discovery_.reset();
  open_ = false;
  state.clear_status();
  focus_field(std::nullopt);
  redraw_ = true;
}

// Under OAuth the password is left empty, whatever the hidden field still holds; an unparsable
// port falls back to the default handed to parse_port.
AccountForm SetupSheet::read_form() const {
  AccountForm form;
  form.display_name = field_text(SetupField::DisplayName);
  form.email = field_text(SetupField::Email);
  form.username = field_text(SetupField::Username);
  form.password = auth_ == AuthMethod::OAuth ? std::string() : field_text(SetupField::Password);
  form.imap_host = field_text(SetupField::ImapHost);
  form.imap_port = parse_port(field_text(SetupField::ImapPort), kDefaultImapPort);
  form.smtp_host = field_text(SetupField::SmtpHost);
  form.smtp_port = parse_port(field_text(SetupField::SmtpPort), kDefaultSmtpPort);
  form.imap_tls = imap_tls_;
  form.smtp_tls = smtp_tls_;
  form.auth = auth_;
  return form;
}

void SetupSheet::set_field(SetupField field, std::string text) {
  inputs_[index(field)].set_text(std::move(text));
  redraw_ = true;
}

// Whitespace-only counts as blank, so the hints may overwrite a field that holds only spaces.
bool SetupSheet::field_blank(SetupField field) const {
  return vexa::utf8::trim_space(field_text(field)).empty();
}

// The password field is hidden under OAuth; indexes at or beyond kSetupFieldCount are never shown.
bool SetupSheet::field_shown(std::size_t i) const {
  return i < kSetupFieldCount && !(i == index(SetupField::Password) && auth_ == AuthMethod::OAuth);
}

// Unlike the private set_field, this runs the hints, so text set here behaves like typing.
void SetupSheet::set_field_text(std::size_t i, std::string text, MailState& state) {
  if (i >= kSetupFieldCount) return;
  inputs_[i].set_text(std::move(text));
  redraw_ = true;
  field_edited(state);
}

// Focus asked for a hidden field becomes no focus. Each input is told whether it is the focused
// one, so at most one is.
void SetupSheet::focus_field(std::optional<std::size_t> i) {
  if (i && !field_shown(*i)) i.reset();
  focus_ = i;
  reveal_focus_ = true;
  for (std::size_t k = 0; k < inputs_.size(); ++k) inputs_[k].set_focused(focus_ == k);
  redraw_ = true;
}

// The order holds only the shown fields and wraps both ways. Under OAuth it is 0,1,2,4,5,6,7:
// forward from Username (2) lands on ImapHost (4), and backwards from DisplayName (0) lands on
// SmtpPort (7). A focus missing from the order counts as position 0.
void SetupSheet::move_focus(bool backwards) {
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < kSetupFieldCount; ++i) {
    if (field_shown(i)) order.push_back(i);
  }
  if (!focus_) {
    focus_field(backwards ? order.back() : order.front());
    return;
  }
  auto at = std::find(order.begin(), order.end(), *focus_);
  std::size_t pos = at == order.end() ? 0 : static_cast<std::size_t>(at - order.begin());
  pos = backwards ? (pos + order.size() - 1) % order.size() : (pos + 1) % order.size();
  focus_field(order[pos]);
}

// Toggling writes the usual port for the new mode (993 with TLS, 143 without), replacing any typed
// port.
void SetupSheet::toggle_imap_tls() {
  imap_tls_ = !imap_tls_;
  set_field(SetupField::ImapPort, imap_tls_ ? "993" : "143");
}

// Same as the IMAP toggle: 465 with TLS, 587 without.
void SetupSheet::toggle_smtp_tls() {
  smtp_tls_ = !smtp_tls_;
  set_field(SetupField::SmtpPort, smtp_tls_ ? "465" : "587");
}

// Focus leaves the password field when it becomes hidden, so a focused field is always a shown
// one.
void SetupSheet::choose_auth(AuthMethod auth) {
  auth_ = auth;
  if (auth_ == AuthMethod::OAuth && focus_ == index(SetupField::Password)) {
    focus_field(index(SetupField::ImapHost));
  }
  redraw_ = true;
}

std::string SetupSheet::save_label() const {
  // Verification is checked first, so its label wins if both tasks exist.
  if (verification_) return tr("mail-setup-verifying");
  if (discovery_) return tr("mail-setup-finding-provider");
  return tr("mail-setup-save");
}

std::string SetupSheet::sign_in_label() const {
  const std::string name =
      provider_ ? std::string(provider_name(*provider_)) : tr("mail-setup-oauth-provider-fallback");
  return views::tr_args("mail-setup-oauth-sign-in", {{"provider", name}});
}

std::string SetupSheet::sign_in_note() const {
  // The note depends on whether a client id exists for the detected provider; with no provider it
  // reads as unavailable.
  const bool available = provider_ && setup::client_id(*provider_).has_value();
  return tr(available ? "mail-setup-oauth-note-available" : "mail-setup-oauth-note-unavailable");
}

// Ignored while verification runs. The start-failure flag is cleared, so only a failure caused by
// this call stops it. If discovery is running or was just started, the save waits for it. Only the
// first validation error is shown, passed as a failed result so it reaches the status line. When
// no vault directory was configured, it is taken from the host, and the form snapshot stays with
// the task.
void SetupSheet::save_and_verify(SetupHost& host) {
  MailState& state = host.mail_state();
  if (verification_) return;
  discovery_start_failed_ = false;
  provider_hints(true, state);
  // The failure to start is on the status line; a validation message must not replace it.
  if (discovery_start_failed_) return;
  if (discovery_) {
    redraw_ = true;
    return;
  }
  AccountForm form = read_form();
  if (const auto errors = validate(form); !errors.empty()) {
    apply_verification(std::unexpected(errors.front().message), host);
    return;
  }
  engine::VerificationOptions options = verification_options_;
  if (!options.vault_dir) options.vault_dir = host.account_dir();
  auto started = work_.verify(form, std::move(options));
  if (!started) {
    state.set_status("Couldn’t start account verification: " + started.error());
    return;
  }
  verification_.emplace(Verification{editing_, std::move(*started), std::move(form)});
  state.clear_status();
  redraw_ = true;
}

void SetupSheet::poll(SetupHost& host) {
  // Discovery is collected before verification on each pass.
  if (discovery_) collect_discovery(host);
  if (verification_) collect_verification(host);
}

// A closed channel becomes an error result. The result is dropped when the sheet has been closed.
// If the account being edited or any form value changed since the start, the sheet asks for
// verification again instead of saving settings that were not verified.
void SetupSheet::collect_verification(SetupHost& host) {
  std::optional<engine::VerificationResult> result;
  switch (verification_->task.poll(result)) {
    case vexa::TryRecv::Empty:
      return;
    case vexa::TryRecv::Closed:
      result = std::unexpected(std::string(kVerificationEnded));
      break;
    case vexa::TryRecv::Value:
      break;
  }
  const Verification done = std::move(*verification_);
  verification_.reset();
  redraw_ = true;
  if (!open_) return;
  if (done.editing != editing_ || read_form() != done.snapshot) {
    host.mail_state().set_status(std::string(kSettingsChanged));
    return;
  }
  apply_verification(*result, host);
}

// On success the whole list is rebuilt from state.accounts. Editing replaces the config at its
// index and keeps its id. Adding appends an entry whose id comes from the address. `index` is the
// stored account's position and is handed to save_accounts and account_saved.
void SetupSheet::apply_verification(const engine::VerificationResult& result, SetupHost& host) {
  MailState& state = host.mail_state();
  if (!result) {
    state.set_status(result.error());
    return;
  }
  const AccountForm form = read_form();
  std::vector<store::AccountEntry> entries;
  entries.reserve(state.accounts.size() + 1);
  for (const auto& slot : state.accounts) entries.push_back(slot.entry);
  std::size_t index = entries.size();
  if (editing_ && *editing_ < entries.size()) {
    index = *editing_;
    entries[index].config = config_from_form(form);
  } else {
    store::AccountEntry entry{store::account_id_for(form.email), config_from_form(form), true,
                              false};
    // Two entries with one identity would share one record and one secret: saving the second
    // would silently overwrite the first.
    const bool taken = std::any_of(entries.begin(), entries.end(),
                                   [&](const store::AccountEntry& e) { return e.id == entry.id; });
    if (taken) {
      state.set_status("Couldn’t save account: an account for " + form.email +
                       " already exists; edit it from its settings instead");
      return;
    }
    entries.push_back(std::move(entry));
  }
  // Without an account directory nothing is written, but the in-memory list still changes. When
  // writing fails, MailState is left untouched.
  if (const auto dir = host.account_dir()) {
    if (auto saved = store::save_accounts(entries, index, *dir); !saved) {
      state.set_status("Couldn’t save account: " + saved.error());
      return;
    }
  }
  std::vector<AccountSlot> slots;
  slots.reserve(entries.size());
  // Collapsed flags are carried over by position; an appended account gets the slot's default.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    AccountSlot slot{std::move(entries[i])};
    if (i < state.accounts.size()) slot.collapsed = state.accounts[i].collapsed;
    slots.push_back(std::move(slot));
  }
  state.accounts = std::move(slots);
  state.changed = true;
  // close clears the status line, so "Account saved" must be set after it.
  close(state);
  state.set_status("Account saved");
  host.account_saved(index);
}

// Every entry with the edited account's id is dropped. The id is also passed to save_accounts in
// the final list argument.
void SetupSheet::remove_account(SetupHost& host) {
  MailState& state = host.mail_state();
  if (!editing_ || *editing_ >= state.accounts.size()) return;
  const std::string id = state.accounts[*editing_].entry.id;
  std::vector<store::AccountEntry> entries;
  for (const auto& slot : state.accounts) {
    if (slot.entry.id != id) entries.push_back(slot.entry);
  }
  // The selection stays on the account it was on, unless that is the one going.
  std::size_t selected = 0;
  // Example: accounts A, B, C with C current; removing B leaves A, C, so the selection becomes 1.
  // If the current account is the one removed, or none is current, the selection becomes 0.
  if (const auto current = state.current_account_id(); current && *current != id) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].id == *current) selected = i;
    }
  }
  if (const auto dir = host.account_dir()) {
    if (auto saved = store::save_accounts(entries, selected, *dir, {id}); !saved) {
      state.set_status("Couldn’t remove account: " + saved.error());
      return;
    }
  }
  std::erase_if(state.accounts, [&](const AccountSlot& slot) { return slot.entry.id == id; });
  state.selected_account = selected;
  state.changed = true;
  close(state);
  state.set_status("Account removed");
  host.account_removed();
}

// Checks run in order: provider, address, client id, worker. With an empty address the earlier
// provider_ is kept and only the "enter your email" message follows. The text submitted is the
// field as typed, not the trimmed address.
void SetupSheet::provider_sign_in(SetupHost& host) {
  MailState& state = host.mail_state();
  const std::string email = field_text(SetupField::Email);
  // The provider was detected from an earlier address when this one lost its "@": never sign in
  // to one provider with an address that is not its own.
  const std::string_view address = vexa::utf8::trim_space(email);
  if (!address.empty()) provider_ = setup::detect_provider(address);
  if (!provider_) {
    state.set_status("Enter a Gmail or Outlook address to sign in");
    return;
  }
  if (address.empty()) {
    state.set_status("Enter your email address first");
    return;
  }
  const std::string name(provider_name(*provider_));
  if (!setup::client_id(*provider_)) {
    state.set_status(name +
                     " sign-in isn’t available here yet. Choose Password to continue with an app "
                     "password.");
    return;
  }
  if (!host.has_worker()) {
    state.set_status("Sign-in isn't available in this mode");
    return;
  }
  host.submit_sign_in(email, *provider_);
  state.set_status("Opening " + name + " sign-in in your browser…");
}

// The sheet's own flag or any input asking for a redraw is enough.
bool SetupSheet::needs_redraw() const {
  if (redraw_) return true;
  return std::any_of(inputs_.begin(), inputs_.end(),
                     [](const TextInput& input) { return input.needs_redraw(); });
}

void SetupSheet::reset_redraw() {
  redraw_ = false;
  for (auto& input : inputs_) input.reset_redraw();
}

}  // namespace mail::core
