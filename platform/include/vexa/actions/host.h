#pragma once
// The action host: answers requests from outside the window (the headless driver, the local
// socket and its command-line client) by asking the application's provider. Requests are JSON
// objects with an "op":
//
//   {"op":"resources"}                                   the published tree
//   {"op":"resolve","address":A}                          one resource, or null
//   {"op":"invoke","address":A,"action":ID,"args":{...}}  an action of a published resource
//   {"op":"invoke","type":T,"value":V[,"admission":"view"|"effect"|"mutable"]}
//   {"op":"search","query":Q[,"limit":N][,"cursor":C]}   the application's search catalogue
//
// and every answer is {"ok":true,...} or {"ok":false,"error":TEXT[,"code":CODE]}. Everything but
// search runs on the window's thread; search may run on any thread.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "vexa/actions/resource.h"
#include "vexa/ui/persist.h"
#include "vexa/ui/search.h"

namespace vexa::actions {

struct Outcome {
  enum class Kind : std::uint8_t { Handled = 0, Accepted = 1, NotHandled = 2, Failed = 3 };
  Kind kind = Kind::Handled;
  nlohmann::json value;  // what a handled operation answers
  std::string code;      // a failure's code, if it has one
  std::string message;   // a failure's text

  static Outcome handled(nlohmann::json value = nullptr) {
    return {Kind::Handled, std::move(value), {}, {}};
  }
  // The answer follows through the completion.
  static Outcome accepted() { return {Kind::Accepted, nullptr, {}, {}}; }
  static Outcome not_handled() { return {Kind::NotHandled, nullptr, {}, {}}; }
  static Outcome failed(std::string message, std::string code = {}) {
    return {Kind::Failed, nullptr, std::move(code), std::move(message)};
  }
};
using Completion = std::function<void(Outcome)>;

// A typed action applied to the document; `after_commit` runs once the change is on disk (and
// never when saving it failed).
struct Applied {
  nlohmann::json result;
  std::function<void()> after_commit;
};

class ActionProvider {
 public:
  virtual ~ActionProvider() = default;
  virtual Resource publish_resources(const persist::Document& doc) = 0;
  virtual std::optional<Resource> resolve_resource(std::string_view address,
                                                   const persist::Document& doc) = 0;
  // An operation of type "mail.operation" and the like; `done` answers an accepted one later,
  // on the window's thread.
  virtual Outcome execute_operation(Admission admission, const EncodedAction& action,
                                    persist::Document& doc, Completion done) = 0;
  // A typed action of a registered family, from outside the window.
  virtual std::expected<Applied, std::string> apply_action(const EncodedAction& action,
                                                           persist::Document& doc) = 0;
  // The application's search catalogue, shared with the threads that query it.
  virtual std::shared_ptr<ui::search::SearchProvider> search_provider() { return nullptr; }
};

class ActionHost {
 public:
  // Saves what a request changed; on failure the change is dropped and the request fails.
  using Commit = std::function<std::expected<void, std::string>()>;
  using Reply = std::function<void(nlohmann::json)>;

  ActionHost(ActionProvider& provider, persist::Document& doc, Commit commit);

  // Handles one request on the window's thread; `reply` is called exactly once, at once or
  // when an accepted operation completes.
  void handle(const nlohmann::json& request, Reply reply);

  // A search request; safe on any thread (the provider's catalogue has its own lock).
  static nlohmann::json search(ui::search::SearchProvider* provider, const nlohmann::json& request);

 private:
  void run(const EncodedAction& action, Admission admission, Reply reply);

  ActionProvider& provider_;
  persist::Document& doc_;
  Commit commit_;
};

// {"ok":false,"error":text} with the code when there is one.
nlohmann::json failure(std::string_view text, std::string_view code = {});

}  // namespace vexa::actions
