/*
 * Makes the per-sign-in PKCE pair and state from random UUID bytes, encoded as unpadded URL-safe
 * Base64. code_challenge hashes the verifier text with SHA-256 and encodes the 32 digest bytes the
 * same way.
 */
#include "setup/pkce.h"

#include <array>
#include <vector>

#include "mailbox/types.h"
#include "vexa/crypto.h"

namespace mail::setup {

std::string base64url(std::span<const std::uint8_t> bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  // The reservation is ceil(4n/3) characters: 43 for 32 bytes.
  out.reserve((bytes.size() * 4 + 2) / 3);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n =
        (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  // One left-over byte adds two characters and two add three. 32 bytes give 10 full groups (40
  // characters) plus 3 more, for 43 in all; 16 bytes give 20 plus 2, for 22.
  const std::size_t left = bytes.size() - i;
  if (left > 0) {
    std::uint32_t n = std::uint32_t{bytes[i]} << 16;
    if (left == 2) n |= std::uint32_t{bytes[i + 1]} << 8;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    if (left == 2) out += kAlphabet[(n >> 6) & 63];
  }
  return out;
}

std::string code_challenge(std::string_view verifier) {
  const std::string hex = vexa::crypto::sha256_hex(verifier);
  // This expects lowercase hex digits, and each pair of them becomes one raw digest byte.
  auto nibble = [](char c) { return static_cast<std::uint8_t>(c <= '9' ? c - '0' : c - 'a' + 10); };
  std::array<std::uint8_t, 32> digest{};
  for (std::size_t i = 0; i < digest.size(); ++i) {
    digest[i] = static_cast<std::uint8_t>(nibble(hex[2 * i]) << 4 | nibble(hex[2 * i + 1]));
  }
  return base64url(digest);
}

Pkce make_pkce() {
  const Uuid first = new_uuid_v4();
  const Uuid second = new_uuid_v4();
  std::array<std::uint8_t, 32> bytes{};
  std::copy(first.begin(), first.end(), bytes.begin());
  std::copy(second.begin(), second.end(), bytes.begin() + 16);
  Pkce pkce;
  pkce.verifier = base64url(bytes);
  pkce.challenge = code_challenge(pkce.verifier);
  return pkce;
}

std::string make_state() { return base64url(new_uuid_v4()); }

}  // namespace mail::setup
