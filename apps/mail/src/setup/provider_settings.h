#pragma once
// Server settings for an address's provider, and the built-in table that fills the setup fields
// without any network access, on every keystroke.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mail::setup {

struct ProviderSettings {
  std::string imap_host;
  std::string smtp_host;
  std::optional<std::string> display_name;
  std::uint16_t imap_port = 993;
  std::uint16_t smtp_port = 465;
  bool imap_tls = true;
  bool smtp_tls = true;
  bool oauth = false;
  bool operator==(const ProviderSettings&) const = default;
};

enum class MailProvider : std::uint8_t {
  Google = 0,
  Microsoft = 1,
  Yahoo = 2,
  Fastmail = 3,
  ICloud = 4
};

const ProviderSettings& provider_row(MailProvider provider);

// By the domain's first label, so every country domain of a provider matches; the Office 365
// domain is matched whole.
std::optional<MailProvider> well_known_provider(std::string_view domain);

// The well-known providers first, then the further presets by first label.
std::optional<ProviderSettings> preset_lookup(std::string_view domain);

// The text after the first "@" of the address without surrounding white space; nullopt
// without "@".
std::optional<std::string> email_domain(std::string_view email);

// ASCII-lowercased, up to the first "." (the whole domain when it has none).
std::string first_label(std::string_view domain);

}  // namespace mail::setup
