/*
 * Tests the provider presets. preset_lookup maps an address domain to IMAP and SMTP settings
 * regardless of case, or gives nullopt. well_known_provider and provider_row expose a separate
 * provider table. email_domain and first_label extract the parts of an address that lookups key
 * on.
 */
#include "setup/provider_settings.h"

#include <gtest/gtest.h>

#include <vector>

namespace mail::setup {
namespace {

// Only hosts, ports and the OAuth flag are set here; every other field keeps its default, so the
// expected values below carry those defaults too.
ProviderSettings settings(std::string imap, std::string smtp, std::uint16_t imap_port,
                          std::uint16_t smtp_port, bool oauth = false) {
  ProviderSettings s;
  s.imap_host = std::move(imap);
  s.smtp_host = std::move(smtp);
  s.imap_port = imap_port;
  s.smtp_port = smtp_port;
  s.oauth = oauth;
  return s;
}

TEST(PresetLookup, MatchesTheTablesByFirstLabel) {
  struct Case {
    const char* domain;
    std::optional<ProviderSettings> expected;
  };
  const ProviderSettings google = settings("imap.gmail.com", "smtp.gmail.com", 993, 465, true);
  const ProviderSettings microsoft =
      settings("outlook.office365.com", "smtp.office365.com", 993, 587, true);
  const ProviderSettings gmx = settings("imap.gmx.net", "mail.gmx.net", 993, 587);
  const ProviderSettings proton = settings("127.0.0.1", "127.0.0.1", 1143, 1025);
  // The cases show that the label alone does not decide a match: "web.de" matches but "web.com"
  // does not, and "Mail.com" matches while "mail.example.org" and "contoso.office365.com" do not.
  // Upper-case input such as "OFFICE365.COM" matches like lower case.
  const std::vector<Case> cases = {
      {"gmail.com", google},
      {"GoogleMail.co.uk", google},
      {"hotmail.fr", microsoft},
      {"office365.com", microsoft},
      {"OFFICE365.COM", microsoft},
      {"contoso.office365.com", std::nullopt},
      {"ymail.com", settings("imap.mail.yahoo.com", "smtp.mail.yahoo.com", 993, 465)},
      {"fastmail.fm", settings("imap.fastmail.com", "smtp.fastmail.com", 993, 465)},
      {"mac.com", settings("imap.mail.me.com", "smtp.mail.me.com", 993, 587)},
      {"gmx.de", gmx},
      {"gmx.at", gmx},
      {"web.de", settings("imap.web.de", "smtp.web.de", 993, 587)},
      {"web.com", std::nullopt},
      {"Mail.com", settings("imap.mail.com", "smtp.mail.com", 993, 587)},
      {"mail.example.org", std::nullopt},
      {"zoho.eu", settings("imap.zoho.com", "smtp.zoho.com", 993, 465)},
      {"aol.co.uk", settings("imap.aol.com", "smtp.aol.com", 993, 465)},
      {"proton.me", proton},
      {"protonmail.ch", proton},
      {"pm.me", proton},
      // The label is compared whole, not as a prefix.
      {"gmailx.com", std::nullopt},
      {"example.com", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(preset_lookup(c.domain), c.expected) << c.domain;
  }
}

// One domain per preset; ASSERT_TRUE returns from the whole test at the first domain without a
// preset, so the TLS and display-name checks never run on an empty optional.
TEST(PresetLookup, EveryPresetIsSecuredAndNamesNoDisplayName) {
  for (const char* domain : {"gmail.com", "outlook.com", "yahoo.com", "fastmail.com", "icloud.com",
                             "gmx.net", "web.de", "mail.com", "zoho.com", "aol.com", "pm.me"}) {
    const auto s = preset_lookup(domain);
    ASSERT_TRUE(s) << domain;
    EXPECT_TRUE(s->imap_tls && s->smtp_tls) << domain;
    EXPECT_FALSE(s->display_name) << domain;
  }
}

TEST(WellKnownProvider, RowsMatchTheProvider) {
  EXPECT_EQ(well_known_provider("icloud.com"), MailProvider::ICloud);
  EXPECT_EQ(well_known_provider("me.com"), MailProvider::ICloud);
  EXPECT_EQ(well_known_provider("rocketmail.com"), MailProvider::Yahoo);
  EXPECT_EQ(well_known_provider("msn.com"), MailProvider::Microsoft);
  // A bare label with no dot still resolves to a provider.
  EXPECT_EQ(well_known_provider("live"), MailProvider::Microsoft);
  // gmx.net has a preset (see the test above) but no provider row, so the two tables do not cover
  // the same domains.
  EXPECT_EQ(well_known_provider("gmx.net"), std::nullopt);
  EXPECT_EQ(provider_row(MailProvider::Fastmail).imap_host, "imap.fastmail.com");
  EXPECT_EQ(provider_row(MailProvider::Microsoft).smtp_port, 587);
}

TEST(EmailDomain, IsTheTrimmedTextAfterTheFirstAt) {
  EXPECT_EQ(email_domain("ann@example.com"), "example.com");
  // Leading and trailing whitespace is trimmed, including the no-break space U+00A0 and the
  // ideographic space U+3000; the domain's case is kept.
  EXPECT_EQ(email_domain("\u00a0 ann@Example.com\t\u3000"), "Example.com");
  // The split is at the first '@', even when it sits inside a quoted local part.
  EXPECT_EQ(email_domain("\"a@b\"@example.com"), "b\"@example.com");
  // A trailing '@' gives an empty domain, while text with no '@' at all gives nullopt.
  EXPECT_EQ(email_domain("ann@"), "");
  EXPECT_EQ(email_domain("example.com"), std::nullopt);
  // first_label lower-cases the text before the first dot; a leading dot gives an empty label.
  EXPECT_EQ(first_label("Mail.Example.COM"), "mail");
  EXPECT_EQ(first_label("LOCALHOST"), "localhost");
  EXPECT_EQ(first_label(".com"), "");
}

}  // namespace
}  // namespace mail::setup
