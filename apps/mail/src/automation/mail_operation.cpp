/*
 * Converts mail operations to and from their JSON form, and wraps one as an encoded action tagged
 * with kMailOperationType. to_json takes the variant's name from kNames by the variant's index and
 * its fields by visiting it. mail_operation_from_json accepts two forms: a bare name string for
 * the three variants without fields, or an object with exactly one member, whose key must be in
 * kNames and whose value decode_fields then checks for that variant. Failures never throw; each
 * comes back as an error string prefixed "invalid mail operation: ".
 */
#include "automation/mail_operation.h"

#include <fmt/core.h>

#include <array>

#include "mailbox/overloaded.h"

namespace mail::automation {
namespace {

using Json = nlohmann::json;

// The order must match MailOperation's alternatives, because to_json indexes this array by
// operation.index(); for example, index 10 is SaveAttachment in both.
constexpr std::array<std::string_view, 12> kNames = {
    "ComposeNew",    "RefreshCurrentFolder", "RevealFolder",   "RevealAccount",
    "RevealMessage", "InspectMessage",       "Reply",          "ReplyAll",
    "Forward",       "RevealDraft",          "SaveAttachment", "PrepareCalendarInvitation"};

std::unexpected<std::string> invalid(std::string_view detail) {
  return std::unexpected(fmt::format("invalid mail operation: {}", detail));
}

// Reads one required string field. The error names the variant and the key, for example `Reply is
// missing "id"`.
std::expected<std::string, std::string> text(const Json& fields, std::string_view variant,
                                             const char* key) {
  const auto it = fields.find(key);
  if (it == fields.end()) return invalid(fmt::format("{} is missing \"{}\"", variant, key));
  if (!it->is_string()) return invalid(fmt::format("{} \"{}\" must be a string", variant, key));
  return it->get<std::string>();
}

// Shared decoder for the six variants whose only field is "id". Other members of the object are
// not looked at.
template <typename T>
std::expected<MailOperation, std::string> with_id(const Json& f, std::string_view name) {
  auto id = text(f, name, "id");
  if (!id) return std::unexpected(id.error());
  return MailOperation(T{std::move(*id)});
}

// `name` is already known to be in kNames. Names not handled below end in the "takes no fields"
// refusal.
std::expected<MailOperation, std::string> decode_fields(std::string_view name, const Json& f) {
  if (!f.is_object()) return invalid(fmt::format("{} must hold an object of fields", name));
  if (name == "RevealFolder") {
    auto folder = text(f, name, "folder");
    if (!folder) return std::unexpected(folder.error());
    return MailOperation(op::RevealFolder{std::move(*folder)});
  }
  if (name == "RevealAccount") return with_id<op::RevealAccount>(f, name);
  if (name == "RevealMessage") return with_id<op::RevealMessage>(f, name);
  if (name == "InspectMessage") return with_id<op::InspectMessage>(f, name);
  if (name == "Reply") return with_id<op::Reply>(f, name);
  if (name == "ReplyAll") return with_id<op::ReplyAll>(f, name);
  if (name == "Forward") return with_id<op::Forward>(f, name);
  if (name == "SaveAttachment") {
    auto message_id = text(f, name, "message_id");
    if (!message_id) return std::unexpected(message_id.error());
    // Accepts an unsigned or a non-negative signed integer, so both 3 and Json(3) pass, while -1,
    // 1.5 and "3" are refused.
    const auto index = f.find("index");
    if (index == f.end() || !index->is_number_integer() ||
        (!index->is_number_unsigned() && index->get<std::int64_t>() < 0)) {
      return invalid("SaveAttachment \"index\" must be an unsigned integer");
    }
    return MailOperation(op::SaveAttachment{std::move(*message_id), index->get<std::uint64_t>()});
  }
  if (name == "PrepareCalendarInvitation") {
    op::PrepareCalendarInvitation p;
    // The four required strings are read in this order, and the first one missing or not a string
    // is the error reported.
    for (auto [key, into] :
         {std::pair{"to", &p.to}, std::pair{"subject", &p.subject}, std::pair{"body", &p.body},
          std::pair{"calendar_ics", &p.calendar_ics}}) {
      auto value = text(f, name, key);
      if (!value) return std::unexpected(value.error());
      *into = std::move(*value);
    }
    return MailOperation(std::move(p));
  }
  // Reached by ComposeNew, RefreshCurrentFolder and RevealDraft written as an object, so
  // {"ComposeNew": {}} is refused; these variants are accepted only as bare strings.
  return invalid(fmt::format("{} takes no fields", name));
}

}  // namespace

Json to_json(const MailOperation& operation) {
  const std::string name(kNames[operation.index()]);
  // The exact-type overloads win over the generic lambda, which covers only the id-carrying
  // variants: RevealAccount, RevealMessage, InspectMessage, Reply, ReplyAll and Forward.
  return std::visit(
      Overloaded{[&](const op::ComposeNew&) { return Json(name); },
                 [&](const op::RefreshCurrentFolder&) { return Json(name); },
                 [&](const op::RevealDraft&) { return Json(name); },
                 [&](const op::RevealFolder& o) {
                   return Json{{name, {{"folder", o.folder}}}};
                 },
                 [&](const op::SaveAttachment& o) {
                   return Json{{name, {{"message_id", o.message_id}, {"index", o.index}}}};
                 },
                 [&](const op::PrepareCalendarInvitation& o) {
                   return Json{{name,
                                {{"to", o.to},
                                 {"subject", o.subject},
                                 {"body", o.body},
                                 {"calendar_ics", o.calendar_ics}}}};
                 },
                 [&](const auto& o) {
                   return Json{{name, {{"id", o.id}}}};
                 }},
      operation);
}

std::expected<MailOperation, std::string> mail_operation_from_json(const Json& value) {
  // Only the three field-less names are valid as a string; "Reply" as a string is refused as
  // incomplete.
  if (value.is_string()) {
    const std::string& name = value.get_ref<const std::string&>();
    if (name == "ComposeNew") return op::ComposeNew{};
    if (name == "RefreshCurrentFolder") return op::RefreshCurrentFolder{};
    if (name == "RevealDraft") return op::RevealDraft{};
    return invalid(fmt::format("unknown or incomplete variant \"{}\"", name));
  }
  // Rejects {} and objects such as {"Reply": …, "Forward": …}, since the single member's key
  // selects the variant.
  if (!value.is_object() || value.size() != 1) {
    return invalid("expected a variant name or an object with one member");
  }
  const auto member = value.begin();
  const std::string& name = member.key();
  for (const std::string_view known : kNames) {
    if (name == known) return decode_fields(name, member.value());
  }
  return invalid(fmt::format("unknown variant \"{}\"", name));
}

// The JSON is in the same form mail_operation_from_json reads back.
vexa::actions::EncodedAction encode(const MailOperation& operation) {
  return {std::string(kMailOperationType), to_json(operation)};
}

}  // namespace mail::automation
