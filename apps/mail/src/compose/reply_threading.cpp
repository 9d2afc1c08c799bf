/*
 * Builds the In-Reply-To and References values for a reply, and converts between bracketed id text
 * and bare ids. message_from_draft reads the same text back through reference_ids when it picks a
 * thread key.
 */
#include "compose/reply_threading.h"

#include <algorithm>
#include <optional>

#include "mailbox/conversations.h"
#include "mailbox/references.h"

namespace mail::compose {

void set_reply_threading(DraftData& draft, const MailMessage& original) {
  const std::optional<std::string> own = normalized_identifier(original.message_id);
  // An id longer than the whole References budget would be all the header could hold.
  if (!own || !is_reference_id(*own) || own->size() + 3 > kMaxReferencesBytes) return;

  std::vector<std::string> ids;
  ids.reserve(original.references.size() + 1);
  for (const std::string& entry : original.references) {
    std::optional<std::string> id = normalized_identifier(entry);
    // Ids that fail normalization, repeat an earlier one or equal the original's own id are
    // skipped, so the own id appears exactly once, at the end.
    if (!id || *id == *own || std::ranges::find(ids, *id) != ids.end()) continue;
    ids.push_back(std::move(*id));
  }
  ids.push_back(*own);
  draft.in_reply_to = "<" + *own + ">";
  draft.references = references_text(bounded_references(std::move(ids)));
}

std::string references_text(const std::vector<std::string>& ids) {
  std::string out;
  for (const std::string& id : ids) {
    if (!out.empty()) out.push_back(' ');
    out += "<" + id + ">";
  }
  return out;
}

std::vector<std::string> reference_ids(std::string_view text) {
  std::vector<std::string> out;
  for (std::size_t open = text.find('<'); open != std::string_view::npos;
       open = text.find('<', open + 1)) {
    const std::size_t close = text.find('>', open + 1);
    if (close == std::string_view::npos) break;
    const std::string_view id = text.substr(open + 1, close - open - 1);
    // "<<a@x>" holds an id after its second bracket, not a bracket inside one.
    if (id.find('<') != std::string_view::npos) continue;
    if (!id.empty()) out.emplace_back(id);
    // Empty "<>" spans are dropped, and a '<' with no later '>' ends the scan.
    open = close;
  }
  return out;
}

}  // namespace mail::compose
