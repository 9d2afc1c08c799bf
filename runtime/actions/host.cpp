/*
 * Turns JSON requests into calls on an ActionProvider against one persist::Document, and answers
 * each one through a Reply callback. handle dispatches on "op": "resources" publishes the resource
 * tree, "resolve" looks up one address, "search" pages through the provider's search catalogue,
 * and "invoke" takes either an already encoded action or a resource's action that it checks,
 * validates and encodes. run sends ".operation" types to execute_operation and other types to
 * apply_action. Once either succeeds, the commit callback must also succeed before an ok answer
 * goes out. Every error answer is built by failure.
 */
#include "vexa/actions/host.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>

namespace vexa::actions {
namespace {

// The most a search request may ask for in one page.
constexpr std::size_t kMaxPage = 256;

// A missing "admission" reaches here as null, because member returns null, and means Effect. A
// non-string or an unknown name such as "write" gives nullopt, which handle rejects.
std::optional<Admission> admission_named(const nlohmann::json& value) {
  if (value.is_null()) return Admission::Effect;
  if (!value.is_string()) return std::nullopt;
  const std::string& name = value.get_ref<const std::string&>();
  if (name == "view") return Admission::View;
  if (name == "effect") return Admission::Effect;
  if (name == "mutable") return Admission::Mutable;
  return std::nullopt;
}

// Reads a key without inserting it. A missing key yields one shared static null, so callers can
// test the type without first checking that the key is present.
const nlohmann::json& member(const nlohmann::json& object, const char* key) {
  static const nlohmann::json kNull;
  const auto it = object.find(key);
  return it == object.end() ? kNull : *it;
}

}  // namespace

// Builds {"ok": false, "error": text} and adds "code" only when one is given, so failure("x") has
// no "code" member.
nlohmann::json failure(std::string_view text, std::string_view code) {
  nlohmann::json out = {{"ok", false}, {"error", text}};
  if (!code.empty()) out["code"] = code;
  return out;
}

// The provider and document come in by reference. commit is moved in and called after each
// successful change.
ActionHost::ActionHost(ActionProvider& provider, persist::Document& doc, Commit commit)
    : provider_(provider), doc_(doc), commit_(std::move(commit)) {}

void ActionHost::handle(const nlohmann::json& request, Reply reply) {
  // This check must come before request["op"] below, because const operator[] on a missing key is
  // not allowed.
  if (!request.is_object() || !member(request, "op").is_string()) {
    reply(failure("a request is a JSON object with an \"op\"", kInvalidArguments));
    return;
  }
  const std::string op = request["op"].get<std::string>();
  if (op == "resources") {
    reply({{"ok", true}, {"resources", to_json(provider_.publish_resources(doc_))}});
    return;
  }
  if (op == "resolve") {
    const nlohmann::json& address = member(request, "address");
    if (!address.is_string()) {
      reply(failure("resolve needs an \"address\" text", kInvalidArguments));
      return;
    }
    const auto found = provider_.resolve_resource(address.get<std::string>(), doc_);
    // An unknown address is not an error here: the answer is ok with "resource": null, while
    // invoke answers kNotFound for the same address.
    reply({{"ok", true}, {"resource", found ? to_json(*found) : nlohmann::json()}});
    return;
  }
  if (op == "search") {
    reply(search(provider_.search_provider().get(), request));
    return;
  }
  if (op != "invoke") {
    reply(failure(fmt::format("unknown request \"{}\"", op), kInvalidArguments));
    return;
  }
  // An encoded action handed over as it is.
  if (request.contains("type")) {
    // contains sees the key even when its value is null, so {"type": null} takes this path and
    // fails the string check below.
    const nlohmann::json& type = member(request, "type");
    const auto admission = admission_named(member(request, "admission"));
    // An empty type is refused too. An "admission" is accepted only if it is absent, null or one
    // of the three names.
    if (!type.is_string() || type.get_ref<const std::string&>().empty() || !admission) {
      reply(
          failure("invoke needs a \"type\" text, a \"value\" and at most an \"admission\" of "
                  "view, effect or mutable",
                  kInvalidArguments));
      return;
    }
    // A missing "value" is passed on as null.
    run({type.get<std::string>(), member(request, "value")}, *admission, std::move(reply));
    return;
  }
  // An action of a published resource.
  const nlohmann::json& address = member(request, "address");
  const nlohmann::json& id = member(request, "action");
  const nlohmann::json& args = member(request, "args");
  // "args" may be absent or null; otherwise it must be an object.
  if (!address.is_string() || !id.is_string() || !(args.is_null() || args.is_object())) {
    reply(failure("invoke needs an \"address\", an \"action\" and \"args\" as an object",
                  kInvalidArguments));
    return;
  }
  const auto resource = provider_.resolve_resource(address.get<std::string>(), doc_);
  if (!resource) {
    reply(failure(fmt::format("no resource {}", address.get<std::string>()), kNotFound));
    return;
  }
  const ActionSpec* action = resource->action(id.get<std::string>());
  if (action == nullptr) {
    reply(failure(fmt::format("{} has no action \"{}\"", resource->address, id.get<std::string>()),
                  kNotFound));
    return;
  }
  // The answer for an unavailable action uses its message as the error, kUnavailable as the code,
  // and adds its reason_code as "reason".
  if (!action->availability.available) {
    nlohmann::json out = failure(action->availability.message, kUnavailable);
    out["reason"] = action->availability.reason_code;
    reply(std::move(out));
    return;
  }
  // Null args become an empty object, so validate_args still sees an object and reports each
  // missing required parameter by name.
  const ActionArgs arguments(args.is_null() ? nlohmann::json::object() : args);
  if (auto valid = validate_args(*action, arguments); !valid) {
    reply(failure(valid.error(), kInvalidArguments));
    return;
  }
  // A spec without an encode function is answered as invalid arguments instead of running.
  auto encoded = action->encode ? action->encode(arguments)
                                : std::expected<EncodedAction, std::string>(
                                      std::unexpected("the action has no encoding"));
  if (!encoded) {
    reply(failure(encoded.error(), kInvalidArguments));
    return;
  }
  // The admission comes from the spec through admitted(); an "admission" in the request plays no
  // part on this path.
  run(*encoded, action->admitted(), std::move(reply));
}

void ActionHost::run(const EncodedAction& action, Admission admission, Reply reply) {
  // Answered means durable: the change is on disk before the answer, or it is dropped.
  const auto commit = [this]() -> std::optional<std::string> {
    if (auto saved = commit_(); !saved) {
      doc_.discard_pending();
      return fmt::format("the document could not be saved: {}", saved.error());
    }
    return std::nullopt;
  };
  // Operations go to the application's entry points; everything else is a typed action of a
  // family the application registered.
  if (!action.operation_type.ends_with(".operation")) {
    auto applied = provider_.apply_action(action, doc_);
    if (!applied) {
      // A failed apply drops whatever it staged, so nothing from it goes into a later commit.
      doc_.discard_pending();
      reply(failure(applied.error()));
      return;
    }
    if (auto error = commit()) {
      reply(failure(*error));
      return;
    }
    // after_commit runs only after the save has succeeded, and before the reply is sent.
    if (applied->after_commit) applied->after_commit();
    reply({{"ok", true}, {"result", applied->result}});
    return;
  }
  // The reply may outlive this call (an accepted operation answers later); it must be called once.
  auto shared = std::make_shared<Reply>(std::move(reply));
  // Captures this, so the host must outlive any accepted operation that has not yet answered. The
  // first call moves the Reply out and nulls the shared slot, so any later call returns at the
  // guard.
  auto answer = [this, shared, commit](Outcome outcome) {
    if (!*shared) return;
    Reply once = std::move(*shared);
    *shared = nullptr;
    // Handled and Accepted both commit before answering ok. NotHandled and Failed answer without
    // committing or discarding anything.
    switch (outcome.kind) {
      case Outcome::Kind::Handled:
      case Outcome::Kind::Accepted:
        if (auto error = commit()) {
          once(failure(*error));
          return;
        }
        once({{"ok", true}, {"result", outcome.value}});
        return;
      case Outcome::Kind::NotHandled:
        once(failure("the application did not handle the operation", kInvalidArguments));
        return;
      case Outcome::Kind::Failed:
        once(failure(outcome.message, outcome.code));
        return;
    }
  };
  Outcome now = provider_.execute_operation(admission, action, doc_, answer);
  // Accepted means the provider will call answer later. Any other outcome is answered here. If the
  // provider already called answer, the guard turns this call into a no-op.
  if (now.kind != Outcome::Kind::Accepted) answer(std::move(now));
}

nlohmann::json ActionHost::search(ui::search::SearchProvider* provider,
                                  const nlohmann::json& request) {
  // No code is set here, unlike the argument errors below.
  if (provider == nullptr) return failure("this application has no search catalogue");
  const nlohmann::json& query = member(request, "query");
  const nlohmann::json& limit = member(request, "limit");
  const nlohmann::json& cursor = member(request, "cursor");
  // "limit" must be a non-negative integer: -1 and 2.5 are refused, and so is a cursor that is not
  // an object.
  if (!query.is_string() || !(limit.is_null() || limit.is_number_unsigned()) ||
      !(cursor.is_null() || cursor.is_object())) {
    return failure("search needs a \"query\" text, and may take a \"limit\" and a \"cursor\"",
                   kInvalidArguments);
  }
  // A missing limit asks for a full page.
  const std::size_t wanted = limit.is_null() ? kMaxPage : limit.get<std::size_t>();
  std::optional<ui::search::Cursor> from;
  if (cursor.is_object()) {
    const nlohmann::json& generation = member(cursor, "generation");
    const nlohmann::json& offset = member(cursor, "offset");
    if (!generation.is_number_unsigned() || !offset.is_number_unsigned()) {
      return failure("a cursor holds a \"generation\" and an \"offset\"", kInvalidArguments);
    }
    // Rebuilds the cursor from the "next" object of an earlier answer.
    from = ui::search::Cursor{generation.get<std::uint64_t>(), offset.get<std::size_t>()};
  }
  // Clamps the page size: limit 1000 becomes 256, while limit 0 stays 0.
  const std::size_t page_size = std::min(wanted, kMaxPage);
  const ui::search::Page page =
      provider->query_page(query.get<std::string>(), from, page_size, kMaxPage);
  nlohmann::json results = nlohmann::json::array();
  for (const auto& r : page.results) {
    nlohmann::json item = {{"address", r.action_address},
                           {"title", r.title},
                           {"subtitle", r.subtitle},
                           {"group", r.group_label},
                           {"icon", r.icon}};
    // "action" is added only for results that action_for maps to an encoded action.
    if (auto action = provider->action_for(r)) {
      item["action"] = {{"type", action->operation_type}, {"value", action->value}};
    }
    results.push_back(std::move(item));
  }
  nlohmann::json out = {{"ok", true},
                        {"provider", provider->name()},
                        {"results", std::move(results)},
                        {"total", page.total}};
  // "next" is present only when the provider reports more results; a client sends it back as
  // "cursor" to continue.
  if (page.next) {
    out["next"] = {{"generation", page.next->generation}, {"offset", page.next->offset}};
  }
  return out;
}

}  // namespace vexa::actions
