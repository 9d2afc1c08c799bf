#pragma once
// What the loopback listener makes of one request during the browser sign-in: the page to
// answer with, and whether the wait ends with a code, ends with a failure, or goes on.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace mail::setup {

struct RedirectStep {
  std::string response;  // the complete HTTP response to write back
  // Empty while the wait goes on (a request without the redirect's parameters, such as an icon
  // request); otherwise the authorization code or the failure text.
  std::optional<std::expected<std::string, std::string>> outcome;
};

// Takes any bytes at all. Only the query of the request target counts: the method and the path
// are not examined, since browsers and providers differ in what they send.
RedirectStep read_redirect_request(std::string_view request, std::string_view expected_state);

// An HTTP response carrying the small page that shows `message`.
std::string redirect_response(std::string_view message);

}  // namespace mail::setup
