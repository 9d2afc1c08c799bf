/*
 * Checks the JSON form of mail operations. Each case must encode to the exact expected value,
 * decode back to an equal operation, and be tagged "mail.operation" by encode. Malformed inputs
 * must fail to decode, with an error that starts with a fixed prefix.
 */
#include <gtest/gtest.h>

#include "automation/mail_operation.h"

namespace mail::automation {
namespace {

using nlohmann::json;

TEST(MailOperationJson, EveryVariantRoundTrips) {
  // Operations without fields encode as a bare name string. The others encode as a single-key
  // object that maps the name to its fields.
  const std::vector<std::pair<MailOperation, json>> cases = {
      {op::ComposeNew{}, "ComposeNew"},
      {op::RefreshCurrentFolder{}, "RefreshCurrentFolder"},
      {op::RevealFolder{"junk"}, {{"RevealFolder", {{"folder", "junk"}}}}},
      {op::RevealAccount{"a@b"}, {{"RevealAccount", {{"id", "a@b"}}}}},
      {op::RevealMessage{"x"}, {{"RevealMessage", {{"id", "x"}}}}},
      {op::InspectMessage{"x"}, {{"InspectMessage", {{"id", "x"}}}}},
      {op::Reply{"x"}, {{"Reply", {{"id", "x"}}}}},
      {op::ReplyAll{"x"}, {{"ReplyAll", {{"id", "x"}}}}},
      {op::Forward{"x"}, {{"Forward", {{"id", "x"}}}}},
      {op::RevealDraft{}, "RevealDraft"},
      {op::SaveAttachment{"x", 3}, {{"SaveAttachment", {{"message_id", "x"}, {"index", 3}}}}},
      {op::PrepareCalendarInvitation{"t", "s", "b", "c"},
       {{"PrepareCalendarInvitation",
         {{"to", "t"}, {"subject", "s"}, {"body", "b"}, {"calendar_ics", "c"}}}}},
  };
  for (const auto& [operation, encoded] : cases) {
    EXPECT_EQ(to_json(operation), encoded);
    auto back = mail_operation_from_json(encoded);
    ASSERT_TRUE(back) << encoded << ": " << back.error();
    EXPECT_EQ(*back, operation) << encoded;
    EXPECT_EQ(encode(operation).operation_type, "mail.operation");
  }
}

TEST(MailOperationJson, MalformedValuesAreRefused) {
  // Covers non-objects, unknown names, objects with zero or two keys, fields of the wrong type, a
  // negative index, a missing field, and an object given for an operation that takes no fields.
  const std::vector<json> bad = {
      nullptr,
      42,
      "Reply",
      "Dance",
      json::object(),
      {{"Reply", {{"id", "x"}}}, {"Forward", {{"id", "y"}}}},
      {{"Reply", "x"}},
      {{"Reply", {{"id", 7}}}},
      {{"Reply", json::object()}},
      {{"SaveAttachment", {{"message_id", "x"}, {"index", -1}}}},
      {{"SaveAttachment", {{"message_id", "x"}, {"index", "1"}}}},
      {{"PrepareCalendarInvitation", {{"to", "t"}, {"subject", "s"}, {"body", "b"}}}},
      {{"ComposeNew", json::object()}},
  };
  for (const json& value : bad) {
    auto decoded = mail_operation_from_json(value);
    EXPECT_FALSE(decoded) << value;
    // Guards the error() call so it is made only on a failed decode.
    if (!decoded) {
      EXPECT_TRUE(decoded.error().starts_with("invalid mail operation: "));
    }
  }
}

}  // namespace
}  // namespace mail::automation
