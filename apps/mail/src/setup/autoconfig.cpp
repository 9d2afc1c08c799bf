/*
 * Reads incoming and outgoing server settings from an autoconfiguration document by plain
 * substring search. element_content finds the first start tag of an element whose text holds the
 * wanted protocol in quotes, and returns everything up to the next matching close tag. child_text
 * then pulls trimmed values such as hostname and port from that slice, and read_server turns them
 * into a host, port, TLS flag and OAuth flag. read_autoconfig combines the IMAP and SMTP servers
 * with an optional provider display name. The intermediate views point into the document and are
 * copied into strings before read_autoconfig returns.
 */
#include "setup/autoconfig.h"

#include <charconv>
#include <string>

#include "vexa/utf8.h"

namespace mail::setup {
namespace {

constexpr auto npos = std::string_view::npos;

struct Server {
  std::string host;
  std::uint16_t port = 0;
  bool tls = false;
  bool oauth = false;
};

// An ASCII-only case change; bytes outside A–Z and a–z, including UTF-8 sequences, pass through
// unchanged.
std::string ascii_case(std::string_view text, bool upper) {
  std::string out(text);
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The trimmed text between the first "<name>" and the next "</name>" after it.
std::optional<std::string_view> child_text(std::string_view content, std::string_view name) {
  const std::string open = "<" + std::string(name) + ">";
  const std::string close = "</" + std::string(name) + ">";
  // The start tag must be exactly <name>, with no attributes or spaces, so <port type="x"> is not
  // found. Example: "<port> 993 </port>" gives "993".
  const auto start = content.find(open);
  if (start == npos) return std::nullopt;
  const auto text_start = start + open.size();
  const auto end = content.find(close, text_start);
  if (end == npos) return std::nullopt;
  // The result points into content, which itself points into the document.
  return vexa::utf8::trim_space(content.substr(text_start, end - text_start));
}

// Characters that can follow an element name in a start tag; checking them keeps <incomingServerX>
// from matching incomingServer.
bool ends_name(char c) { return c == '\t' || c == '\n' || c == ' ' || c == '/' || c == '>'; }

// The content of the first element `name` whose start tag holds the quoted `protocol`
// (any protocol when empty).
std::optional<std::string_view> element_content(std::string_view doc, std::string_view name,
                                                std::string_view protocol) {
  const std::string open = "<" + std::string(name);
  const std::string close = "</" + std::string(name) + ">";
  const std::string double_quoted = "\"" + std::string(protocol) + "\"";
  const std::string single_quoted = "'" + std::string(protocol) + "'";
  std::size_t from = 0;
  while (true) {
    const auto at = doc.find(open, from);
    if (at == npos) return std::nullopt;
    const auto after = at + open.size();
    // A name at the very end of the document has no tag to read.
    if (after >= doc.size()) return std::nullopt;
    if (!ends_name(doc[after])) {
      // A longer name that shares the prefix: keep searching after it.
      from = after;
      continue;
    }
    const auto tag_end = doc.find('>', after);
    // No later occurrence can have a closed start tag either.
    if (tag_end == npos) return std::nullopt;
    if (!protocol.empty()) {
      const std::string_view tag = doc.substr(at, tag_end - at);
      // With protocol imap, <incomingServer type="imap"> matches and type="pop3" does not; the
      // quoted text may sit in any attribute of the tag.
      if (tag.find(double_quoted) == npos && tag.find(single_quoted) == npos) {
        // Any occurrence before this tag's end lies inside it and fails the same way; skipping
        // to the end keeps nested hostile tags from being scanned again and again.
        from = tag_end;
        continue;
      }
    }
    const auto content_start = tag_end + 1;
    // Content starts after the start tag's '>' and ends at the first close tag of the same name
    // after it.
    const auto content_end = doc.find(close, content_start);
    if (content_end == npos) return std::nullopt;
    return doc.substr(content_start, content_end - content_start);
  }
}

std::optional<Server> read_server(std::string_view doc, std::string_view element,
                                  std::string_view protocol) {
  const auto content = element_content(doc, element, protocol);
  if (!content) return std::nullopt;
  Server server;
  if (const auto host = child_text(*content, "hostname")) server.host = *host;
  if (const auto port = child_text(*content, "port")) {
    std::uint16_t value = 0;
    const char* end = port->data() + port->size();
    // The whole trimmed text must be a number in 0–65535: "993" gives 993, while "993x" or "70000"
    // leave the port at 0.
    const auto [ptr, ec] = std::from_chars(port->data(), end, value);
    if (ec == std::errc() && ptr == end) server.port = value;
  }
  const std::string socket = ascii_case(child_text(*content, "socketType").value_or(""), true);
  // A missing socketType, or PLAIN or NONE in any case, means no TLS; any other value, such as SSL
  // or STARTTLS, counts as TLS.
  server.tls = !(socket.empty() || socket == "PLAIN" || socket == "NONE");
  const std::string auth = ascii_case(child_text(*content, "authentication").value_or(""), false);
  // Case-insensitive, so OAuth2 and oauth2 both set the flag; only the first authentication child
  // is read.
  server.oauth = auth.find("oauth") != std::string::npos;
  return server;
}

}  // namespace

std::optional<ProviderSettings> read_autoconfig(std::string_view document) {
  const auto incoming = read_server(document, "incomingServer", "imap");
  // An incoming server without a hostname counts as missing; the outgoing server is looked up only
  // when this check passes.
  if (!incoming || incoming->host.empty()) return std::nullopt;
  const auto outgoing = read_server(document, "outgoingServer", "smtp");
  if (!outgoing || outgoing->host.empty()) return std::nullopt;
  ProviderSettings s;
  s.imap_host = incoming->host;
  s.imap_port = incoming->port;
  s.imap_tls = incoming->tls;
  s.smtp_host = outgoing->host;
  s.smtp_port = outgoing->port;
  s.smtp_tls = outgoing->tls;
  // OAuth on either server marks the whole account for OAuth.
  s.oauth = incoming->oauth || outgoing->oauth;
  // An empty protocol skips the attribute check, so the first emailProvider element is used; a
  // missing or empty displayName leaves display_name at its default.
  if (const auto provider = element_content(document, "emailProvider", "")) {
    const auto name = child_text(*provider, "displayName");
    if (name && !name->empty()) s.display_name = std::string(*name);
  }
  return s;
}

}  // namespace mail::setup
