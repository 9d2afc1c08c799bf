#pragma once
// Network discovery of an address's servers, for when no preset knows the domain: the domain's
// own autoconfiguration documents, the ISP database, the presets, then the domain's mail
// exchangers over DNS-over-HTTPS. Every failure only moves on to the next source.
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "setup/provider_settings.h"

namespace mail::setup {

struct DiscoveryOptions {
  std::chrono::milliseconds bound{std::chrono::seconds(30)};
  std::chrono::milliseconds request_timeout{std::chrono::seconds(8)};
  std::string ispdb_base = "https://autoconfig.thunderbird.net";  // base URL of the ISP database
};

// Runs on the discovery thread; returns within ~50 ms of `cancel` being set and within `bound`.
// A set flag or a passed bound gives nothing.
std::optional<ProviderSettings> discover(std::string_view email, const std::atomic<bool>& cancel,
                                         const DiscoveryOptions& options = {});

}  // namespace mail::setup
