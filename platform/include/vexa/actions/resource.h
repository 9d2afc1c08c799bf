#pragma once
// What an application publishes to the action host: a tree of resources, each with the actions
// that can be taken on it. An action turns the caller's arguments into an encoded action of one
// operation type; the host checks availability and the arguments' schema before it encodes.
#include <cstdint>
#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexa/actions/registry.h"

namespace vexa::actions {

// Codes of refusals the host itself gives.
inline constexpr std::string_view kInvalidArguments = "vexa.invalid_arguments";
inline constexpr std::string_view kUnavailable = "vexa.unavailable";
inline constexpr std::string_view kNotFound = "vexa.not_found";

// How far an operation reaches: a view changes only what the window shows, an effect reaches
// outside it (network, files, other programs' data), a mutation changes stored data.
enum class Risk : std::uint8_t { View = 0, Effect = 1, Mutation = 2 };
std::string_view risk_name(Risk risk);

// The entry point of the application an operation is handed to.
enum class Admission : std::uint8_t { View = 0, Effect = 1, Mutable = 2 };

// The caller's arguments: a JSON object of named values.
class ActionArgs {
 public:
  ActionArgs() = default;
  explicit ActionArgs(nlohmann::json object) : object_(std::move(object)) {}
  // A text argument; absent or not a string reads as empty.
  std::string text(std::string_view name) const;
  // An array of texts; absent reads as empty, non-strings are skipped.
  std::vector<std::string> array(std::string_view name) const;
  const nlohmann::json& json() const { return object_; }

 private:
  nlohmann::json object_ = nlohmann::json::object();
};

struct ActionParam {
  enum class Kind : std::uint8_t { Text = 0, Array = 1 };
  std::string name;
  Kind kind = Kind::Text;
  std::string label;
  std::string description;
  std::string hint;
  bool required = false;
  // A JSON schema subset: minItems, maxItems, and items {type, minLength, maxLength} for arrays;
  // minLength and maxLength for texts.
  nlohmann::json schema;

  ActionParam& with_schema(nlohmann::json s) {
    schema = std::move(s);
    return *this;
  }
};

struct Availability {
  bool available = true;
  std::string reason_code;
  std::string message;
  static Availability unavailable(std::string code, std::string text) {
    return {false, std::move(code), std::move(text)};
  }
};

using Encoder = std::function<std::expected<EncodedAction, std::string>(const ActionArgs&)>;

struct ActionSpec {
  std::string id;
  std::string title;
  std::string description;
  std::vector<ActionParam> params;
  std::string operation_type;
  Risk risk = Risk::Mutation;
  bool is_destructive = false;
  // What the action touches, in the order declared ("network", "mail", "refresh").
  std::vector<std::string> contract;
  Availability availability;
  Encoder encode;
  // The entry point when it is not the one the risk names (view to view, effect to effect,
  // mutation to mutable): a view that also changes stored state asks for the mutable one.
  std::optional<Admission> admission;

  Admission admitted() const;

  ActionSpec& destructive() {
    is_destructive = true;
    return *this;
  }
  ActionSpec& with_contract(std::vector<std::string> values) {
    contract = std::move(values);
    return *this;
  }
};

// A line of state the application attaches to a resource ("Search index unavailable: …").
struct StatusEntry {
  std::string id;
  std::string key;
  std::string text;
};

struct Resource {
  std::string address;
  std::string kind;
  std::string label;
  std::vector<Resource> children;
  std::vector<ActionSpec> actions;
  std::vector<StatusEntry> status;

  Resource& with_child(Resource child) {
    children.push_back(std::move(child));
    return *this;
  }
  Resource& with_action(ActionSpec action) {
    actions.push_back(std::move(action));
    return *this;
  }
  const ActionSpec* action(std::string_view id) const;
  // This resource or a descendant with that address.
  const Resource* find(std::string_view address) const;
};

// The JSON the host publishes: address, kind, label, status, actions (id, title, description,
// operation type, risk, destructive, contract, availability, parameters) and children.
nlohmann::json to_json(const Resource& resource);

// Checks `args` against the action's parameters: required ones present, types and the schema's
// bounds; the text says which parameter and why.
std::expected<void, std::string> validate_args(const ActionSpec& action, const ActionArgs& args);

}  // namespace vexa::actions
