/*
 * Tests the mail app's automation surface. message_resource and publish_root describe messages,
 * folders and the root as action resources, and an ActionHost answers JSON "resources", "resolve"
 * and "invoke" requests. AutomationFixture finishes the first frame's commands so the app is idle,
 * then builds a host whose commit callback saves the document. Tests cover how titles and encoded
 * values follow message state, which operations each admission level allows, and that server-bound
 * changes are sent only after a successful save. They also check that a refresh is answered when
 * its sync ends, and that search stays whole while its catalogue is rebuilt.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "automation/mail_operation.h"
#include "commands_fixture.h"
#include "core/resources.h"
#include "vexa/actions/host.h"

namespace mail::core {
namespace {

using nlohmann::json;
using testing::CommandsFixture;
using testing::kNewestInbox;
using vexa::actions::Resource;

// {action id: (title, encoded value)} of a resource.
std::map<std::string, std::pair<std::string, json>> actions_of(const Resource& r) {
  // Encodes every action with empty arguments. With no encode function, a default-constructed
  // std::expected holds a value-initialized EncodedAction whose value is used; a failed encode
  // gives null json.
  std::map<std::string, std::pair<std::string, json>> out;
  for (const auto& a : r.actions) {
    const auto encoded = a.encode ? a.encode(vexa::actions::ActionArgs(json::object()))
                                  : std::expected<vexa::actions::EncodedAction, std::string>();
    out[a.id] = {a.title, encoded ? encoded->value : json()};
  }
  return out;
}

// The subject carries surrounding spaces so label trimming shows up. One attachment is downloaded
// and one is not.
MailMessage sample_message(FolderRole folder, bool seen, bool starred) {
  MailMessage m;
  m.id = parse_uuid("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9").value();
  m.subject = "  Quarterly figures ";
  m.folder = folder;
  m.seen = seen;
  m.starred = starred;
  m.labels = {"work", "later"};
  m.attachments = {{.filename = "q3.pdf", .size = 2048, .downloaded = true},
                   {.filename = "big.zip", .size = 10, .downloaded = false}};
  return m;
}

// Each action's title and encoded value follow the message. Read and star flip to the opposite
// state, and delete purges from trash but otherwise moves to trash.
TEST(MessageResource, ActionsFollowTheMessage) {
  const std::string key = "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9";
  struct Case {
    FolderRole folder;
    bool seen, starred;
    std::string label, read, star, remove;
    json read_value, star_value, delete_value;
  };
  const std::vector<Case> cases = {
      {FolderRole::Trash, true, true, "★ Quarterly figures", "Mark unread", "Unstar",
       "Delete permanently", json{{"SetRead", {{"ids", {key}}, {"read", false}}}},
       json{{"SetStarred", {{"ids", {key}}, {"starred", false}}}},
       json{{"Purge", {{"ids", {key}}}}}},
      {FolderRole::Inbox, false, false, "Quarterly figures", "Mark read", "Star", "Delete",
       json{{"SetRead", {{"ids", {key}}, {"read", true}}}},
       json{{"SetStarred", {{"ids", {key}}, {"starred", true}}}},
       json{{"Move", {{"ids", {key}}, {"folder", "trash"}}}}},
  };
  for (const Case& c : cases) {
    // The label is the trimmed subject, prefixed with "★ " when starred.
    const Resource r = message_resource(sample_message(c.folder, c.seen, c.starred));
    EXPECT_EQ(r.address, "mail.message:" + key);
    EXPECT_EQ(r.label, c.label);
    auto actions = actions_of(r);
    EXPECT_EQ(actions["read"], std::make_pair(c.read, c.read_value));
    EXPECT_EQ(actions["star"], std::make_pair(c.star, c.star_value));
    EXPECT_EQ(actions["delete"], std::make_pair(c.remove, c.delete_value));
    EXPECT_TRUE(r.action("delete")->is_destructive);
    // What reaches the server says so; labels stay on this device.
    for (const char* id : {"read", "star", "archive", "delete"}) {
      EXPECT_EQ(r.action(id)->contract,
                (std::vector<std::string>{"network", "mail", "server-mailbox"}))
          << id;
    }
    EXPECT_TRUE(r.action("add-label")->contract.empty());
    EXPECT_EQ(actions["remove-label-later"].first, "Remove label “later”");
    EXPECT_EQ(actions["open"].second, (json{{"RevealMessage", {{"id", key}}}}));
    EXPECT_EQ(r.action("open")->admitted(), vexa::actions::Admission::Mutable);
    ASSERT_EQ(r.children.size(), 2u);
    EXPECT_EQ(r.children[0].address, "mail.attachment:" + key + ":0");
    // A 2048-byte attachment is shown as "2.0 KB".
    EXPECT_EQ(r.children[0].label, "q3.pdf · 2.0 KB");
    EXPECT_TRUE(r.children[0].action("save")->availability.available);
    EXPECT_EQ(r.children[1].action("save")->availability.reason_code, "not_downloaded");
  }
  // A subject of only spaces falls back to "(no subject)", still after the star prefix.
  MailMessage blank = sample_message(FolderRole::Inbox, true, true);
  blank.subject = "   ";
  EXPECT_EQ(message_resource(blank).label, "★ (no subject)");
}

struct AutomationFixture : CommandsFixture {
  void SetUp() override {
    CommandsFixture::SetUp();
    // The first frame's connection and sync end, so the app is not busy.
    for (const auto& c : first_commands) {
      events.send(engine::Finished{engine::kind(c), engine::request_id(c)});
    }
    app->sync(*doc, ctx);
    ASSERT_FALSE(app->core().busy());
    // The host commits the document through this callback, and a failed commit is what stops
    // server commands later on.
    host =
        std::make_unique<vexa::actions::ActionHost>(*app, *doc, [this] { return doc->commit(); });
  }
  void TearDown() override {
    host.reset();
    CommandsFixture::TearDown();
  }
  // Some requests answer later through the callback. When none arrives during handle, the request
  // is reported as {"pending": true}.
  json ask(json request) {
    std::optional<json> answer;
    host->handle(request, [&](json a) { answer = std::move(a); });
    return answer.value_or(json{{"pending", true}});
  }
  // The admission level defaults to "effect". The tests pass "view" or "mutable" to reach the
  // other paths.
  json operation(const automation::MailOperation& o, std::string admission = "effect") {
    return ask({{"op", "invoke"},
                {"type", "mail.operation"},
                {"value", automation::to_json(o)},
                {"admission", admission}});
  }
  std::unique_ptr<vexa::actions::ActionHost> host;
};

// Root children are the accounts node and then the eight folders in this order. Indexes 1 and 5
// below are therefore inbox and archive.
TEST_F(AutomationFixture, TreeAndCatalogue) {
  const json tree = ask({{"op", "resources"}})["resources"];
  std::vector<std::string> children;
  for (const auto& c : tree["children"]) children.push_back(c["address"]);
  EXPECT_EQ(children, (std::vector<std::string>{"mail.accounts", "mail.folder:inbox",
                                                "mail.folder:starred", "mail.folder:sent",
                                                "mail.folder:drafts", "mail.folder:archive",
                                                "mail.folder:junk", "mail.folder:trash"}));
  // The first account's label joins its name and connection state with " · ".
  EXPECT_EQ(tree["children"][0]["children"][0]["label"], "Maya Okafor · Active");
  // Only the current folder has conversations.
  EXPECT_FALSE(tree["children"][1]["children"].empty());
  EXPECT_TRUE(tree["children"][5]["children"].empty());
  // With a worker behind the account, refreshing and invitations are on offer.
  for (const auto& a : tree["actions"]) EXPECT_TRUE(a["available"]) << a["id"];
  // The second root action's first parameter takes 1 to 256 ids, each a string 1 to 128 characters
  // long.
  const json ids = tree["actions"][1]["params"][0];
  EXPECT_EQ(ids["schema"],
            (json{{"minItems", 1},
                  {"maxItems", 256},
                  {"items", {{"type", "string"}, {"minLength", 1}, {"maxLength", 128}}}}));

  // Offline: the two network actions say why they are unavailable.
  MailState offline_state;
  // A default MailState has no account, which gives the offline reasons. A search_error adds
  // exactly one status line.
  const Resource root = publish_root(ResourceInputs{.state = offline_state, .doc = *doc});
  EXPECT_EQ(root.action("refresh")->availability.reason_code, "account_offline");
  EXPECT_EQ(root.action("refresh")->availability.message, "No connected mail account is available");
  EXPECT_EQ(root.action("prepare-calendar-invitation")->availability.message,
            "Connect a Mail account before preparing an invitation");
  const Resource failing = publish_root(
      ResourceInputs{.state = offline_state, .doc = *doc, .search_error = std::string("boom")});
  ASSERT_EQ(failing.status.size(), 1u);
  EXPECT_EQ(failing.status[0].text, "Search index unavailable: boom");
}

TEST_F(AutomationFixture, AtMostAHundredMessagesArePublished) {
  // 150 messages are merged into the inbox so that the published count, summed over every thread
  // under the inbox, meets the kPublishedMessages cap.
  for (int i = 0; i < 150; ++i) {
    MailMessage m;
    m.id = new_uuid_v4();
    m.subject = "Bulk " + std::to_string(i);
    m.time = 100 + i;
    m.folder = FolderRole::Inbox;
    state->messages.merge(std::move(m), state->current_account_id());
  }
  const json tree = ask({{"op", "resources"}})["resources"];
  std::size_t messages = 0;
  for (const auto& thread : tree["children"][1]["children"]) messages += thread["children"].size();
  EXPECT_EQ(messages, kPublishedMessages);
}

TEST_F(AutomationFixture, ResolvesByAddress) {
  const MessageId id = id_of(kNewestInbox);
  const std::string key = key_of(id);
  EXPECT_EQ(ask({{"op", "resolve"}, {"address", "mail.message:" + key}})["resource"]["label"],
            std::string(kNewestInbox));
  // Malformed ids, unknown ids, unloaded messages, wrongly cased folder keys and unknown address
  // kinds all resolve to a null resource rather than an error.
  for (const char* gone :
       {"mail.message:nope", "mail.message:00000000-0000-4000-8000-000000000000",
        "mail.attachment:x:0", "mail.thread:inbox:none", "mail.thread:Inbox:x", "mail.nothing"}) {
    EXPECT_TRUE(ask({{"op", "resolve"}, {"address", gone}})["resource"].is_null()) << gone;
  }
  EXPECT_EQ(ask({{"op", "resolve"}, {"address", "mail.folder:junk"}})["resource"]["label"], "Junk");
}

TEST_F(AutomationFixture, EntryPathsAndTheirRefusals) {
  namespace op = automation::op;
  const std::string loaded = key_of(id_of(kNewestInbox));
  const std::string unloaded = "00000000-0000-4000-8000-000000000000";
  struct Case {
    automation::MailOperation operation;
    std::string admission;
    std::string error;
  };
  // Each case is refused with its own message. Missing folders, accounts and messages are
  // reported, and invalid ids are caught even under "effect". Opening a message requires the
  // "mutable" path and saving an attachment requires the portal path.
  const std::vector<Case> cases = {
      {op::RevealFolder{"Archive"}, "view", "folder no longer exists"},
      {op::RevealAccount{"nobody"}, "view", "account no longer exists"},
      {op::RevealMessage{loaded}, "view",
       "Open message must use the admitted mutable operation path"},
      {op::InspectMessage{"nope"}, "view", "invalid message id"},
      {op::Reply{unloaded}, "view", "message is no longer loaded"},
      {op::SaveAttachment{loaded, 0}, "view",
       "Save attachment must use the admitted portal operation path"},
      {op::SaveAttachment{"x", 0}, "effect", "invalid message id"},
      {op::RevealMessage{unloaded}, "mutable", "message is no longer loaded"},
  };
  for (const Case& c : cases) {
    const json answer = operation(c.operation, c.admission);
    EXPECT_EQ(answer["error"], c.error) << automation::to_json(c.operation);
  }
  // A value that is not a known operation fails argument checking before any admission rules
  // apply.
  EXPECT_EQ(ask({{"op", "invoke"}, {"type", "mail.operation"}, {"value", "Dance"}})["code"],
            "vexa.invalid_arguments");

  // What the handled ones do.
  EXPECT_EQ(operation(op::RevealFolder{"archive"}, "view")["ok"], true);
  EXPECT_EQ(state->current_folder, FolderRole::Archive);
  EXPECT_EQ(operation(op::RevealFolder{"inbox"}, "view")["ok"], true);
  EXPECT_EQ(operation(op::InspectMessage{loaded}, "view")["ok"], true);
  // Inspecting previews the message without marking it read, as the status says.
  EXPECT_TRUE(state->previewing());
  EXPECT_EQ(state->status, "Previewing without changing this message’s read state");
  // Opening through the mutable path marks the message seen and sends that to the server, leaving
  // the app busy.
  EXPECT_EQ(operation(op::RevealMessage{loaded}, "mutable")["ok"], true);
  EXPECT_TRUE(message(id_of(kNewestInbox)).seen);
  // Opening told the server (the app is busy): a view still goes through.
  EXPECT_EQ(operation(op::Reply{loaded})["error"], "a mail operation is already running");
  EXPECT_EQ(operation(op::Reply{loaded}, "view")["ok"], true);
  EXPECT_TRUE(app->core().composer().open);
}

// The refresh answer is deferred: handle returns without calling back, and the answer arrives only
// when sync processes the engine's Failed event, as code "mail.refresh_failed".
TEST_F(AutomationFixture, RefreshIsAnsweredWhenTheSyncEnds) {
  namespace op = automation::op;
  std::vector<json> answers;
  host->handle({{"op", "invoke"},
                {"type", "mail.operation"},
                {"value", automation::to_json(op::RefreshCurrentFolder{})}},
               [&](json a) { answers.push_back(std::move(a)); });
  ASSERT_TRUE(answers.empty());
  const auto commands = sent();
  ASSERT_EQ(commands.size(), 1u);
  // A second one while it runs is refused.
  EXPECT_EQ(operation(op::RefreshCurrentFolder{})["error"], "a mail operation is already running");
  events.send(engine::Failed{engine::kind(commands[0]), engine::request_id(commands[0]), "fetch",
                             "server went away"});
  app->sync(*doc, ctx);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0]["code"], "mail.refresh_failed");
}

// The mend: a change from outside reaches the owning server once it is saved, and only then.
TEST_F(AutomationFixture, OutsideChangesAreToldToTheServer) {
  const MessageId id = id_of(kNewestInbox);
  const std::string key = key_of(id);
  const bool starred = message(id).starred;
  // Starring through the message's address flips the local flag and sends exactly one StoreFlags
  // command carrying the new state.
  json answer = ask({{"op", "invoke"},
                     {"address", "mail.message:" + key},
                     {"action", "star"},
                     {"args", json::object()}});
  ASSERT_EQ(answer["ok"], true) << answer;
  auto commands = sent();
  ASSERT_EQ(commands.size(), 1u);
  const auto* flags = std::get_if<engine::StoreFlags>(&commands[0]);
  ASSERT_NE(flags, nullptr);
  EXPECT_EQ(flags->message.starred, !starred);
  EXPECT_EQ(message(id).starred, !starred);

  // An id that is not a message does not fail the batch: the known message still yields one
  // MoveMessage to archive.
  answer = ask({{"op", "invoke"},
                {"address", "mail.mailbox"},
                {"action", "archive-messages"},
                {"args", {{"ids", {key, "not-a-message"}}}}});
  ASSERT_EQ(answer["ok"], true) << answer;
  commands = sent();
  ASSERT_EQ(commands.size(), 1u);
  const auto* move = std::get_if<engine::MoveMessage>(&commands[0]);
  ASSERT_NE(move, nullptr);
  EXPECT_EQ(move->target, FolderRole::Archive);

  // Nothing after a failed save.
  disk->failure = "disk full";
  answer = ask({{"op", "invoke"},
                {"type", "mail.action"},
                {"value", {{"SetRead", {{"ids", {key}}, {"read", false}}}}}});
  EXPECT_EQ(answer["error"], "the document could not be saved: disk full");
  EXPECT_TRUE(sent().empty());
  disk->failure.reset();

  // The window's own change goes to the server once, as before.
  app->commands().message_action(id, views::MessageAction::ToggleStar, *doc);
  app->dispatch_intents(doc.get());
  EXPECT_EQ(sent().size(), 1u);
}

TEST_F(AutomationFixture, InvitationsBecomeTheDraft) {
  namespace op = automation::op;
  const std::string ics =
      "BEGIN:VCALENDAR\r\nMETHOD:REQUEST\r\nBEGIN:VEVENT\r\nUID:1@x\r\nEND:VEVENT\r\n"
      "END:VCALENDAR\r\n";
  // An invalid recipient is refused before the composer opens.
  EXPECT_EQ(operation(op::PrepareCalendarInvitation{"nobody", "Review", "", ics})["error"],
            "invitation recipient is invalid");
  EXPECT_FALSE(app->core().composer().open);
  // The recipient and subject are trimmed. The draft is saved into the document and opened in the
  // composer with the calendar data unchanged.
  const json answer =
      operation(op::PrepareCalendarInvitation{" ann@example.com ", " Review ", "Join us", ics});
  ASSERT_EQ(answer["ok"], true) << answer;
  EXPECT_EQ(answer["result"]["address"], "mail.draft:current");
  const DraftData stored = store::load_draft(*doc);
  EXPECT_EQ(stored.to, "ann@example.com");
  EXPECT_EQ(stored.subject, "Review");
  EXPECT_EQ(stored.calendar_ics, ics);
  EXPECT_TRUE(app->core().composer().open);
  EXPECT_EQ(app->core().composer().draft.calendar_ics, ics);
  EXPECT_EQ(state->status, "Invitation prepared — review it before sending");
  // Drafts now offers it.
  const json drafts = ask({{"op", "resolve"}, {"address", "mail.draft:current"}});
  EXPECT_EQ(drafts["resource"]["label"], "Current draft");
}

TEST_F(AutomationFixture, SearchFindsMailAndLeadsBack) {
  // The search index builds in the background: sync is polled every 5 ms, for up to 500 rounds,
  // until it is idle.
  const auto provider = app->search_provider();
  for (int i = 0; i < 500 && app->search().busy(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    app->sync(*doc, ctx);
  }
  ASSERT_FALSE(app->search().busy());
  const auto page = provider->search("LISBON agenda");
  ASSERT_FALSE(page.results.empty());
  EXPECT_EQ(page.results[0].group_label, "Mail");
  const auto action = provider->action_for(page.results[0]);
  ASSERT_TRUE(action);
  EXPECT_TRUE(action->value.contains("RevealMessage"));
  EXPECT_TRUE(provider->search("   ").results.empty());
  // Folder addresses are matched case-sensitively, and a message address that does not resolve
  // gives no action.
  const auto junk = provider->action_for({.action_address = "mail.folder:junk"});
  ASSERT_TRUE(junk);
  EXPECT_EQ(junk->value, (json{{"RevealFolder", {{"folder", "junk"}}}}));
  EXPECT_FALSE(provider->action_for({.action_address = "mail.folder:Junk"}));
  EXPECT_FALSE(provider->action_for({.action_address = "mail.message:gone"}));
  // Trash is not catalogued.
  const auto folders = provider->search("Trash");
  ASSERT_EQ(folders.results.size(), 1u);
  EXPECT_EQ(folders.results[0].action_address, "mail.folder:trash");

  // A change of the loaded mail brings a new catalogue.
  const auto generation = provider->stats().generation;
  app->commands().message_action(id_of(kNewestInbox), views::MessageAction::Archive, *doc);
  app->sync(*doc, ctx);
  for (int i = 0; i < 500 && app->search().busy(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    app->sync(*doc, ctx);
  }
  EXPECT_GT(provider->stats().generation, generation);
}

// Readers on other threads query while the window's thread changes the mail and swaps new
// contents in: every page they get is whole, and the generation only moves forward.
TEST_F(AutomationFixture, ReadersQueryWhileTheCatalogueIsRebuilt) {
  const auto provider = app->search_provider();
  std::atomic<bool> stop{false};
  std::atomic<int> pages{0};
  std::atomic<bool> broken{false};
  std::vector<std::thread> readers;
  // Two reader threads loop until stopped. Each checks that the generation never goes down and
  // that no result lacks an address or title. A next cursor is followed only while
  // cursor_is_current still accepts it.
  for (int r = 0; r < 2; ++r) {
    readers.emplace_back([&] {
      std::uint64_t last = 0;
      while (!stop) {
        const auto stats = provider->stats();
        if (stats.generation < last) broken = true;
        last = stats.generation;
        const auto page = provider->search_with_limit("agenda", 10);
        for (const auto& result : page.results) {
          if (result.action_address.empty() || result.title.empty()) broken = true;
        }
        if (page.next && provider->cursor_is_current(*page.next)) {
          provider->query_page("agenda", page.next, 10, 256);
        }
        ++pages;
      }
    });
  }
  const auto start = provider->stats().generation;
  for (int round = 0; round < 4; ++round) {
    MailMessage m;
    m.id = new_uuid_v4();
    m.subject = "Zebrafish agenda round " + std::to_string(round);
    m.folder = FolderRole::Inbox;
    state->messages.merge(std::move(m), state->current_account_id());
    // The i == 0 term forces at least one sync per round, so each new message starts a rebuild
    // even if the index looks idle. Busy rebuilds are then waited out, for up to 2000 rounds.
    for (int i = 0; i < 2000 && (app->search().busy() || i == 0); ++i) {
      app->sync(*doc, ctx);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_FALSE(broken);
  EXPECT_GT(pages.load(), 0);
  // Four rounds, each with a new message, must raise the generation by at least four, and the last
  // message must be findable.
  EXPECT_GE(provider->stats().generation, start + 4);
  EXPECT_EQ(provider->search("zebrafish 3").results.size(), 1u);
}

}  // namespace
}  // namespace mail::core
