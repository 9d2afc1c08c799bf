#include "compose/mailto.h"

#include <string>

#include "mailbox/ascii_text.h"
#include "vexa/ui/uri.h"

namespace mail::compose {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent escapes only: in a mailto: link "+" is itself (it is common in addresses).
std::string percent_decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi << 4 | lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return vexa::ui::uri::sanitize_utf8(out);
}

void append_list(std::string& field, const std::string& more) {
  if (more.empty()) return;
  if (!field.empty()) field += ", ";
  field += more;
}

}  // namespace

std::optional<ComposeFields> fields_from_mailto(std::string_view url) {
  constexpr std::string_view kScheme = "mailto:";
  if (url.size() < kScheme.size() || !ascii_iequals(url.substr(0, kScheme.size()), kScheme)) {
    return std::nullopt;
  }
  url.remove_prefix(kScheme.size());
  if (const auto hash = url.find('#'); hash != std::string_view::npos) url = url.substr(0, hash);
  const auto question = url.find('?');
  ComposeFields fields;
  fields.to = percent_decoded(url.substr(0, question));
  if (question == std::string_view::npos) return fields;
  std::string_view query = url.substr(question + 1);
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    const auto eq = pair.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view name = pair.substr(0, eq);
    const std::string value = percent_decoded(pair.substr(eq + 1));
    if (ascii_iequals(name, "to")) {
      append_list(fields.to, value);
    } else if (ascii_iequals(name, "cc")) {
      append_list(fields.cc, value);
    } else if (ascii_iequals(name, "subject")) {
      fields.subject = value;
    } else if (ascii_iequals(name, "body")) {
      fields.body = value;
    }
  }
  return fields;
}

}  // namespace mail::compose
