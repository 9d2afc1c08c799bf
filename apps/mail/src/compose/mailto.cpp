/*
 * Parses a mailto: link into compose fields. The scheme matches without regard to case and any '#'
 * fragment is cut off. The part before '?' is decoded into To, and each name=value pair of the
 * query then fills to, cc, subject or body.
 */
#include "compose/mailto.h"

#include <string>

#include "mailbox/ascii_text.h"
#include "vexa/ui/uri.h"

namespace mail::compose {
namespace {

// An empty addition leaves the field as it was, so "mailto:?to=" keeps To empty rather than
// gaining a stray ", " separator.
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
  fields.to = vexa::ui::uri::decode_component(url.substr(0, question));
  if (question == std::string_view::npos) return fields;
  std::string_view query = url.substr(question + 1);
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    const auto eq = pair.find('=');
    // Pairs without '=' and unknown names are skipped. A later subject or body replaces an earlier
    // one, while to and cc values accumulate, e.g. "mailto:a@x?to=b@y" gives "a@x, b@y".
    if (eq == std::string_view::npos) continue;
    const std::string_view name = pair.substr(0, eq);
    const std::string value = vexa::ui::uri::decode_component(pair.substr(eq + 1));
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
