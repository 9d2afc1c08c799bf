// Filling the server fields from the address: presets on every keystroke, the network only
// from "Save & verify", and never over what the user typed.
#include <string>

#include "overlays/setup_sheet.h"
#include "setup/oauth.h"
#include "vexa/utf8.h"

namespace mail::core {
namespace {

// Returns an owned copy with the whitespace around it removed, so an address compares equal with
// or without a trailing space.
std::string trimmed(std::string_view text) { return std::string(vexa::utf8::trim_space(text)); }

}  // namespace

// Runs with start_network false on every edit (field_edited) and true from save_and_verify. Fields
// the user filled are never overwritten: every fill checks field_blank first.
void SetupSheet::provider_hints(bool start_network, MailState& state) {
  const std::string email = trimmed(field_text(SetupField::Email));
  // Without an "@" there is no domain: fields, provider and any running discovery stay as they
  // are.
  if (email.find('@') == std::string::npos) return;
  // A discovery started for another address is dropped, so its result can never fill this one's
  // fields.
  if (discovery_ && trimmed(discovery_->snapshot.email) != email) discovery_.reset();

  // provider_ is replaced on every call, but when no provider is detected auth_ is left as it was.
  provider_ = setup::detect_provider(email);
  if (provider_) auth_ = AuthMethod::OAuth;
  // The password field is hidden under OAuth, so focus is moved off it.
  if (auth_ == AuthMethod::OAuth && focus_ == index(SetupField::Password)) {
    focus_field(index(SetupField::ImapHost));
  }
  redraw_ = true;

  // Both hosts are filled, so no result could fill a host; a pending discovery is dropped.
  if (!field_blank(SetupField::ImapHost) && !field_blank(SetupField::SmtpHost)) {
    discovery_.reset();
    return;
  }
  // With no domain, or no preset for it, the code falls through to discovery.
  const std::optional<std::string> domain = setup::email_domain(email);
  const std::optional<setup::ProviderSettings> preset =
      domain ? setup::preset_lookup(*domain) : std::nullopt;
  if (preset) {
    // Port and TLS are set only together with their host, so a filled side keeps its own
    // consistent trio. The username defaults to the whole address and the display name to its
    // local part.
    if (field_blank(SetupField::ImapHost)) {
      set_field(SetupField::ImapHost, preset->imap_host);
      set_field(SetupField::ImapPort, std::to_string(preset->imap_port));
      imap_tls_ = preset->imap_tls;
    }
    if (field_blank(SetupField::SmtpHost)) {
      set_field(SetupField::SmtpHost, preset->smtp_host);
      set_field(SetupField::SmtpPort, std::to_string(preset->smtp_port));
      smtp_tls_ = preset->smtp_tls;
    }
    if (field_blank(SetupField::Username)) set_field(SetupField::Username, email);
    if (field_blank(SetupField::DisplayName)) {
      set_field(SetupField::DisplayName, std::string(local_part(email)));
    }
    if (preset->oauth) auth_ = AuthMethod::OAuth;
    // A matching preset never touches the network.
    return;
  }
  // The network is used only when asked and when no discovery is already running.
  if (start_network && !discovery_) start_discovery(state);
}

void SetupSheet::start_discovery(MailState& state) {
  // The whole form is captured before the start, so apply_discovery can tell which ports, TLS and
  // auth choices changed while the lookup ran. On failure, the flag set below lets save_and_verify
  // keep this status message.
  AccountForm snapshot = read_form();
  auto started = work_.discover(trimmed(snapshot.email));
  if (!started) {
    state.set_status("Couldn’t start provider discovery: " + started.error());
    discovery_start_failed_ = true;
    return;
  }
  // editing_ is recorded so that a result meant for another account's sheet is discarded.
  discovery_.emplace(Discovery{editing_, std::move(*started), std::move(snapshot)});
  redraw_ = true;
}

void SetupSheet::collect_discovery(SetupHost& host) {
  std::optional<DiscoveryOutcome> outcome;
  // Empty leaves discovery_ in place for the next poll. Closed ends it with a status asking for
  // manual entry.
  switch (discovery_->task.poll(outcome)) {
    case vexa::TryRecv::Empty:
      return;
    case vexa::TryRecv::Closed:
      discovery_.reset();
      host.mail_state().set_status(std::string(kDiscoveryEnded));
      redraw_ = true;
      return;
    case vexa::TryRecv::Value:
      break;
  }
  // The snapshot and target are moved out before reset destroys the Discovery that holds them.
  const AccountForm snapshot = std::move(discovery_->snapshot);
  const std::optional<std::size_t> editing = discovery_->editing;
  discovery_.reset();
  redraw_ = true;
  // Compared trimmed, as the hints compare it: a space typed after the address while the lookup
  // ran changes nothing the lookup was about.
  if (!open_ || editing != editing_ ||
      trimmed(field_text(SetupField::Email)) != trimmed(snapshot.email)) {
    return;
  }
  // Reached only while the same sheet, account and trimmed address are still current.
  apply_discovery(*outcome, snapshot);
}

// found starts from the current form. Discovered settings replace its hosts, ports and TLS; with
// no settings, the fallback guess is applied to it. Each server side is written only when its host
// is blank and its port and TLS match the snapshot. Example: if IMAP TLS was switched off (port
// 143) during the lookup, the IMAP side stays as set while the SMTP side is still filled.
void SetupSheet::apply_discovery(const DiscoveryOutcome& outcome, const AccountForm& snapshot) {
  const AccountForm current = read_form();
  AccountForm found = current;
  if (outcome.settings) {
    const setup::ProviderSettings& s = *outcome.settings;
    found.imap_host = s.imap_host;
    found.imap_port = s.imap_port;
    found.imap_tls = s.imap_tls;
    found.smtp_host = s.smtp_host;
    found.smtp_port = s.smtp_port;
    found.smtp_tls = s.smtp_tls;
    if (s.oauth) found.auth = AuthMethod::OAuth;
    if (vexa::utf8::trim_space(found.display_name).empty() && s.display_name) {
      found.display_name = *s.display_name;
    }
  } else {
    apply_fallback_guess(found);
  }
  // A port or TLS choice changed since "Save & verify" is the user's, and wins.
  if (field_blank(SetupField::ImapHost) && current.imap_port == snapshot.imap_port &&
      current.imap_tls == snapshot.imap_tls) {
    set_field(SetupField::ImapHost, found.imap_host);
    set_field(SetupField::ImapPort, std::to_string(found.imap_port));
    imap_tls_ = found.imap_tls;
  }
  if (field_blank(SetupField::SmtpHost) && current.smtp_port == snapshot.smtp_port &&
      current.smtp_tls == snapshot.smtp_tls) {
    set_field(SetupField::SmtpHost, found.smtp_host);
    set_field(SetupField::SmtpPort, std::to_string(found.smtp_port));
    smtp_tls_ = found.smtp_tls;
  }
  if (field_blank(SetupField::Username)) set_field(SetupField::Username, current.email);
  if (field_blank(SetupField::DisplayName)) {
    // A blank discovered name falls back to the address's local part, or to an empty name when the
    // address has no "@".
    std::string name = found.display_name;
    if (vexa::utf8::trim_space(name).empty()) {
      name = current.email.find('@') == std::string::npos ? std::string()
                                                          : std::string(local_part(current.email));
    }
    set_field(SetupField::DisplayName, std::move(name));
  }
  // The auth choice follows the result only if the user has not changed it since the snapshot.
  if (auth_ == snapshot.auth) choose_auth(found.auth);
}

}  // namespace mail::core
