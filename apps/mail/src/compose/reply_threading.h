#pragma once
// The headers that let the recipient's client file a reply under the message it answers.
#include <string>
#include <string_view>
#include <vector>

#include "compose/draft.h"
#include "mailbox/types.h"

namespace mail::compose {

// In-Reply-To names the original; References is the original's References followed by the
// original, each id once, bounded as received lists are. An original without a usable
// Message-ID gives nothing to thread under and leaves the draft as it was.
void set_reply_threading(DraftData& draft, const MailMessage& original);

// "<a@x> <b@y>" from bare ids.
std::string references_text(const std::vector<std::string>& ids);
// The ids between angle brackets, in order; anything outside them is ignored.
std::vector<std::string> reference_ids(std::string_view text);

}  // namespace mail::compose
