#pragma once
// Mail exchangers from a DNS-over-HTTPS answer in the JSON format, and the brands whose mail
// exchangers are recognised.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "setup/provider_settings.h"

namespace mail::setup {

struct MxRecord {
  std::uint16_t preference = 0;
  std::string host;
  bool operator==(const MxRecord&) const = default;
};

// The MX records of the "Answer" array in answer order; anything unreadable gives fewer records,
// never an exception.
std::vector<MxRecord> read_mx_records(std::string_view dns_json);

// A plain suffix test on the lowercased host without its trailing dots.
std::optional<MailProvider> mx_provider(std::string_view host);

// The provider of the most preferred exchanger that maps to one (lowest preference first; among
// equal preferences the answer's order).
std::optional<MailProvider> exchangers_provider(std::vector<MxRecord> records);

}  // namespace mail::setup
