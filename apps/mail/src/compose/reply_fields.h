#pragma once
// What a reply, a reply to all and a forward start with: recipients, subject and the quoted or
// forwarded body, taken from the received message.
#include <optional>
#include <string>
#include <string_view>

#include "mailbox/types.h"

namespace mail::compose {

struct ComposeFields {
  std::string to;
  std::string cc;
  std::string subject;
  std::string body;
  friend bool operator==(const ComposeFields&, const ComposeFields&) = default;
};

// "Name <address>" when the name is not empty, else the bare address.
std::string format_address(const MailAddress& address);
// "Mar 4, 2026, 09:05" for a time in minutes since the Unix epoch, in UTC.
std::string quote_date(std::int64_t minutes);

ComposeFields reply_fields(const MailMessage& message);
// `own_address` is the replying account's address, left out of Cc.
ComposeFields reply_all_fields(const MailMessage& message, std::string_view own_address);
ComposeFields forward_fields(const MailMessage& message);

}  // namespace mail::compose
