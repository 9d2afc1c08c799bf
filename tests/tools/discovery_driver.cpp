// Runs provider discovery for one address and prints its result as one JSON line (null when
// discovery found nothing), so integration tests exercise exactly the code the setup sheet runs.
//
//   discovery_driver ADDRESS [--bound-ms N] [--cancel-after-ms N]
//
// --bound-ms shortens the overall bound; --cancel-after-ms sets the cancel flag from another
// thread after N ms, as closing the setup sheet would.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "setup/discovery.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: discovery_driver ADDRESS [--bound-ms N] [--cancel-after-ms N]\n");
  return 2;
}

nlohmann::json to_json(const mail::setup::ProviderSettings& s) {
  nlohmann::json j = {{"imap_host", s.imap_host}, {"imap_port", s.imap_port},
                      {"imap_tls", s.imap_tls},   {"smtp_host", s.smtp_host},
                      {"smtp_port", s.smtp_port}, {"smtp_tls", s.smtp_tls},
                      {"oauth", s.oauth},         {"display_name", nullptr}};
  if (s.display_name) j["display_name"] = *s.display_name;
  return j;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string address = argv[1];
  mail::setup::DiscoveryOptions options;
  std::optional<std::chrono::milliseconds> cancel_after;
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (i + 1 >= argc) return usage();
    const std::chrono::milliseconds value(std::strtol(argv[++i], nullptr, 10));
    if (arg == "--bound-ms") {
      options.bound = value;
    } else if (arg == "--cancel-after-ms") {
      cancel_after = value;
    } else {
      return usage();
    }
  }

  std::atomic<bool> cancel{false};
  std::atomic<bool> finished{false};
  std::thread canceller;
  if (cancel_after) {
    canceller = std::thread([&, wait = *cancel_after] {
      const auto until = std::chrono::steady_clock::now() + wait;
      while (!finished.load() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      cancel.store(true, std::memory_order_release);
    });
  }
  const auto result = mail::setup::discover(address, cancel, options);
  finished.store(true);
  if (canceller.joinable()) canceller.join();
  const nlohmann::json out = result ? to_json(*result) : nlohmann::json(nullptr);
  std::printf("%s\n", out.dump().c_str());
  return 0;
}
