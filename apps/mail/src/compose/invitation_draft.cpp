/*
 * Checks an invitation handed over as four texts and builds a DraftData from it. Recipient and
 * subject are trimmed, then checked for size and control characters, and the recipient also for an
 * '@'. The body is checked for size and NUL bytes, and the calendar text by invitation_accepted.
 * The first failing check returns its message, and only To, Subject, Body and the calendar text
 * are filled.
 */
#include "compose/invitation_draft.h"

#include "compose/invitation_check.h"
#include "mailbox/ascii_text.h"

namespace mail::compose {
namespace {

// These limits count UTF-8 bytes; recipient and subject are measured after trimming, while the
// body is measured as given.
constexpr std::size_t kMaxRecipientBytes = 8192;
constexpr std::size_t kMaxSubjectBytes = 998;
constexpr std::size_t kMaxBodyBytes = 262144;

// Code points below 32 and 127 to 159 (C1 controls arrive as two UTF-8 bytes, C2 80 to C2 9F).
bool has_control(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) return true;
    // A 0xC2 as the last byte is not flagged, since no second byte follows. For example,
    // "a\xC2\x85" is flagged at i = 1, while "a\xC2" is not.
    if (c == 0xc2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9f) return true;
    }
  }
  return false;
}

}  // namespace

std::expected<DraftData, std::string> invitation_draft(std::string_view to,
                                                       std::string_view subject,
                                                       std::string_view body,
                                                       std::string_view calendar_ics) {
  to = trim_ascii(to);
  subject = trim_ascii(subject);
  if (to.size() > kMaxRecipientBytes || to.find('@') == std::string_view::npos || has_control(to)) {
    return std::unexpected("invitation recipient is invalid");
  }
  if (subject.empty() || subject.size() > kMaxSubjectBytes || has_control(subject)) {
    return std::unexpected("invitation subject is invalid");
  }
  if (body.size() > kMaxBodyBytes || body.find('\0') != std::string_view::npos) {
    return std::unexpected("invitation message is too large or invalid");
  }
  if (!invitation_accepted(calendar_ics)) {
    return std::unexpected("calendar invitation is not a bounded METHOD:REQUEST VCALENDAR");
  }
  DraftData draft;
  draft.to = std::string(to);
  draft.subject = std::string(subject);
  draft.body = std::string(body);
  draft.calendar_ics = std::string(calendar_ics);
  return draft;
}

}  // namespace mail::compose
