/*
 * Fills the setup fields from a built-in table, keyed by the address's domain. well_known_provider
 * matches the domain's first label against a list of brands, and provider_row returns that brand's
 * row. When no brand matches, preset_lookup tries further presets by first label, some of which
 * also require an exact domain. email_domain and first_label extract the parts these lookups
 * compare.
 */
#include "setup/provider_settings.h"

#include <algorithm>
#include <array>

#include "vexa/utf8.h"

namespace mail::setup {
namespace {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The IMAP port and both TLS flags keep ProviderSettings' defaults (993 and true).
ProviderSettings row(std::string_view imap, std::string_view smtp, std::uint16_t smtp_port,
                     bool oauth) {
  ProviderSettings s;
  s.imap_host = imap;
  s.smtp_host = smtp;
  s.smtp_port = smtp_port;
  s.oauth = oauth;
  return s;
}

// Indexed by MailProvider.
const std::array<ProviderSettings, 5>& well_known_table() {
  static const std::array<ProviderSettings, 5> table = {
      row("imap.gmail.com", "smtp.gmail.com", 465, true),
      row("outlook.office365.com", "smtp.office365.com", 587, true),
      row("imap.mail.yahoo.com", "smtp.mail.yahoo.com", 465, false),
      row("imap.fastmail.com", "smtp.fastmail.com", 465, false),
      row("imap.mail.me.com", "smtp.mail.me.com", 587, false),
  };
  return table;
}

struct LabelProvider {
  std::string_view label;
  MailProvider provider;
};

// Compared with the lowercased first label, so "Gmail.co.uk" and "gmail.com" both map to Google.
constexpr std::array<LabelProvider, 13> kWellKnownLabels = {{
    {"gmail", MailProvider::Google},
    {"googlemail", MailProvider::Google},
    {"outlook", MailProvider::Microsoft},
    {"hotmail", MailProvider::Microsoft},
    {"live", MailProvider::Microsoft},
    {"msn", MailProvider::Microsoft},
    {"yahoo", MailProvider::Yahoo},
    {"ymail", MailProvider::Yahoo},
    {"rocketmail", MailProvider::Yahoo},
    {"fastmail", MailProvider::Fastmail},
    {"icloud", MailProvider::ICloud},
    {"me", MailProvider::ICloud},
    {"mac", MailProvider::ICloud},
}};

// Matched against the whole lowercased domain, since its first label "office365" is not in
// kWellKnownLabels.
constexpr std::string_view kOffice365Domain = "office365.com";

struct LabelPreset {
  std::string_view label;
  std::string_view own_domain;  // empty: any domain with this first label
  std::string_view imap_host;
  std::string_view smtp_host;
  std::uint16_t imap_port;
  std::uint16_t smtp_port;
};

// Tried in this order.
constexpr std::array<LabelPreset, 8> kLabelPresets = {{
    {"gmx", "", "imap.gmx.net", "mail.gmx.net", 993, 587},
    {"web", "web.de", "imap.web.de", "smtp.web.de", 993, 587},
    {"mail", "mail.com", "imap.mail.com", "smtp.mail.com", 993, 587},
    {"zoho", "", "imap.zoho.com", "smtp.zoho.com", 993, 465},
    {"aol", "", "imap.aol.com", "smtp.aol.com", 993, 465},
    // Proton is reached through the bridge the user runs locally.
    {"proton", "", "127.0.0.1", "127.0.0.1", 1143, 1025},
    {"protonmail", "", "127.0.0.1", "127.0.0.1", 1143, 1025},
    {"pm", "", "127.0.0.1", "127.0.0.1", 1143, 1025},
}};

}  // namespace

// An index outside the table falls back to row 0.
const ProviderSettings& provider_row(MailProvider provider) {
  const auto index = static_cast<std::size_t>(provider);
  const auto& table = well_known_table();
  return table[index < table.size() ? index : 0];
}

std::optional<MailProvider> well_known_provider(std::string_view domain) {
  const std::string label = first_label(domain);
  for (const LabelProvider& entry : kWellKnownLabels) {
    if (entry.label == label) return entry.provider;
  }
  if (ascii_lower(domain) == kOffice365Domain) return MailProvider::Microsoft;
  return std::nullopt;
}

std::optional<ProviderSettings> preset_lookup(std::string_view domain) {
  // Well-known brands take precedence, so their rows are returned before any preset is considered.
  if (const auto provider = well_known_provider(domain)) return provider_row(*provider);
  const std::string label = first_label(domain);
  const std::string lower = ascii_lower(domain);
  for (const LabelPreset& preset : kLabelPresets) {
    if (preset.label != label) continue;
    if (!preset.own_domain.empty() && preset.own_domain != lower) return std::nullopt;
    ProviderSettings s;
    s.imap_host = preset.imap_host;
    s.smtp_host = preset.smtp_host;
    s.imap_port = preset.imap_port;
    s.smtp_port = preset.smtp_port;
    return s;
  }
  return std::nullopt;
}

// Splits at the first "@": "a@b@c" gives "b@c", and "user@" gives an empty string rather than
// nullopt.
std::optional<std::string> email_domain(std::string_view email) {
  const std::string_view trimmed = vexa::utf8::trim_space(email);
  const auto at = trimmed.find('@');
  if (at == std::string_view::npos) return std::nullopt;
  return std::string(trimmed.substr(at + 1));
}

std::string first_label(std::string_view domain) {
  // When there is no dot, find returns npos and min caps the length at the whole domain.
  return ascii_lower(domain.substr(0, std::min(domain.find('.'), domain.size())));
}

}  // namespace mail::setup
