/*
 * Describes the actions that resources offer and checks arguments against them. Resources form a
 * tree that find searches by address. Each resource lists ActionSpecs with typed parameters, and
 * to_json renders the whole tree, with parameters and availability, as JSON. validate_args checks
 * an argument object against a spec's parameters. It counts string lengths in UTF-8 characters and
 * applies minLength, maxLength, minItems, maxItems and items from each parameter's schema.
 * ActionArgs gives lenient reads that come back empty when a member is missing or has the wrong
 * type.
 */
#include "vexa/actions/resource.h"

#include <fmt/format.h>

#include "vexa/utf8.h"

namespace vexa::actions {
namespace {

// Counts code points by skipping UTF-8 continuation bytes (10xxxxxx). For example, "é" is 0xC3
// 0xA9, only 0xC3 counts, so the result is 1.
std::size_t characters(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text) {
    if ((static_cast<unsigned char>(c) & 0xc0) != 0x80) ++n;
  }
  return n;
}

// Only a non-negative integer is a bound. A missing key, 2.5 or -1 all give nullopt, which means
// no limit.
std::optional<std::size_t> bound(const nlohmann::json& schema, const char* key) {
  if (!schema.is_object() || !schema.contains(key) || !schema[key].is_number_integer() ||
      schema[key].get<std::int64_t>() < 0) {
    return std::nullopt;
  }
  return schema[key].get<std::size_t>();
}

std::expected<void, std::string> check_text(const std::string& name, const nlohmann::json& value,
                                            const nlohmann::json& schema) {
  if (!value.is_string()) return std::unexpected(fmt::format("{} must be a string", name));
  const std::string& text = value.get_ref<const std::string&>();
  // Validity is checked first, because characters gives meaningful counts only for valid UTF-8.
  if (!utf8::is_valid(text)) return std::unexpected(fmt::format("{} is not valid UTF-8", name));
  const std::size_t length = characters(text);
  if (auto min = bound(schema, "minLength"); min && length < *min) {
    return std::unexpected(fmt::format("{} is shorter than {} characters", name, *min));
  }
  if (auto max = bound(schema, "maxLength"); max && length > *max) {
    return std::unexpected(fmt::format("{} is longer than {} characters", name, *max));
  }
  return {};
}

}  // namespace

std::string_view risk_name(Risk risk) {
  switch (risk) {
    case Risk::View:
      return "view";
    case Risk::Effect:
      return "effect";
    case Risk::Mutation:
      return "mutation";
  }
  // Reached only for values outside the enum, which read as "mutation".
  return "mutation";
}

// An explicit admission wins. Otherwise risk maps View to View, Effect to Effect and Mutation to
// Mutable, and out-of-range values become Mutable.
Admission ActionSpec::admitted() const {
  if (admission) return *admission;
  switch (risk) {
    case Risk::View:
      return Admission::View;
    case Risk::Effect:
      return Admission::Effect;
    case Risk::Mutation:
      return Admission::Mutable;
  }
  return Admission::Mutable;
}

std::string ActionArgs::text(std::string_view name) const {
  const auto it = object_.find(std::string(name));
  // A missing member and a non-string member both give "", the same as an empty string.
  if (it == object_.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

std::vector<std::string> ActionArgs::array(std::string_view name) const {
  std::vector<std::string> out;
  const auto it = object_.find(std::string(name));
  if (it == object_.end() || !it->is_array()) return out;
  for (const auto& item : *it) {
    // Items that are not strings are skipped, so ["a", 1, "b"] yields {"a", "b"}.
    if (item.is_string()) out.push_back(item.get<std::string>());
  }
  return out;
}

const ActionSpec* Resource::action(std::string_view id) const {
  // Linear search: with duplicate ids, the first one wins.
  for (const ActionSpec& a : actions) {
    if (a.id == id) return &a;
  }
  return nullptr;
}

// Depth-first and pre-order: this node is checked before its children, and the first match is
// returned.
const Resource* Resource::find(std::string_view wanted) const {
  if (address == wanted) return this;
  for (const Resource& child : children) {
    if (const Resource* found = child.find(wanted)) return found;
  }
  return nullptr;
}

nlohmann::json to_json(const Resource& resource) {
  nlohmann::json out = {
      {"address", resource.address}, {"kind", resource.kind}, {"label", resource.label}};
  // Optional fields are left out when empty, but "actions" and "children" are always present, even
  // as empty arrays.
  if (!resource.status.empty()) {
    nlohmann::json status = nlohmann::json::array();
    for (const StatusEntry& s : resource.status) {
      status.push_back({{"id", s.id}, {"key", s.key}, {"text", s.text}});
    }
    out["status"] = std::move(status);
  }
  nlohmann::json actions = nlohmann::json::array();
  for (const ActionSpec& a : resource.actions) {
    nlohmann::json action = {{"id", a.id},
                             {"title", a.title},
                             {"operation_type", a.operation_type},
                             {"risk", risk_name(a.risk)},
                             {"destructive", a.is_destructive},
                             {"available", a.availability.available}};
    if (!a.description.empty()) action["description"] = a.description;
    if (!a.contract.empty()) action["contract"] = a.contract;
    // "reason" and "message" appear only for unavailable actions.
    if (!a.availability.available) {
      action["reason"] = a.availability.reason_code;
      action["message"] = a.availability.message;
    }
    if (!a.params.empty()) {
      nlohmann::json params = nlohmann::json::array();
      for (const ActionParam& p : a.params) {
        // Any kind other than Array renders as "text".
        nlohmann::json param = {{"name", p.name},
                                {"kind", p.kind == ActionParam::Kind::Array ? "array" : "text"},
                                {"required", p.required}};
        if (!p.label.empty()) param["label"] = p.label;
        if (!p.description.empty()) param["description"] = p.description;
        if (!p.hint.empty()) param["hint"] = p.hint;
        if (!p.schema.is_null()) param["schema"] = p.schema;
        params.push_back(std::move(param));
      }
      action["params"] = std::move(params);
    }
    actions.push_back(std::move(action));
  }
  out["actions"] = std::move(actions);
  nlohmann::json children = nlohmann::json::array();
  for (const Resource& child : resource.children) children.push_back(to_json(child));
  out["children"] = std::move(children);
  return out;
}

// Only declared parameters are checked, so extra members pass. A null value counts as absent.
std::expected<void, std::string> validate_args(const ActionSpec& action, const ActionArgs& args) {
  const nlohmann::json& object = args.json();
  if (!object.is_object()) return std::unexpected("arguments must be a JSON object");
  for (const ActionParam& p : action.params) {
    const auto it = object.find(p.name);
    if (it == object.end() || it->is_null()) {
      if (p.required) return std::unexpected(fmt::format("{} is required", p.name));
      continue;
    }
    if (p.kind == ActionParam::Kind::Text) {
      if (auto ok = check_text(p.name, *it, p.schema); !ok) return ok;
      continue;
    }
    // An array parameter has its item count checked first, then each item is checked as text
    // against the schema's "items". Errors name the item, as in "tags[1] must be a string".
    if (!it->is_array()) return std::unexpected(fmt::format("{} must be an array", p.name));
    const std::size_t n = it->size();
    if (auto min = bound(p.schema, "minItems"); min && n < *min) {
      return std::unexpected(fmt::format("{} needs at least {} items", p.name, *min));
    }
    if (auto max = bound(p.schema, "maxItems"); max && n > *max) {
      return std::unexpected(fmt::format("{} takes at most {} items", p.name, *max));
    }
    // Without "items" this is null, so bound finds no limits and each item only has to be a valid
    // UTF-8 string.
    const nlohmann::json items =
        p.schema.is_object() && p.schema.contains("items") ? p.schema["items"] : nlohmann::json();
    for (std::size_t i = 0; i < n; ++i) {
      if (auto ok = check_text(fmt::format("{}[{}]", p.name, i), (*it)[i], items); !ok) return ok;
    }
  }
  return {};
}

}  // namespace vexa::actions
