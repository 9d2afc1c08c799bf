/*
 * Turns a DNS-over-HTTPS JSON answer into MX records and maps exchanger host names to mail brands.
 * read_mx_records walks the "Answer" array and keeps each entry read_record can parse.
 * exchangers_provider sorts the records by preference and returns the first brand that mx_provider
 * finds by host suffix. No call throws on bad input; it gives fewer records or nullopt.
 */
#include "setup/mx_records.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <nlohmann/json.hpp>

#include "vexa/utf8.h"

namespace mail::setup {
namespace {

// One suffix rule; kMxSuffixes is scanned front to back, so a host matching several suffixes takes
// the earliest entry's brand.
struct BrandSuffix {
  std::string_view suffix;
  MailProvider provider;
};

// In brand order: the first brand with a matching suffix wins.
constexpr std::array<BrandSuffix, 13> kMxSuffixes = {{
    {"google.com", MailProvider::Google},
    {"googlemail.com", MailProvider::Google},
    {"aspmx.l.google.com", MailProvider::Google},
    {"outlook.com", MailProvider::Microsoft},
    {"protection.outlook.com", MailProvider::Microsoft},
    {"office365.com", MailProvider::Microsoft},
    {"yahoodns.net", MailProvider::Yahoo},
    {"yahoo.com", MailProvider::Yahoo},
    {"messagingengine.com", MailProvider::Fastmail},
    {"fastmail.com", MailProvider::Fastmail},
    {"icloud.com", MailProvider::ICloud},
    {"me.com", MailProvider::ICloud},
    {"mail.icloud.com", MailProvider::ICloud},
}};

// The six ASCII white-space bytes; only these end the preference word.
bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Reads one answer entry whose "data" holds "preference host". For example, "10
// aspmx.l.google.com." gives preference 10 and host "aspmx.l.google.com.", with the trailing dot
// kept for mx_provider to drop.
std::optional<MxRecord> read_record(const nlohmann::json& answer) {
  if (!answer.is_object()) return std::nullopt;
  const auto type = answer.find("type");
  // 15 is the DNS type code of an MX record; other record types in the answer are skipped.
  if (type == answer.end() || !type->is_number() || *type != 15) return std::nullopt;
  const auto data = answer.find("data");
  if (data == answer.end() || !data->is_string()) return std::nullopt;
  const std::string_view text = vexa::utf8::trim_space(data->get_ref<const std::string&>());
  std::size_t word_end = 0;
  while (word_end < text.size() && !is_ascii_space(text[word_end])) ++word_end;
  MxRecord record;
  const char* first = text.data();
  const char* last = text.data() + word_end;
  const auto [ptr, ec] = std::from_chars(first, last, record.preference);
  // This rejects an empty first word, a value outside std::uint16_t such as "70000", and any
  // trailing non-digits such as "10x". from_chars accepts no sign, so "-1" fails as well.
  if (word_end == 0 || ec != std::errc() || ptr != last) return std::nullopt;
  // Data made only of a number, such as "10", yields a record with an empty host.
  record.host = vexa::utf8::trim_space(text.substr(word_end));
  return record;
}

}  // namespace

std::vector<MxRecord> read_mx_records(std::string_view dns_json) {
  std::vector<MxRecord> records;
  try {
    // With exceptions off, malformed JSON parses to a discarded value, which is not an object and
    // so gives an empty list.
    const nlohmann::json body = nlohmann::json::parse(dns_json, nullptr, false);
    if (!body.is_object()) return records;
    const auto answers = body.find("Answer");
    if (answers == body.end() || !answers->is_array()) return records;
    for (const nlohmann::json& answer : *answers) {
      if (auto record = read_record(answer)) records.push_back(std::move(*record));
    }
  } catch (const std::exception&) {
    // Parsing without exceptions leaves only allocation failures here: the answer is unusable.
    records.clear();
  }
  return records;
}

// The match ignores case and trailing dots: "ASPMX.L.Google.COM." becomes "aspmx.l.google.com" and
// matches the first entry, "google.com".
std::optional<MailProvider> mx_provider(std::string_view host) {
  std::string name(host);
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  while (!name.empty() && name.back() == '.') name.pop_back();
  for (const BrandSuffix& entry : kMxSuffixes) {
    if (name.ends_with(entry.suffix)) return entry.provider;
  }
  return std::nullopt;
}

// The records are taken by value, so only this function's copy is sorted. A stable sort keeps the
// answer's order among equal preferences.
std::optional<MailProvider> exchangers_provider(std::vector<MxRecord> records) {
  std::stable_sort(records.begin(), records.end(), [](const MxRecord& a, const MxRecord& b) {
    return a.preference < b.preference;
  });
  for (const MxRecord& record : records) {
    if (const auto provider = mx_provider(record.host)) return provider;
  }
  return std::nullopt;
}

}  // namespace mail::setup
