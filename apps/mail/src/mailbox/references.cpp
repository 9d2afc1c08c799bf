/*
 * Drops ids that cannot stand between angle brackets. Only if the list still breaks the count or
 * byte limit does it rebuild the list from the root id and the longest newest tail that fits,
 * keeping their order.
 */
#include "mailbox/references.h"

#include <algorithm>

namespace mail {
namespace {

// Header bytes an id takes: the id, its two angle brackets and one separating space, so "abc"
// costs 6.
std::size_t cost(const std::string& id) { return id.size() + 3; }

}  // namespace

bool is_reference_id(std::string_view id) {
  if (id.empty()) return false;
  return std::ranges::none_of(id, [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c <= 0x20 || c == 0x7f || c == '<' || c == '>';
  });
}

std::vector<std::string> bounded_references(std::vector<std::string> ids) {
  std::erase_if(ids, [](const std::string& id) { return !is_reference_id(id); });
  std::size_t total = 0;
  for (const std::string& id : ids) total += cost(id);
  if (ids.size() <= kMaxReferences && total <= kMaxReferencesBytes) return ids;

  std::size_t slots = kMaxReferences;
  std::size_t budget = kMaxReferencesBytes;
  // Reached only when a limit is broken, so at least one id survived the filter and front()
  // exists.
  const bool keep_root = cost(ids.front()) <= budget;
  if (keep_root) {
    --slots;
    budget -= cost(ids.front());
  }
  // Newest first, stopping at the first that no longer fits, so what is kept stays the most
  // recent stretch of the thread.
  std::size_t first_kept = ids.size();
  // Stops above index 0 so the root is never taken twice. For example, 70 small ids keep the root
  // plus indices 7 to 69, 64 in all.
  while (first_kept > 1 && slots > 0 && cost(ids[first_kept - 1]) <= budget) {
    --first_kept;
    --slots;
    budget -= cost(ids[first_kept]);
  }
  std::vector<std::string> out;
  out.reserve(kMaxReferences);
  if (keep_root) out.push_back(std::move(ids.front()));
  for (std::size_t i = first_kept; i < ids.size(); ++i) out.push_back(std::move(ids[i]));
  return out;
}

}  // namespace mail
