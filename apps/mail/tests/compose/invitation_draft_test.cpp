/*
 * Tests invitation_draft, which builds a DraftData for a calendar invitation from recipient,
 * subject, body and calendar text. It checks them in that order and returns the first error.
 * Recipient and subject are trimmed, the body is kept exactly as given, the calendar text must
 * pass the invitation rule, and cc, bcc and the HTML body stay empty.
 */
#include "compose/invitation_draft.h"

#include <gtest/gtest.h>

namespace mail::compose {
namespace {

// A minimal invitation that passes the bounded METHOD:REQUEST rule.
constexpr std::string_view kIcs =
    "BEGIN:VCALENDAR\r\nMETHOD:REQUEST\r\nBEGIN:VEVENT\r\nUID:a@b\r\nEND:VEVENT\r\nEND:"
    "VCALENDAR\r\n";

TEST(InvitationDraft, ChecksInOrderAndTrims) {
  struct Case {
    std::string to, subject, body, ics, error;
  };
  const std::string ok(kIcs);
  // Recipients fail without '@', with a control byte, with the C1 control U+0085 in UTF-8, or at
  // 8194 bytes. Subjects fail when blank, at 999 bytes, or with a tab. Bodies fail with a NUL or
  // at 262145 bytes. The calendar case fails because of its bare LF endings.
  const std::vector<Case> cases = {
      {"ann.example.com", "Review", "", ok, "invitation recipient is invalid"},
      {"ann@example.com\x01", "Review", "", ok, "invitation recipient is invalid"},
      {"ann@example.com\xc2\x85", "Review", "", ok, "invitation recipient is invalid"},
      {std::string(8190, 'a') + "@x.y", "Review", "", ok, "invitation recipient is invalid"},
      {"ann@example.com", "   ", "", ok, "invitation subject is invalid"},
      {"ann@example.com", std::string(999, 's'), "", ok, "invitation subject is invalid"},
      {"ann@example.com", "Re\tview", "", ok, "invitation subject is invalid"},
      {"ann@example.com", "Review", std::string("a\0b", 3), ok,
       "invitation message is too large or invalid"},
      {"ann@example.com", "Review", std::string(262145, 'b'), ok,
       "invitation message is too large or invalid"},
      {"ann@example.com", "Review", "", "BEGIN:VCALENDAR\nEND:VCALENDAR\n",
       "calendar invitation is not a bounded METHOD:REQUEST VCALENDAR"},
      // The recipient is checked first, whatever else is wrong.
      {"nobody", "", "", "", "invitation recipient is invalid"},
  };
  for (const Case& c : cases) {
    auto draft = invitation_draft(c.to, c.subject, c.body, c.ics);
    // Only the first 20 characters are printed, since some cases are thousands of bytes long.
    ASSERT_FALSE(draft) << c.to.substr(0, 20) << " / " << c.subject.substr(0, 20);
    EXPECT_EQ(draft.error(), c.error);
  }
  auto draft = invitation_draft("  ann@example.com\n", " Review ", " Join us \n", kIcs);
  ASSERT_TRUE(draft) << draft.error();
  EXPECT_EQ(draft->to, "ann@example.com");
  EXPECT_EQ(draft->subject, "Review");
  EXPECT_EQ(draft->body, " Join us \n");
  EXPECT_EQ(draft->calendar_ics, std::string(kIcs));
  EXPECT_TRUE(draft->cc.empty() && draft->bcc.empty() && !draft->html_body);
  // 998 bytes passes while 999 is refused, so 998 is the largest subject allowed.
  EXPECT_TRUE(invitation_draft("ann@example.com", std::string(998, 's'), "", kIcs));
}

}  // namespace
}  // namespace mail::compose
