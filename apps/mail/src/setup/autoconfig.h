#pragma once
// Server settings from an autoconfiguration document (the domain's own or the ISP database's).
// A plain text scanner rather than an XML parser: the documents come from arbitrary servers, and
// the few elements read here need no entities, namespaces or validation. Linear in the size of
// the document, whatever it holds.
#include <optional>
#include <string_view>

#include "setup/provider_settings.h"

namespace mail::setup {

// The first IMAP incoming and the first SMTP outgoing server; nothing unless both have a host.
std::optional<ProviderSettings> read_autoconfig(std::string_view document);

}  // namespace mail::setup
