#pragma once
// An invitation handed over by another application, checked and turned into the draft the user
// reviews and sends: the recipient and subject trimmed, the message as given, the calendar text
// attached as it came.
#include <expected>
#include <string>
#include <string_view>

#include "compose/draft.h"

namespace mail::compose {

// The first failing check's text, in order: recipient, subject, message, calendar.
std::expected<DraftData, std::string> invitation_draft(std::string_view to,
                                                       std::string_view subject,
                                                       std::string_view body,
                                                       std::string_view calendar_ics);

}  // namespace mail::compose
