/*
 * Builds the starting fields for a reply, a reply to all and a forward from a received
 * MailMessage. reply_fields sets To, a "Re: " subject and a one-line quote headed by the date and
 * the sender. reply_all_fields takes those fields and adds a Cc list, and forward_fields copies
 * the whole body under a forwarded-message header. Dates are formatted by quote_date and addresses
 * by format_address.
 */
#include "compose/reply_fields.h"

#include <fmt/format.h>

#include <array>
#include <vector>

#include "compose/utf8_text.h"
#include "mailbox/ascii_text.h"
#include "vexa/ui/date.h"

namespace mail::compose {
namespace {

std::string sender_name(const MailAddress& from) {
  if (from.name && !from.name->empty()) return *from.name;
  return from.address;
}

// The first line that is not blank, with every run of white space made one space.
std::string first_quoted_line(std::string_view body) {
  std::size_t start = 0;
  while (start <= body.size()) {
    std::size_t end = body.find('\n', start);
    if (end == std::string_view::npos) end = body.size();
    const std::string_view line = trim(body.substr(start, end - start));
    if (!line.empty()) {
      std::string out;
      bool space = false;
      for (std::size_t i = 0; i < line.size();) {
        const CodePoint cp = decode_at(line, i);
        if (is_white_space(cp.value)) {
          space = true;
        } else {
          // The line is already trimmed, and the out.empty() check keeps a space from ever
          // starting the result, so "a \t b" becomes "a b". A body of only blank lines yields an
          // empty quote.
          if (space && !out.empty()) out.push_back(' ');
          space = false;
          out.append(line.substr(i, cp.length));
        }
        i += cp.length;
      }
      return out;
    }
    start = end + 1;
  }
  return {};
}

}  // namespace

std::string format_address(const MailAddress& address) {
  if (address.name && !address.name->empty()) {
    return fmt::format("{} <{}>", *address.name, address.address);
  }
  return address.address;
}

std::string quote_date(std::int64_t minutes) {
  static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Integer division truncates toward zero, so negative minutes are moved down a day. For example,
  // -1 gives days 0 and rest -1, corrected to day -1 and rest 1439, which is Dec 31, 1969, 23:59.
  std::int64_t days = minutes / 1440;
  std::int64_t rest = minutes % 1440;
  if (rest < 0) {
    rest += 1440;
    --days;
  }
  const vexa::ui::date::CivilDate d = vexa::ui::date::civil_from_days(days);
  return fmt::format("{} {}, {}, {:02}:{:02}", kMonths[d.month - 1], d.day, d.year, rest / 60,
                     rest % 60);
}

ComposeFields reply_fields(const MailMessage& message) {
  ComposeFields fields;
  fields.to = format_address(message.from);
  // No trimming: " Re: x" is not a reply subject and gets its own prefix.
  fields.subject =
      ascii_lower(message.subject).starts_with("re:") ? message.subject : "Re: " + message.subject;
  fields.body = fmt::format("\n\nOn {}, {} wrote:\n> {}", quote_date(message.time),
                            sender_name(message.from), first_quoted_line(message.body_text));
  return fields;
}

ComposeFields reply_all_fields(const MailMessage& message, std::string_view own_address) {
  ComposeFields fields = reply_fields(message);
  const std::string own = ascii_lower(own_address);
  const std::string sender = ascii_lower(message.from.address);
  std::vector<std::string> taken;
  std::string cc;
  // Skips empty addresses, the replying account and the original sender, comparing addresses
  // without regard to case. Duplicates are judged on the whole formatted text, so one address
  // under two different names is listed twice.
  auto consider = [&](const MailAddress& a) {
    if (a.address.empty()) return;
    const std::string lower = ascii_lower(a.address);
    if (lower == own || lower == sender) return;
    std::string text = format_address(a);
    const std::string key = ascii_lower(text);
    for (const auto& t : taken) {
      if (t == key) return;
    }
    taken.push_back(key);
    if (!cc.empty()) cc += ", ";
    cc += text;
  };
  for (const auto& a : message.to) consider(a);
  for (const auto& a : message.cc) consider(a);
  fields.cc = std::move(cc);
  return fields;
}

ComposeFields forward_fields(const MailMessage& message) {
  ComposeFields fields;
  // Unlike the reply subject, this adds "Fwd: " even when the subject already starts with it.
  fields.subject = "Fwd: " + message.subject;
  fields.body =
      fmt::format("\n\n---------- Forwarded message ----------\nFrom: {}\nSubject: {}\n\n{}",
                  format_address(message.from), message.subject, message.body_text);
  return fields;
}

}  // namespace mail::compose
