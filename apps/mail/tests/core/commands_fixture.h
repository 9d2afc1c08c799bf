/*
 * Drives a MailApp built over the sample mailbox the way a host would, while the test holds the
 * far ends of both worker channels. It drains the commands the app sends and can push worker
 * events back. The document is a SQLite file in a temporary directory, wrapped in CommitSwitch so
 * a test can make commits fail. SetUp runs one sync, keeps the commands from that frame in
 * first_commands, and clears the status, so each test starts with an empty channel and no status
 * text. The helpers key, press and semantic feed input through the same *doc that sync uses.
 */
#pragma once
// The root over the sample mailbox with a recording worker channel and a document on disk, driven
// through its input and semantic entry points as the hosts drive it.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/mail_app.h"
#include "scenes/scenes.h"
#include "mailbox/conversations.h"
#include "store/mail_document.h"
#include "temp_dir.h"

namespace mail::core::testing {

// The real document, whose commits can be made to fail as on a full disk.
class CommitSwitch final : public vexa::persist::Document {
 public:
  // Takes ownership of the real document. Every override except commit forwards straight to it.
  explicit CommitSwitch(std::unique_ptr<vexa::persist::Document> inner)
      : inner_(std::move(inner)) {}
  // Left empty, commits reach the inner document. Tests reach this through the fixture's disk
  // pointer.
  std::optional<std::string> failure;  // set: every commit fails with this text

  using NodeId = vexa::persist::NodeId;
  std::optional<vexa::persist::Kind> kind(NodeId n) const override { return inner_->kind(n); }
  std::optional<NodeId> get(NodeId m, std::string_view k) const override {
    return inner_->get(m, k);
  }
  std::vector<std::string> keys(NodeId m) const override { return inner_->keys(m); }
  std::vector<NodeId> elements(NodeId l) const override { return inner_->elements(l); }
  std::optional<std::string> string_value(NodeId n) const override {
    return inner_->string_value(n);
  }
  std::optional<bool> bool_value(NodeId n) const override { return inner_->bool_value(n); }
  NodeId put_map(NodeId m, std::string_view k) override { return inner_->put_map(m, k); }
  NodeId put_list(NodeId m, std::string_view k) override { return inner_->put_list(m, k); }
  void put_string(NodeId m, std::string_view k, std::string_view v) override {
    inner_->put_string(m, k, v);
  }
  void put_bool(NodeId m, std::string_view k, bool v) override { inner_->put_bool(m, k, v); }
  void remove(NodeId m, std::string_view k) override { inner_->remove(m, k); }
  void list_push_string(NodeId l, std::string_view v) override { inner_->list_push_string(l, v); }
  void list_remove(NodeId l, std::size_t i) override { inner_->list_remove(l, i); }
  std::uint64_t revision() const override { return inner_->revision(); }
  bool has_pending_changes() const override { return inner_->has_pending_changes(); }
  // While failure is set, the inner document is never asked to commit, so it keeps whatever it
  // holds as pending.
  std::expected<void, std::string> commit() override {
    if (failure) return std::unexpected(*failure);
    return inner_->commit();
  }
  void discard_pending() override { inner_->discard_pending(); }
  nlohmann::json to_json() const override { return inner_->to_json(); }

 private:
  std::unique_ptr<vexa::persist::Document> inner_;
};

// Each test gets its own temporary directory, channel pair, sample state and on-disk document.
struct CommandsFixture : ::testing::Test {
  void SetUp() override {
    dir = temp.path();
    // Any code that resolves the configuration directory from XDG_CONFIG_HOME now writes inside
    // the test's directory instead of the user's.
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    // The app receives the command sender and the event receiver through the WorkerHandle. The
    // test keeps the command receiver and the event sender.
    auto [cmd_tx, cmd_rx] = vexa::make_channel<engine::WorkerCommand>();
    auto [ev_tx, ev_rx] = vexa::make_channel<engine::WorkerEvent>();
    commands = std::move(cmd_rx);
    events = ev_tx;
    engine::WorkerHandle handle;
    handle.commands = cmd_tx;
    handle.events = std::move(ev_rx);
    state = sample_state();
    app = std::make_unique<MailApp>(state, std::move(handle),
                                    PersistenceLocation{PersistenceLocation::Kind::Directory, dir});
    // This is a second handle on the file in the persistence directory. If opening fails,
    // ASSERT_TRUE returns from SetUp and leaves doc null.
    auto opened = vexa::persist::open_file(dir / "document.sqlite3");
    ASSERT_TRUE(opened.has_value()) << opened.error();
    auto wrapped = std::make_unique<CommitSwitch>(std::move(*opened));
    // The raw pointer is taken before ownership moves into doc. It stays usable only as long as
    // doc lives.
    disk = wrapped.get();
    doc = std::move(wrapped);
    ctx.now = vexa::ui::Clock::now();
    ctx.window = {1280, 800};
    // The first sync sends the initial commands, and they are drained into first_commands right
    // after. Later calls to sent() therefore see only what the test itself caused.
    app->sync(*doc, ctx);
    first_commands = sent();  // the first frame's Connect and SyncFolder
    state->clear_status();
  }
  // The app is destroyed before the document it was synced against.
  void TearDown() override {
    app.reset();
    doc.reset();
  }

  // Sends the key as built, then sends it again with pressed set to false and no text, so each
  // call is a full press and release. Only single-character keys without ctrl carry text. For
  // example, key("r") types "r", while key("a", false, true) types nothing. The result of the
  // press is returned, not the result of the release.
  vexa::ui::EventResult key(std::string name, bool shift = false, bool ctrl = false) {
    vexa::ui::KeyEvent e;
    e.key = std::move(name);
    e.modifiers.shift = shift;
    e.modifiers.ctrl = ctrl;
    if (e.key.size() == 1 && !ctrl) e.text = e.key;
    auto result = app->handle_event(e, *doc);
    e.pressed = false;
    e.text.clear();
    app->handle_event(e, *doc);
    return result;
  }
  // Sends a single press with no matching release.
  vexa::ui::EventResult press(double x, double y,
                              vexa::ui::PointerButton button = vexa::ui::PointerButton::Primary) {
    vexa::ui::PointerEvent e;
    e.type = vexa::ui::PointerEvent::Type::Press;
    e.x = x;
    e.y = y;
    e.button = button;
    return app->handle_event(e, *doc);
  }
  bool semantic(const std::string& id, std::string_view action = "activate") {
    return app->perform_semantic_action(id, action, *doc);
  }

  // Commands the worker received since the last call.
  std::vector<engine::WorkerCommand> sent() {
    // Reads without blocking until try_recv reports anything other than a value, so commands
    // already taken by an earlier call are gone.
    std::vector<engine::WorkerCommand> out;
    std::optional<engine::WorkerCommand> c;
    while (commands.try_recv(c) == vexa::TryRecv::Value) out.push_back(std::move(*c));
    return out;
  }
  // Drains the channel like sent(), keeping only each command's kind byte.
  std::vector<std::uint8_t> sent_kinds() {
    std::vector<std::uint8_t> kinds;
    for (const auto& c : sent()) kinds.push_back(engine::kind(c));
    return kinds;
  }

  // Visits every message; if several share the subject, the last one visited wins. When none
  // matches, the EXPECT fails and the default MessageId is returned.
  MessageId id_of(std::string_view subject) const {
    MessageId found{};
    state->messages.for_each([&](const MailMessage& m) {
      if (m.subject == subject) found = m.id;
    });
    EXPECT_NE(found, MessageId{}) << subject;
    return found;
  }
  // Precondition: the id must be in the store, because the result of find is dereferenced
  // directly.
  const MailMessage& message(const MessageId& id) const { return *state->messages.find(id); }
  std::string key_of(const MessageId& id) const { return store::message_key(id); }

  vexa::testing::TempDir temp{"vexa-commands-test"};
  std::filesystem::path dir;
  vexa::Receiver<engine::WorkerCommand> commands;
  vexa::Sender<engine::WorkerEvent> events;
  SharedState state;
  std::unique_ptr<MailApp> app;
  std::unique_ptr<vexa::persist::Document> doc;
  CommitSwitch* disk = nullptr;
  vexa::ui::FrameContext ctx;
  std::vector<engine::WorkerCommand> first_commands;
};

// Subjects that id_of looks up in the sample mailbox.
inline constexpr std::string_view kNewestInbox = "Re: Team offsite in Lisbon: agenda draft";
inline constexpr std::string_view kInvite =
    "Invitation: Design review: onboarding flow @ Thu 23 May 10:00";
inline constexpr std::string_view kParcel = "Your order #58213 has shipped";
inline constexpr std::string_view kPromo = "Last chance: 20% off all cables";
inline constexpr std::string_view kStandup = "Standup moved to 9:45 today";

}  // namespace mail::core::testing
