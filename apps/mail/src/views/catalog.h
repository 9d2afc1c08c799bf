#pragma once
// The application's message catalogue (en-US), embedded in the program. Every visible text that
// has a key is read from here, so a translation replaces them all in one place.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vexa/ui/i18n.h"

namespace mail::views {

// Parsed once, on first use. A catalogue that does not parse is a build fault: the process
// stops with the parser's text.
const vexa::ui::i18n::EmbeddedCatalog& catalog();

inline std::string tr(std::string_view key) { return catalog().t(key); }
inline std::string tr_args(std::string_view key,
                           const std::vector<std::pair<std::string, std::string>>& args) {
  return catalog().t_args(key, args);
}

}  // namespace mail::views
