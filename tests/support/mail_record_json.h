/*
 * Converts a MailMessage to JSON field by field. An absent address name or optional string becomes
 * null. Each attachment carries its filename, MIME type, size and a lowercase hex SHA-256 digest,
 * plus Base64 content when with_content is set. The id and folder are written as their text forms.
 */
#pragma once
// A MailMessage as JSON, the one shape every test tool prints and every corpus record is written
// in. Attachment content is identified by its SHA-256 and, where asked for, carried as Base64:
// attachment bytes are arbitrary, and JSON text must be UTF-8.
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <nlohmann/json.hpp>
#include <string>

#include "mailbox/types.h"

namespace vexa::testing {

// The 32-byte digest becomes 64 lowercase hex characters, high nibble first, so byte 0xa5 gives
// "a5".
inline std::string sha256_hex(const std::vector<std::uint8_t>& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(bytes.data(), bytes.size(), digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : digest) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

inline std::string base64(const std::vector<std::uint8_t>& bytes) {
  // Base64 produces 4 characters for every 3 input bytes, rounded up, so 10 bytes need 16. The
  // string is then resized to the length EVP_EncodeBlock reports.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

inline nlohmann::json address_json(const mail::MailAddress& a) {
  return {{"address", a.address}, {"name", a.name ? nlohmann::json(*a.name) : nullptr}};
}

inline nlohmann::json record_json(const mail::MailMessage& m, bool with_content) {
  using nlohmann::json;
  json to = json::array(), cc = json::array(), attachments = json::array();
  for (const auto& a : m.to) to.push_back(address_json(a));
  for (const auto& a : m.cc) cc.push_back(address_json(a));
  for (const auto& a : m.attachments) {
    json entry = {{"filename", a.filename},
                  {"mime", a.mime},
                  {"size", a.size},
                  {"sha256", sha256_hex(a.content)}};
    // Without content, the digest alone identifies the attachment bytes.
    if (with_content) entry["content_base64"] = base64(a.content);
    attachments.push_back(std::move(entry));
  }
  // Maps an absent optional to JSON null instead of omitting the key, so every record has the same
  // set of fields.
  const auto opt = [](const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); };
  return {{"from", address_json(m.from)},
          {"to", to},
          {"cc", cc},
          {"subject", m.subject},
          {"body_text", m.body_text},
          {"html", opt(m.html)},
          {"attachments", attachments},
          {"message_id", opt(m.message_id)},
          {"thread_key", opt(m.thread_key)},
          {"references", m.references},
          {"id", mail::uuid_text(m.id)},
          {"time", m.time},
          {"seen", m.seen},
          {"starred", m.starred},
          {"folder", std::string(mail::folder_key(m.folder))}};
}

}  // namespace vexa::testing
