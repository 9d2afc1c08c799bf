/*
 * Tests message_from_draft, which turns a draft into the MailMessage record shown in Drafts or
 * Sent. It parses the recipient text into addresses, copies sender, folder, id and time, marks the
 * message seen, and derives references and a thread key from the draft's threading fields.
 */
#include "compose/draft_message.h"

#include <gtest/gtest.h>

namespace mail::compose {
namespace {

TEST(DraftMessage, OneRecordForDraftsAndSent) {
  DraftData draft;
  // Recipients split on ';' as well as ','; a display name before angle brackets becomes the
  // address's name.
  draft.to = "Ben Ortiz <ben@example.org>; carla@example.net";
  draft.cc = "dev@example.com";
  draft.body = "Hello";
  draft.html_body = "<p>Hello</p>";
  const MailAddress sender{"ada@example.com", "Ada"};
  const MessageId id = new_uuid_v4();
  // Subjects of only whitespace, including tab, CR and LF, become "(no subject)"; a real subject
  // keeps its surrounding spaces, as " Plans " shows.
  for (const char* subject : {"", "   ", "\t\r\n"}) {
    draft.subject = subject;
    EXPECT_EQ(message_from_draft(draft, sender, FolderRole::Sent, id, 7).subject, "(no subject)")
        << "a blank subject is no subject, wherever the draft is shown";
  }
  draft.subject = " Plans ";
  const MailMessage m = message_from_draft(draft, sender, FolderRole::Drafts, id, 7);
  EXPECT_EQ(m.subject, " Plans ");
  EXPECT_EQ(m.from, sender);
  EXPECT_EQ(m.to, (std::vector<MailAddress>{{"ben@example.org", "Ben Ortiz"},
                                            {"carla@example.net", std::nullopt}}));
  EXPECT_EQ(m.cc, (std::vector<MailAddress>{{"dev@example.com", std::nullopt}}));
  EXPECT_EQ(m.html, draft.html_body);
  EXPECT_EQ(m.folder, FolderRole::Drafts);
  EXPECT_EQ(m.id, id);
  EXPECT_EQ(m.time, 7);
  EXPECT_TRUE(m.seen);
  EXPECT_TRUE(m.references.empty());
  EXPECT_FALSE(m.thread_key);
}

TEST(DraftMessage, AReplyJoinsTheConversationItAnswers) {
  const MailAddress sender{"ada@example.com", "Ada"};
  // The draft holds bracketed ids, while the message stores them bare; the thread key is the first
  // reference, "r@x".
  DraftData reply{.to = "ben@example.org", .in_reply_to = "<m@x>", .references = "<r@x> <m@x>"};
  MailMessage m = message_from_draft(reply, sender, FolderRole::Sent, new_uuid_v4(), 7);
  EXPECT_EQ(m.references, (std::vector<std::string>{"r@x", "m@x"}));
  EXPECT_EQ(m.thread_key, "r@x");

  // Without references, the thread key falls back to the in_reply_to id "m@x", and the message's
  // references stay empty.
  reply.references.reset();
  m = message_from_draft(reply, sender, FolderRole::Sent, new_uuid_v4(), 7);
  EXPECT_TRUE(m.references.empty());
  EXPECT_EQ(m.thread_key, "m@x");
}

}  // namespace
}  // namespace mail::compose
