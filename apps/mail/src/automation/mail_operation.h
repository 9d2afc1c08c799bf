/*
 * Each operation is a plain struct whose defaulted equality compares all its fields, so two
 * MailOperation values are equal when they hold the same alternative with equal fields. The order
 * of the variant's alternatives is significant: the encoder in mail_operation.cpp looks up each
 * variant's JSON name by its index. to_json and mail_operation_from_json convert in both
 * directions, and encode pairs the JSON with kMailOperationType as a vexa::actions::EncodedAction.
 */
#pragma once
// MailOperation: what automation asks the window to do (open, reveal, reply, refresh, save an
// attachment, prepare an invitation), and its JSON form for the "mail.operation" type: a variant
// without fields is its name as a string, the others {"Name": {fields}}.
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>

#include "vexa/actions/registry.h"

namespace mail::automation {

// The type string that encode attaches to every encoded operation.
inline constexpr std::string_view kMailOperationType = "mail.operation";

namespace op {
struct ComposeNew {
  friend bool operator==(const ComposeNew&, const ComposeNew&) = default;
};
struct RefreshCurrentFolder {
  friend bool operator==(const RefreshCurrentFolder&, const RefreshCurrentFolder&) = default;
};
struct RevealFolder {
  std::string folder;  // folder key
  friend bool operator==(const RevealFolder&, const RevealFolder&) = default;
};
struct RevealAccount {
  std::string id;
  friend bool operator==(const RevealAccount&, const RevealAccount&) = default;
};
struct RevealMessage {
  std::string id;
  friend bool operator==(const RevealMessage&, const RevealMessage&) = default;
};
struct InspectMessage {
  std::string id;
  friend bool operator==(const InspectMessage&, const InspectMessage&) = default;
};
struct Reply {
  std::string id;
  friend bool operator==(const Reply&, const Reply&) = default;
};
struct ReplyAll {
  std::string id;
  friend bool operator==(const ReplyAll&, const ReplyAll&) = default;
};
struct Forward {
  std::string id;
  friend bool operator==(const Forward&, const Forward&) = default;
};
struct RevealDraft {
  friend bool operator==(const RevealDraft&, const RevealDraft&) = default;
};
struct SaveAttachment {
  std::string message_id;
  // Decoding from JSON accepts only non-negative integers here.
  std::uint64_t index = 0;
  friend bool operator==(const SaveAttachment&, const SaveAttachment&) = default;
};
struct PrepareCalendarInvitation {
  std::string to;
  std::string subject;
  std::string body;
  std::string calendar_ics;
  friend bool operator==(const PrepareCalendarInvitation&,
                         const PrepareCalendarInvitation&) = default;
};
}  // namespace op

using MailOperation =
    std::variant<op::ComposeNew, op::RefreshCurrentFolder, op::RevealFolder, op::RevealAccount,
                 op::RevealMessage, op::InspectMessage, op::Reply, op::ReplyAll, op::Forward,
                 op::RevealDraft, op::SaveAttachment, op::PrepareCalendarInvitation>;

// Field-less variants become their name string; every other variant becomes {"Name": {fields}}.
nlohmann::json to_json(const MailOperation& operation);
// On failure, returns the reason as text instead of throwing.
std::expected<MailOperation, std::string> mail_operation_from_json(const nlohmann::json& value);
vexa::actions::EncodedAction encode(const MailOperation& operation);

}  // namespace mail::automation
