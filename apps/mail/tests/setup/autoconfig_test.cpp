/*
 * Tests read_autoconfig, which turns an autoconfig XML document into ProviderSettings or
 * std::nullopt. The result holds the IMAP and SMTP host, port and TLS flag, plus an optional
 * display name and an OAuth flag. Two complete documents show realistic input. A table of small
 * documents built by document() pins the scanner rules one case at a time. A timing test feeds
 * 200000 repeated start tags and requires each scan to return nullopt within two seconds.
 */
#include "setup/autoconfig.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace mail::setup {
namespace {

// A provider's published document: comments, a POP3 server before the IMAP one, several
// authentication methods and a STARTTLS submission port.
constexpr std::string_view kProviderDocument = R"(<?xml version="1.0" encoding="UTF-8"?>
<clientConfig version="1.1">
  <!-- Served from the provider's own autoconfig host. -->
  <emailProvider id="example.net">
    <domain>example.net</domain>
    <displayName>Example Mail</displayName>
    <displayShortName>Example</displayShortName>
    <incomingServer type="pop3">
      <hostname>pop.example.net</hostname>
      <port>995</port>
      <socketType>SSL</socketType>
      <authentication>password-cleartext</authentication>
    </incomingServer>
    <incomingServer type="imap">
      <hostname>imap.example.net</hostname>
      <port>993</port>
      <socketType>SSL</socketType>
      <username>%EMAILADDRESS%</username>
      <authentication>password-cleartext</authentication>
    </incomingServer>
    <outgoingServer type="smtp">
      <hostname>smtp.example.net</hostname>
      <port>587</port>
      <socketType>STARTTLS</socketType>
      <authentication>password-cleartext</authentication>
    </outgoingServer>
    <documentation url="https://example.net/help/imap">
      <descr lang="en">Generic settings page</descr>
    </documentation>
  </emailProvider>
</clientConfig>
)";

// An ISP database entry with single-quoted attributes and OAuth on the incoming server only.
constexpr std::string_view kDatabaseDocument = R"(<clientConfig version='1.1'>
<emailProvider id='example.org'>
<domain>example.org</domain>
<incomingServer type='imap'>
<hostname> imap.example.org </hostname>
<port>143</port>
<socketType>starttls</socketType>
<authentication>OAuth2</authentication>
</incomingServer>
<outgoingServer type='smtp'>
<hostname>smtp.example.org</hostname>
<port>465</port>
<socketType>SSL</socketType>
<authentication>password-encrypted</authentication>
</outgoingServer>
</emailProvider>
</clientConfig>)";

// Builds expected settings with display_name and oauth left as a default-constructed
// ProviderSettings has them, so cases set those two separately.
ProviderSettings settings(std::string imap, std::uint16_t imap_port, bool imap_tls,
                          std::string smtp, std::uint16_t smtp_port, bool smtp_tls) {
  ProviderSettings s;
  s.imap_host = std::move(imap);
  s.imap_port = imap_port;
  s.imap_tls = imap_tls;
  s.smtp_host = std::move(smtp);
  s.smtp_port = smtp_port;
  s.smtp_tls = smtp_tls;
  return s;
}

// The POP3 server listed first is passed over for the IMAP one, STARTTLS on 587 still counts as
// TLS, and username, displayShortName and documentation leave no trace. In the database entry the
// host's padding is trimmed, lower-case starttls on 143 gives TLS, and OAuth2 on the incoming
// server alone sets oauth.
TEST(ReadAutoconfig, RealWorldDocuments) {
  ProviderSettings provider =
      settings("imap.example.net", 993, true, "smtp.example.net", 587, true);
  provider.display_name = "Example Mail";
  EXPECT_EQ(read_autoconfig(kProviderDocument), provider);

  ProviderSettings database =
      settings("imap.example.org", 143, true, "smtp.example.org", 465, true);
  database.oauth = true;
  EXPECT_EQ(read_autoconfig(kDatabaseDocument), database);
}

// Builds a document from its two server elements' start tags and bodies.
std::string document(std::string_view incoming_tag, std::string_view incoming,
                     std::string_view outgoing_tag, std::string_view outgoing,
                     std::string_view provider = "<emailProvider id=\"x\">") {
  // Nothing wraps the emailProvider element, so these documents need neither an XML declaration
  // nor clientConfig. Each case swaps one start tag or body while the fixed end tags keep the rest
  // well formed.
  std::string doc(provider);
  doc += incoming_tag;
  doc += incoming;
  doc += "</incomingServer>";
  doc += outgoing_tag;
  doc += outgoing;
  doc += "</outgoingServer></emailProvider>";
  return doc;
}

// Together these start tags and bodies read back as the plain settings: hosts i.example and
// s.example, ports 993 and 465, both with SSL.
constexpr std::string_view kImap = "<incomingServer type=\"imap\">";
constexpr std::string_view kSmtp = "<outgoingServer type=\"smtp\">";
constexpr std::string_view kImapBody =
    "<hostname>i.example</hostname><port>993</port>"
    "<socketType>SSL</socketType>";
constexpr std::string_view kSmtpBody =
    "<hostname>s.example</hostname><port>465</port>"
    "<socketType>SSL</socketType>";

// with() copies plain and applies one change, so each expected value shows only how it differs
// from the plain document's result.
TEST(ReadAutoconfig, ScannerRules) {
  struct Case {
    const char* name;
    std::string doc;
    std::optional<ProviderSettings> expected;
  };
  const ProviderSettings plain = settings("i.example", 993, true, "s.example", 465, true);
  auto with = [&](auto change) {
    ProviderSettings s = plain;
    change(s);
    return std::optional<ProviderSettings>(s);
  };
  // Space, tab and line feed may follow a tag name, but a carriage return or a longer name leaves
  // the element unrecognised and the whole result nullopt. The type value must be quoted, in
  // single or double quotes. A hostname that is absent, blank after trimming or carries attributes
  // also gives nullopt, as does an element whose end tag never comes.
  const std::vector<Case> cases = {
      {"plain", document(kImap, kImapBody, kSmtp, kSmtpBody), plain},
      {"carriage return after the tag name is not recognised",
       document("<incomingServer\r type=\"imap\">", kImapBody, kSmtp, kSmtpBody), std::nullopt},
      {"tab and line feed after the tag names",
       document("<incomingServer\ttype=\"imap\">", kImapBody, "<outgoingServer\ntype='smtp'>",
                kSmtpBody),
       plain},
      {"a longer tag name is another element",
       document("<incomingServerX type=\"imap\">", kImapBody, kSmtp, kSmtpBody), std::nullopt},
      {"unquoted protocol", document("<incomingServer type=imap>", kImapBody, kSmtp, kSmtpBody),
       std::nullopt},
      {"no outgoing smtp server",
       document(kImap, kImapBody, "<outgoingServer type=\"ews\">", kSmtpBody), std::nullopt},
      {"missing host",
       document(kImap, "<port>993</port><socketType>SSL</socketType>", kSmtp, kSmtpBody),
       std::nullopt},
      {"blank host", document(kImap, "<hostname>  </hostname>", kSmtp, kSmtpBody), std::nullopt},
      {"host element with attributes is not plain",
       document(kImap, "<hostname a=\"1\">i.example</hostname>", kSmtp, kSmtpBody), std::nullopt},
      {"missing or bad port and socket type",
       document(kImap, "<hostname>i.example</hostname><port>99999</port>", kSmtp,
                "<hostname>s.example</hostname><port>2x</port><socketType>plain</socketType>"),
       with([](ProviderSettings& s) {
         // 99999 does not fit in 16 bits and 2x is not a number, so both ports read as 0. A
         // missing socketType or the value plain gives no TLS, yet the document is still accepted.
         s.imap_port = 0;
         s.imap_tls = false;
         s.smtp_port = 0;
         s.smtp_tls = false;
       })},
      {"NONE socket type is not secured",
       document(kImap, kImapBody, kSmtp,
                "<hostname>s.example</hostname><port>25</port><socketType>NONE</socketType>"),
       with([](ProviderSettings& s) {
         // NONE keeps port 25 but clears TLS; STARTTLS in the next case keeps TLS just as SSL
         // does.
         s.smtp_port = 25;
         s.smtp_tls = false;
       })},
      {"STARTTLS on 587 is secured",
       document(kImap, kImapBody, kSmtp,
                "<hostname>s.example</hostname><port>587</port><socketType>STARTTLS</socketType>"),
       with([](ProviderSettings& s) { s.smtp_port = 587; })},
      {"oauth from the outgoing server's authentication",
       document(kImap, kImapBody, kSmtp,
                std::string(kSmtpBody) + "<authentication>XOAUTH2</authentication>"),
       with([](ProviderSettings& s) { s.oauth = true; })},
      {"only the first authentication is read",
       document(kImap,
                std::string(kImapBody) + "<authentication>password-cleartext</authentication>"
                                         "<authentication>OAuth2</authentication>",
                kSmtp, kSmtpBody),
       plain},
      {"display name of the first provider element",
       document(kImap, kImapBody, kSmtp, kSmtpBody,
                "<emailProvider\nid=\"x\"><displayName> Example </displayName>"),
       with([](ProviderSettings& s) { s.display_name = "Example"; })},
      {"empty display name is absent",
       document(kImap, kImapBody, kSmtp, kSmtpBody, "<emailProvider><displayName></displayName>"),
       plain},
      {"entities are not decoded",
       document(kImap, "<hostname>i&amp;.example</hostname>", kSmtp, kSmtpBody),
       with([](ProviderSettings& s) {
         // The host keeps the entity as raw text. This body has no port or socketType, hence port
         // 0 and no TLS.
         s.imap_host = "i&amp;.example";
         s.imap_port = 0;
         s.imap_tls = false;
       })},
      {"an element without its end tag", std::string(kImap) + std::string(kImapBody), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(read_autoconfig(c.doc), c.expected) << c.name;
}

// Repeated start tags that never close, or that nest inside one another, must not make the scan
// quadratic.
TEST(ReadAutoconfig, HostileDocumentsScanInLinearTime) {
  // All three documents must give nullopt. In nested, one start tag name is repeated inside
  // another before a single closing >. unclosed opens an IMAP server and a hostname 200000 times
  // without ending either. tags holds only POP3 servers.
  const std::size_t n = 200000;
  std::string nested;
  for (std::size_t i = 0; i < n; ++i) nested += "<incomingServer ";
  nested += ">";
  std::string unclosed;
  for (std::size_t i = 0; i < n; ++i) unclosed += "<incomingServer type=\"imap\"><hostname>";
  std::string tags;
  for (std::size_t i = 0; i < n; ++i) tags += "<incomingServer type=\"pop3\">";
  for (const std::string* doc : {&nested, &unclosed, &tags}) {
    // The clock covers only read_autoconfig and the comparison, not the string building above.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(read_autoconfig(*doc), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  }
}

}  // namespace
}  // namespace mail::setup
