// Autoconfiguration documents from arbitrary servers into ProviderSettings. Whatever the bytes,
// settings come only with both hosts, each host is text of the document, and the same bytes give
// the same settings.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>  // for the replay driver

#include "setup/autoconfig.h"

namespace {

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "autoconfig_fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view doc(reinterpret_cast<const char*>(data), size);
  const auto first = mail::setup::read_autoconfig(doc);
  if (first) {
    check(!first->imap_host.empty() && !first->smtp_host.empty(), "settings without a host");
    check(doc.find(first->imap_host) != std::string_view::npos, "IMAP host not in the document");
    check(doc.find(first->smtp_host) != std::string_view::npos, "SMTP host not in the document");
    if (first->display_name) {
      check(!first->display_name->empty(), "empty display name");
      check(doc.find(*first->display_name) != std::string_view::npos,
            "display name not in the document");
    }
  }
  check(mail::setup::read_autoconfig(doc) == first, "the same bytes gave other settings");
  return 0;
}

#include "fuzz_replay.h"
