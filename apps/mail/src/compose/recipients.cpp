#include "compose/recipients.h"

#include "mailbox/ascii_text.h"

namespace mail::compose {

namespace {

// A group ("Team: a@example.com, b@example.com;") names its members after a label and a colon;
// the label is not an address, and keeping it would lose the first member.
std::string_view without_group_label(std::string_view piece) {
  const auto colon = piece.find(':');
  if (colon == std::string_view::npos) return piece;
  const auto label = piece.substr(0, colon);
  if (label.find_first_of("\"<@") != std::string_view::npos) return piece;
  return trim_ascii(piece.substr(colon + 1));
}

// Inside a quoted name a backslash stands before the character it keeps ("Ann \"A\" Ex").
std::string unquoted(std::string_view quoted) {
  std::string out;
  out.reserve(quoted.size());
  for (std::size_t i = 0; i < quoted.size(); ++i) {
    if (quoted[i] == '\\' && i + 1 < quoted.size()) ++i;
    out += quoted[i];
  }
  return out;
}

std::optional<Recipient> parse_piece(std::string_view piece) {
  piece = without_group_label(piece);
  if (piece.empty()) return std::nullopt;
  const auto open = piece.find('<');
  const auto close = open == std::string_view::npos ? open : piece.find('>', open + 1);
  if (close == std::string_view::npos) return Recipient{std::nullopt, std::string(piece)};

  auto name = trim_ascii(piece.substr(0, open));
  std::string shown(name);
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
    const std::string inner = unquoted(name.substr(1, name.size() - 2));
    shown = std::string(trim_ascii(inner));
  }
  Recipient recipient{std::nullopt,
                      std::string(trim_ascii(piece.substr(open + 1, close - open - 1)))};
  if (!shown.empty()) recipient.name = std::move(shown);
  return recipient;
}

}  // namespace

std::vector<Recipient> parse_recipients(std::string_view text) {
  std::vector<Recipient> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find_first_of(",;", start);
    if (end == std::string_view::npos) end = text.size();
    const auto piece = trim_ascii(text.substr(start, end - start));
    if (!piece.empty()) {
      if (auto recipient = parse_piece(piece)) out.push_back(std::move(*recipient));
    }
    start = end + 1;
  }
  return out;
}

}  // namespace mail::compose
