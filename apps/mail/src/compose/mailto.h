#pragma once
// A mailto: link (RFC 6068) as the fields of a new message: its addresses, and the to, cc,
// subject and body fields of its query. Other header fields in the link are not taken over.
#include <optional>
#include <string_view>

#include "compose/reply_fields.h"

namespace mail::compose {

// nullopt when `url` is not a mailto: link.
std::optional<ComposeFields> fields_from_mailto(std::string_view url);

}  // namespace mail::compose
