#pragma once
// The browser sign-in: the authorization URL, a one-shot listener on the loopback address that
// receives the provider's redirect, and the code exchange. Blocking; runs on the mail worker.
#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "setup/oauth_provider.h"
#include "setup/oauth_tokens.h"

namespace mail::setup {

struct SignInOptions {
  std::chrono::milliseconds wait_limit{std::chrono::seconds(300)};
  std::optional<std::string> token_endpoint;  // tests: a loopback token server
  // Shows the URL to the user; default: the platform's browser opener.
  std::function<std::expected<void, std::string>(std::string_view url)> open_url;
};

std::expected<OAuthTokens, std::string> sign_in(OAuthProvider provider, std::string_view client_id,
                                                std::string_view email,
                                                const SignInOptions& options = {});

// The provider's authorization endpoint with the request's pairs, form-encoded, in a fixed
// order; "login_hint" comes last and only for a non-empty address.
std::string authorization_url(OAuthProvider provider, std::string_view client_id,
                              std::string_view redirect_uri, std::string_view challenge,
                              std::string_view state, std::string_view email);

}  // namespace mail::setup
