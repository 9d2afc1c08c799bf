/*
 * Tests the JSON form of a saved draft. to_json writes the DraftData members, and draft_from_json
 * reads them back, reporting any wrongly shaped value as an error. attachments_to_json_text and
 * attachments_from_json_text do the same for the attachment list stored as text. A round trip must
 * reproduce the draft exactly, including an attachment size at the uint64 maximum.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "compose/draft.h"

namespace mail {
namespace {

using nlohmann::json;

// Every member is filled so that round trips cover all of them. bcc is deliberately empty text.
// The size is the largest uint64, to show that large JSON numbers come back without loss.
DraftData full_draft() {
  DraftData d;
  d.to = "ana@example.com";
  d.cc = "ben@example.com";
  d.bcc = "";
  d.subject = "Plan";
  d.body = "Hello\nthere";
  d.html_body = "<p>Hello</p>";
  d.calendar_ics = "BEGIN:VCALENDAR\r\n";
  d.attachments = {{"mail-attachment:blake3:" + std::string(64, 'b'), "a.pdf", "application/pdf",
                    std::numeric_limits<std::uint64_t>::max()}};
  d.in_reply_to = "<b@x>";
  d.references = "<a@x> <b@x>";
  return d;
}

TEST(DraftJson, WritesEveryMemberWithNullForAbsentOptionals) {
  DraftData d;
  d.subject = "s";
  // Unset html_body and calendar_ics are written as null, while unset in_reply_to and references
  // are left out, since the expected object has no such keys.
  EXPECT_EQ(to_json(d), json::parse(R"({"to":"","cc":"","bcc":"","subject":"s","body":"",)"
                                    R"("html_body":null,"calendar_ics":null,"attachments":[]})"));
  // The stored text keeps the record's member order.
  EXPECT_EQ(attachments_to_json_text({{"id", "f", "m", 7}}),
            R"([{"content_id":"id","filename":"f","mime":"m","size":7}])");
}

TEST(DraftJson, RoundTripsThroughText) {
  for (DraftData d : {DraftData{}, full_draft()}) {
    // Goes through dump and parse, so the draft survives as text and not only as an in-memory JSON
    // value.
    const auto back = draft_from_json(json::parse(to_json(d).dump()));
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(*back, d);
  }
}

TEST(DraftJson, MissingOrNullOptionalsReadAsAbsent) {
  json v = to_json(full_draft());
  // Once set, the threading fields appear in the output.
  EXPECT_EQ(v["in_reply_to"], "<b@x>");
  EXPECT_EQ(v["references"], "<a@x> <b@x>");
  // Both ways of being absent, a removed key or a null value, are tried across the four optionals.
  v.erase("html_body");
  v["calendar_ics"] = nullptr;
  v.erase("in_reply_to");
  v["references"] = nullptr;
  const auto d = draft_from_json(v);
  ASSERT_TRUE(d.has_value()) << d.error();
  EXPECT_FALSE(d->html_body.has_value());
  EXPECT_FALSE(d->calendar_ics.has_value());
  EXPECT_FALSE(d->in_reply_to.has_value());
  EXPECT_FALSE(d->references.has_value());
}

TEST(DraftJson, ADraftWrittenBeforeRepliesThreadedReadsAndWritesAsBefore) {
  // A stored draft without threading keys reads with those fields unset and writes back identical,
  // because unset threading fields add no keys.
  const json old = json::parse(
      R"({"to":"a@x","cc":"","bcc":"","subject":"s","body":"b","html_body":null,)"
      R"("calendar_ics":null,"attachments":[{"content_id":"id","filename":"f","mime":"m",)"
      R"("size":7}]})");
  const auto d = draft_from_json(old);
  ASSERT_TRUE(d.has_value()) << d.error();
  EXPECT_EQ(
      *d,
      (DraftData{.to = "a@x", .subject = "s", .body = "b", .attachments = {{"id", "f", "m", 7}}}));
  EXPECT_EQ(to_json(*d), old);
}

TEST(DraftJson, RejectsWrongShapes) {
  struct Case {
    std::string what;
    std::function<void(json&)> change;
  };
  // Each case breaks one thing in an otherwise valid full draft, so a rejection is due to that
  // change alone. Sizes must be non-negative integers, not fractions or numeric text.
  const std::vector<Case> cases = {
      {"not an object", [](json& v) { v = json::array(); }},
      {"missing to", [](json& v) { v.erase("to"); }},
      {"subject a number", [](json& v) { v["subject"] = 3; }},
      {"html_body a boolean", [](json& v) { v["html_body"] = true; }},
      {"in_reply_to a list", [](json& v) { v["in_reply_to"] = json::array({"<b@x>"}); }},
      {"references a number", [](json& v) { v["references"] = 1; }},
      {"missing attachments", [](json& v) { v.erase("attachments"); }},
      {"attachments an object", [](json& v) { v["attachments"] = json::object(); }},
      {"attachment not an object", [](json& v) { v["attachments"][0] = "a"; }},
      {"attachment without mime", [](json& v) { v["attachments"][0].erase("mime"); }},
      {"negative size", [](json& v) { v["attachments"][0]["size"] = -1; }},
      {"fractional size", [](json& v) { v["attachments"][0]["size"] = 1.5; }},
      {"size as text", [](json& v) { v["attachments"][0]["size"] = "3"; }},
  };
  for (const auto& c : cases) {
    json v = to_json(full_draft());
    c.change(v);
    EXPECT_FALSE(draft_from_json(v).has_value()) << c.what;
  }
}

TEST(AttachmentListText, RoundTripsAndRejectsAnythingButAnArrayOfRecords) {
  const auto list = full_draft().attachments;
  EXPECT_EQ(attachments_from_json_text(attachments_to_json_text(list)), list);
  EXPECT_EQ(attachments_from_json_text("[]"), std::vector<DraftAttachment>{});
  // Rejected inputs: empty text, unparseable text, an object, an array of non-records, and a
  // record that lacks its other fields.
  for (std::string_view bad : {"", "[", "{}", "[1]", R"([{"content_id":"x"}])"}) {
    EXPECT_FALSE(attachments_from_json_text(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace mail
