#pragma once
// The per-sign-in secrets of the authorization-code flow with PKCE (RFC 7636, method S256).
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace mail::setup {

// The URL-safe Base64 alphabet ("-" and "_"), without "=" padding (RFC 4648 section 5).
std::string base64url(std::span<const std::uint8_t> bytes);

struct Pkce {
  std::string verifier;   // 43 characters: two random UUIDs' 32 bytes
  std::string challenge;  // 43 characters: base64url(SHA-256(verifier))
};

Pkce make_pkce();
std::string code_challenge(std::string_view verifier);
// 22 characters: one random UUID's 16 bytes. Ties the redirect to the request this run made.
std::string make_state();

}  // namespace mail::setup
