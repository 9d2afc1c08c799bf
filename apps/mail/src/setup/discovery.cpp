/*
 * Finds an address's mail servers by trying sources in turn with one HTTP client. It tries two
 * autoconfiguration documents on the address's domain, then the ISP database, then the built-in
 * presets, then MX lookups through two DNS-over-HTTPS resolvers whose exchangers are matched to a
 * known provider. The first source that yields settings ends the search. The caller's cancel flag
 * and the deadline from options.bound go to the client and are also checked after every request,
 * so a stop during a request discards its response and returns nothing.
 */
#include "setup/discovery.h"

#include <array>

#include "setup/autoconfig.h"
#include "setup/mx_records.h"
#include "vexa/net/net.h"
#include "vexa/utf8.h"

namespace mail::setup {
namespace {

using Clock = std::chrono::steady_clock;

// Responses are capped at 2^20 bytes, 1 MiB.
constexpr std::size_t kMaxBodyBytes = 1u << 20;

// The domain and &type=MX are appended to each base; the accept header below asks both for the
// JSON form.
constexpr std::array<std::string_view, 2> kDnsResolvers = {
    "https://dns.google/resolve?name=",
    "https://cloudflare-dns.com/dns-query?name=",
};

std::string query_address(std::string_view address) {
  std::string out;
  out.reserve(address.size() + 8);
  for (const char c : address) {
    if (c == '@') {
      out += "%40";
    } else {
      out += c;
    }
  }
  return out;
}

bool success(const vexa::net::http::Response& response) {
  // Any 2xx status counts; every other status makes the caller move on to the next source.
  return response.status >= 200 && response.status <= 299;
}

}  // namespace

std::optional<ProviderSettings> discover(std::string_view email, const std::atomic<bool>& cancel,
                                         const DiscoveryOptions& options) {
  // The deadline starts before any work, so client setup and every request share one bound.
  const Clock::time_point deadline = Clock::now() + options.bound;
  const std::string_view address = vexa::utf8::trim_space(email);
  const auto at = address.find('@');
  if (at == std::string_view::npos) return std::nullopt;
  // The domain is everything after the first '@', so a@b@c gives b@c.
  const std::string domain(address.substr(at + 1));
  const std::string query = query_address(address);

  // One blocking client that watches the flag and the overall deadline in 50 ms slices while it
  // waits: a runtime of its own with a watcher beside it would add nothing to that.
  auto client = vexa::net::http::client()
                    .user_agent("Vexa Mail")
                    .timeout(options.request_timeout)
                    .cancel_flag(&cancel)
                    .deadline(deadline)
                    .max_body_bytes(kMaxBodyBytes)
                    .build();
  // A client that cannot be built ends discovery with nothing.
  if (!client) return std::nullopt;
  const auto stopped = [&] {
    return cancel.load(std::memory_order_acquire) || Clock::now() >= deadline;
  };

  const std::array<std::string, 3> documents = {
      "https://autoconfig." + domain + "/mail/config-v1.1.xml?emailaddress=" + query,
      "https://" + domain + "/.well-known/autoconfig/mail/config-v1.1.xml?emailaddress=" + query,
      options.ispdb_base + "/v1.1/" + domain,
  };
  for (const std::string& url : documents) {
    const auto response = client->get(url);
    // Checked before the response is looked at, so a response that arrives after a cancel or the
    // deadline is ignored.
    if (stopped()) return std::nullopt;
    // Failed requests and non-2xx answers only move on to the next URL.
    if (!response || !success(*response)) continue;
    // A document that lacks an IMAP or SMTP host also moves on.
    if (auto settings = read_autoconfig(response->body)) return settings;
  }

  // Presets are consulted only after all three documents have failed, and before any DNS request.
  if (auto settings = preset_lookup(domain)) return settings;

  const vexa::net::http::Headers dns_headers = {{"accept", "application/dns-json"}};
  for (const std::string_view resolver : kDnsResolvers) {
    const std::string url = std::string(resolver) + domain + "&type=MX";
    const auto response = client->get(url, dns_headers);
    if (stopped()) return std::nullopt;
    if (!response || !success(*response)) continue;
    if (const auto provider = exchangers_provider(read_mx_records(response->body))) {
      // The MX hosts are matched to a known provider, whose row becomes the result; unmatched
      // exchangers move on to the next resolver.
      return provider_row(*provider);
    }
  }
  return std::nullopt;
}

}  // namespace mail::setup
