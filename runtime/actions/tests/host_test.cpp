/*
 * Tests an ActionHost that is wired to a fake provider and to an in-memory document whose commit
 * can be made to fail. HostBench builds the provider, document and host together, and its ask()
 * sends one JSON request and returns the last reply it got. FakeProvider publishes a fixed
 * resource tree, records every admission its operation entry point receives, and parks the
 * completion when asked to answer later. The tests check refusal codes, publishing and resolving,
 * typed actions applied and committed before their follow-up, operations routed with the expected
 * admission, deferred answers sent once, and that a failed save leaves nothing behind.
 */
#include "vexa/actions/host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vexa::actions {
namespace {

using nlohmann::json;

// A provider with one resource ("app.root") whose actions cover each kind, and an operation
// entry point that records its admissions and can answer later.
class FakeProvider : public ActionProvider {
 public:
  // Builds the tree fresh on every call, so resolve_resource sees the same shape. The root has tag
  // (a mutation needing 1 to 3 ids of 1 to 4 characters each), open (an operation admitted as
  // Mutable) and refresh (marked unavailable), plus one child.
  Resource publish_resources(const persist::Document&) override {
    Resource root{.address = "app.root", .kind = "app", .label = "App"};
    ActionSpec tag{
        .id = "tag", .title = "Tag", .operation_type = "app.action", .risk = Risk::Mutation};
    // RefusalsSayWhy probes this schema: four ids break maxItems 3, an empty id breaks minLength 1
    // and "abcde" breaks maxLength 4; the test also expects a numeric item to be refused.
    tag.params.push_back(
        ActionParam{.name = "ids", .kind = ActionParam::Kind::Array, .required = true}.with_schema(
            {{"minItems", 1}, {"maxItems", 3}, {"items", {{"minLength", 1}, {"maxLength", 4}}}}));
    // The family is "app.action" and the ids are wrapped under "tag", which is the only family
    // apply_action accepts.
    tag.encode = [](const ActionArgs& args) -> std::expected<EncodedAction, std::string> {
      return EncodedAction{"app.action", json{{"tag", args.array("ids")}}};
    };
    ActionSpec open{
        .id = "open", .title = "Open", .operation_type = "app.operation", .risk = Risk::View};
    open.encode = [](const ActionArgs&) -> std::expected<EncodedAction, std::string> {
      return EncodedAction{"app.operation", "Open"};
    };
    // PublishesResolvesAndInvokes expects this Mutable to be the first admission recorded, coming
    // from invoking open by address.
    open.admission = Admission::Mutable;
    ActionSpec refresh{.id = "refresh",
                       .title = "Refresh",
                       .operation_type = "app.operation",
                       .risk = Risk::Effect};
    // RefusalsSayWhy expects invoking refresh to fail with vexa.unavailable and reason "offline",
    // and expects the provider never to see it.
    refresh.availability = Availability::unavailable("offline", "Nothing is connected");
    return root.with_action(tag).with_action(open).with_action(refresh).with_child(
        Resource{.address = "app.child", .kind = "app.child", .label = "Child"});
  }
  // Searches a freshly built tree; an unknown address gives nullopt, which the resolve test sees
  // as a null resource.
  std::optional<Resource> resolve_resource(std::string_view address,
                                           const persist::Document& doc) override {
    Resource root = publish_resources(doc);
    if (const Resource* found = root.find(address)) return *found;
    return std::nullopt;
  }
  // The admission is recorded before the value is looked at, so refusals count too. "Later" stores
  // done and returns accepted, so the answer only comes when the test calls that completion.
  // "Refuse" fails with code app.busy. Anything else writes opened=yes and answers {shown: true}.
  Outcome execute_operation(Admission admission, const EncodedAction& action,
                            persist::Document& doc, Completion done) override {
    admissions.push_back(admission);
    if (action.value == "Later") {
      later = std::move(done);
      return Outcome::accepted();
    }
    if (action.value == "Refuse") return Outcome::failed("not now", "app.busy");
    doc.put_string(persist::kRoot, "opened", "yes");
    return Outcome::handled(json{{"shown", true}});
  }
  // Only the app.action family is applied. It writes the serialized value under "tagged" and
  // returns a follow-up that bumps after_commits; the save-failure test expects that follow-up
  // never to run when commit fails.
  std::expected<Applied, std::string> apply_action(const EncodedAction& action,
                                                   persist::Document& doc) override {
    if (action.operation_type != "app.action") return std::unexpected("no such family");
    doc.put_string(persist::kRoot, "tagged", action.value.dump());
    return Applied{json{{"tagged", true}}, [this] { ++after_commits; }};
  }

  // Read by the tests: every admission in call order, the parked completion of a "Later"
  // operation, and how many follow-ups ran.
  std::vector<Admission> admissions;
  Completion later;
  int after_commits = 0;
};

// Members are built in declaration order, so provider and doc exist before host binds to them. The
// commit callback returns "disk full" while fail_commit is set and otherwise commits doc.
struct HostBench {
  FakeProvider provider;
  std::unique_ptr<persist::Document> doc = persist::open_memory();
  bool fail_commit = false;
  ActionHost host{provider, *doc, [this]() -> std::expected<void, std::string> {
                    if (fail_commit) return std::unexpected("disk full");
                    return doc->commit();
                  }};
  std::vector<json> replies;
  // The replies are cleared first, so a reply left over from an earlier call is never returned.
  // The result is null json when the host has not replied during handle, as with an accepted
  // operation.
  json ask(const json& request) {
    replies.clear();
    host.handle(request, [this](json reply) { replies.push_back(std::move(reply)); });
    return replies.empty() ? json() : replies.back();
  }
};

TEST(ActionHost, RefusalsSayWhy) {
  HostBench b;
  struct Case {
    json request;
    std::string code;
  };
  // In order: a non-object request, an unknown op, resolve without an address, an unknown address,
  // an unknown action, an unavailable action, missing ids, too many ids, an empty id, a
  // five-character id, a numeric id, and an unknown admission name. search expects an empty code,
  // which means the answer has no code field, since value() falls back to "".
  const std::vector<Case> cases = {
      {json::array(), "vexa.invalid_arguments"},
      {{{"op", "dance"}}, "vexa.invalid_arguments"},
      {{{"op", "resolve"}}, "vexa.invalid_arguments"},
      {{{"op", "invoke"}, {"address", "app.none"}, {"action", "tag"}}, "vexa.not_found"},
      {{{"op", "invoke"}, {"address", "app.root"}, {"action", "fly"}}, "vexa.not_found"},
      {{{"op", "invoke"}, {"address", "app.root"}, {"action", "refresh"}}, "vexa.unavailable"},
      {{{"op", "invoke"}, {"address", "app.root"}, {"action", "tag"}, {"args", json::object()}},
       "vexa.invalid_arguments"},
      {{{"op", "invoke"},
        {"address", "app.root"},
        {"action", "tag"},
        {"args", {{"ids", {"a", "b", "c", "d"}}}}},
       "vexa.invalid_arguments"},
      {{{"op", "invoke"}, {"address", "app.root"}, {"action", "tag"}, {"args", {{"ids", {""}}}}},
       "vexa.invalid_arguments"},
      {{{"op", "invoke"},
        {"address", "app.root"},
        {"action", "tag"},
        {"args", {{"ids", {"abcde"}}}}},
       "vexa.invalid_arguments"},
      {{{"op", "invoke"}, {"address", "app.root"}, {"action", "tag"}, {"args", {{"ids", {1}}}}},
       "vexa.invalid_arguments"},
      {{{"op", "invoke"}, {"type", "app.operation"}, {"admission", "root"}},
       "vexa.invalid_arguments"},
      {{{"op", "search"}, {"query", "x"}}, ""},
  };
  for (const Case& c : cases) {
    const json answer = b.ask(c.request);
    EXPECT_EQ(answer["ok"], false) << c.request;
    EXPECT_EQ(answer.value("code", ""), c.code) << c.request << " " << answer;
  }
  // Besides the code, an unavailable action reports the reason id from its Availability.
  EXPECT_EQ(b.ask({{"op", "invoke"}, {"address", "app.root"}, {"action", "refresh"}})["reason"],
            "offline");
  // None of the refusals may reach the provider or leave edits in the document.
  EXPECT_TRUE(b.provider.admissions.empty());
  EXPECT_FALSE(b.doc->has_pending_changes());
}

TEST(ActionHost, PublishesResolvesAndInvokes) {
  HostBench b;
  // Children and actions come back in publication order, so actions[2] is refresh, which was
  // marked unavailable.
  const json tree = b.ask({{"op", "resources"}});
  ASSERT_EQ(tree["ok"], true);
  EXPECT_EQ(tree["resources"]["children"][0]["address"], "app.child");
  EXPECT_EQ(tree["resources"]["actions"][2]["available"], false);
  EXPECT_EQ(b.ask({{"op", "resolve"}, {"address", "app.child"}})["resource"]["label"], "Child");
  EXPECT_TRUE(b.ask({{"op", "resolve"}, {"address", "app.gone"}})["resource"].is_null());

  // A typed action by address: applied, saved, then the follow-up.
  const json tagged = b.ask(
      {{"op", "invoke"}, {"address", "app.root"}, {"action", "tag"}, {"args", {{"ids", {"a"}}}}});
  // The reply carries only ok and the Applied result. after_commits at 1, with nothing pending,
  // shows that the follow-up ran after a successful commit.
  EXPECT_EQ(tagged, (json{{"ok", true}, {"result", {{"tagged", true}}}}));
  EXPECT_EQ(b.provider.after_commits, 1);
  EXPECT_FALSE(b.doc->has_pending_changes());

  // Operations go to the entry point their spec or request names.
  EXPECT_EQ(b.ask({{"op", "invoke"}, {"address", "app.root"}, {"action", "open"}})["result"],
            (json{{"shown", true}}));
  // Without an admission the test expects Effect for an operation sent by type, and with "view" it
  // expects View, giving Mutable, Effect, View in total.
  b.ask({{"op", "invoke"}, {"type", "app.operation"}, {"value", "Open"}});
  b.ask({{"op", "invoke"}, {"type", "app.operation"}, {"value", "Open"}, {"admission", "view"}});
  EXPECT_EQ(b.provider.admissions,
            (std::vector<Admission>{Admission::Mutable, Admission::Effect, Admission::View}));
  // The provider's error text and code are passed through unchanged.
  const json refused = b.ask({{"op", "invoke"}, {"type", "app.operation"}, {"value", "Refuse"}});
  EXPECT_EQ(refused, (json{{"ok", false}, {"error", "not now"}, {"code", "app.busy"}}));
}

// handle gives no reply while the operation is accepted. The completion is then called twice, and
// only the first call may produce an answer, carrying its code.
TEST(ActionHost, AcceptedOperationsAnswerOnceWhenDone) {
  HostBench b;
  std::vector<json> answers;
  b.host.handle({{"op", "invoke"}, {"type", "app.operation"}, {"value", "Later"}},
                [&](json a) { answers.push_back(std::move(a)); });
  EXPECT_TRUE(answers.empty());
  ASSERT_TRUE(b.provider.later);
  b.provider.later(Outcome::failed("sync failed", "app.refresh_failed"));
  b.provider.later(Outcome::handled());
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0]["code"], "app.refresh_failed");
}

// The commit fails after apply_action has written "tagged". The expected error prefixes the commit
// message, the follow-up stays uncalled, and the write is gone. An unknown family gets
// apply_action's own error text.
TEST(ActionHost, NothingStandsWhenSavingFails) {
  HostBench b;
  b.fail_commit = true;
  const json answer = b.ask({{"op", "invoke"}, {"type", "app.action"}, {"value", {"x"}}});
  EXPECT_EQ(answer["error"], "the document could not be saved: disk full");
  EXPECT_EQ(b.provider.after_commits, 0);
  EXPECT_FALSE(b.doc->get_string(persist::kRoot, "tagged"));
  const json unknown = b.ask({{"op", "invoke"}, {"type", "other.kind"}, {"value", 1}});
  EXPECT_EQ(unknown["error"], "no such family");
}

}  // namespace
}  // namespace vexa::actions
