/*
 * Tests the reply, reply-all and forward field builders and quote_date. A reply addresses the
 * sender and adds "Re: " unless the subject already starts with "re:" in any case. It quotes the
 * first non-blank body line, with spaces collapsed, under an attribution line that gives the date
 * and the sender's name. Forward always adds "Fwd: " and carries the whole body under a header
 * block.
 */
#include "compose/reply_fields.h"

#include <gtest/gtest.h>

namespace mail::compose {
namespace {

MailMessage received(std::string subject, std::string body) {
  MailMessage m;
  m.from = {"leo@example.org", "Leo Brandt"};
  m.subject = std::move(subject);
  m.body_text = std::move(body);
  // Time counts minutes since the epoch, as quote_date(-1) reading Dec 31, 1969, 23:59 shows.
  m.time = 29'592'485;  // 2026-04-07 08:05 UTC
  return m;
}

TEST(ReplyFields, SubjectPrefixAndQuotedFirstLine) {
  struct Case {
    const char* subject;
    const char* body;
    const char* want_subject;
    const char* want_quote;
  };
  const Case cases[] = {
      {"Lunch", "Hi there", "Re: Lunch", "Hi there"},
      {"RE: Lunch", "x", "RE: Lunch", "x"},
      {"re:Lunch", "x", "re:Lunch", "x"},
      // A leading space defeats the test, so the reply gets its own prefix.
      {" Re: Lunch", "x", "Re:  Re: Lunch", "x"},
      {"Notes", "\n  \n\t  first \t  line  here \nsecond", "Re: Notes", "first line here"},
      {"Empty", "", "Re: Empty", ""},
      {"Unicode", "  Grüße\u3000aus  Köln 👋", "Re: Unicode", "Grüße aus Köln 👋"},
  };
  for (const Case& c : cases) {
    const ComposeFields f = reply_fields(received(c.subject, c.body));
    EXPECT_EQ(f.to, "Leo Brandt <leo@example.org>");
    EXPECT_EQ(f.subject, c.want_subject) << c.subject;
    EXPECT_EQ(f.body,
              std::string("\n\nOn Apr 7, 2026, 08:05, Leo Brandt wrote:\n> ") + c.want_quote)
        << c.subject;
    EXPECT_TRUE(f.cc.empty());
  }
  MailMessage nameless = received("x", "y");
  // With an empty name, the address stands in for it both in To and in the attribution.
  nameless.from.name = "";
  const ComposeFields f = reply_fields(nameless);
  EXPECT_EQ(f.to, "leo@example.org");
  EXPECT_NE(f.body.find("leo@example.org wrote:"), std::string::npos);
}

TEST(ReplyFields, ReplyAllLeavesOutOwnSenderAndRepeats) {
  MailMessage m = received("Plan", "body");
  m.to = {{"maya@example.com", "Maya"}, {"PRIYA@example.com", std::nullopt}, {"", "Nobody"}};
  m.cc = {{"MAYA@EXAMPLE.COM", std::nullopt},
          {"Leo@Example.org", std::nullopt},
          {"priya@example.com", std::nullopt},
          {"sam@example.net", "Sam"}};
  // The own address matches without regard to case. To becomes the original sender. Cc gathers the
  // original To and Cc recipients, minus the own address, the sender, case-insensitive repeats and
  // entries with an empty address, keeping the first spelling seen, as "PRIYA" shows.
  const ComposeFields f = reply_all_fields(m, "Maya@Example.com");
  EXPECT_EQ(f.to, "Leo Brandt <leo@example.org>");
  EXPECT_EQ(f.cc, "PRIYA@example.com, Sam <sam@example.net>");
}

TEST(ReplyFields, ForwardAlwaysPrefixesAndCarriesTheWholeBody) {
  const ComposeFields f = forward_fields(received("Fwd: Report", "line 1\n\nline 3"));
  EXPECT_TRUE(f.to.empty());
  EXPECT_EQ(f.subject, "Fwd: Fwd: Report");
  EXPECT_EQ(f.body,
            "\n\n---------- Forwarded message ----------\nFrom: Leo Brandt <leo@example.org>\n"
            "Subject: Fwd: Report\n\nline 1\n\nline 3");
}

TEST(ReplyFields, QuoteDateBeforeTheEpochAndAtMidnight) {
  EXPECT_EQ(quote_date(0), "Jan 1, 1970, 00:00");
  EXPECT_EQ(quote_date(-1), "Dec 31, 1969, 23:59");
  // 2028 is a leap year, so this is midnight right after Feb 29.
  EXPECT_EQ(quote_date(30'591'360), "Mar 1, 2028, 00:00");
}

}  // namespace
}  // namespace mail::compose
