#pragma once
// The References list a message carries: message ids without angle brackets, oldest first. It
// comes from outside, so it is kept within fixed limits before it is stored or sent on.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mail {

inline constexpr std::size_t kMaxReferences = 64;
// Counted as the header text the ids make: each with its angle brackets and a space.
inline constexpr std::size_t kMaxReferencesBytes = 8192;

// An id that can stand between angle brackets in a header: not empty, no ASCII control
// character, space, '<' or '>'.
bool is_reference_id(std::string_view id);

// The usable ids within both limits. When the list is too long, the first entry (the root the
// thread is keyed on) and the newest entries that fit are kept, in their order.
std::vector<std::string> bounded_references(std::vector<std::string> ids);

}  // namespace mail
