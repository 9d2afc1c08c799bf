// DNS-over-HTTPS JSON answers into MX records and a provider. Whatever the bytes, nothing throws,
// every host is trimmed, and the same bytes give the same records and the same provider.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "setup/mx_records.h"

namespace {

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "dns_json_fuzz: %s\n", what);
  std::abort();
}

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const std::vector<mail::setup::MxRecord> records = mail::setup::read_mx_records(body);
  for (const mail::setup::MxRecord& record : records) {
    if (record.host.empty()) continue;
    check(!is_space(record.host.front()) && !is_space(record.host.back()), "untrimmed host");
  }
  check(mail::setup::read_mx_records(body) == records, "the same bytes gave other records");
  const auto provider = mail::setup::exchangers_provider(records);
  check(mail::setup::exchangers_provider(records) == provider, "the provider changed");
  return 0;
}

#include "fuzz_replay.h"
