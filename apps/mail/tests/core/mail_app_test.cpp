// The root's per-frame upkeep: first connection, status clearing, wake-ups, automatic refresh,
// reconciliation with the document and the welcome panel.
#include "core/mail_app.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "scenes/scenes.h"
#include "store/mail_document.h"
#include "temp_dir.h"

namespace mail::core {
namespace {

using namespace std::chrono_literals;
using engine::WorkerCommand;
using engine::WorkerEvent;

// One account's settings, just enough for the app to try to connect.
StoredConfig account_config() {
  StoredConfig c;
  c.email = "ada@example.com";
  c.imap_host = "imap.example.com";
  c.smtp_host = "smtp.example.com";
  return c;
}

// Unlike CommandsFixture, the state starts empty apart from one account, and the document lives
// only in memory.
struct AppFixture : ::testing::Test {
  void SetUp() override {
    dir = temp.path();
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    auto [cmd_tx, cmd_rx] = vexa::make_channel<WorkerCommand>();
    auto [ev_tx, ev_rx] = vexa::make_channel<WorkerEvent>();
    commands = std::move(cmd_rx);
    events = ev_tx;
    engine::WorkerHandle handle;
    handle.commands = cmd_tx;
    handle.events = std::move(ev_rx);
    state = std::make_shared<MailState>();
    state->accounts.push_back(
        AccountSlot{store::AccountEntry{"ada@example.com", account_config(), true, false}});
    app = std::make_unique<MailApp>(state, std::move(handle),
                                    PersistenceLocation{PersistenceLocation::Kind::Directory, dir});
    doc = vexa::persist::open_memory();
    ctx.now = vexa::ui::Clock::now();
  }

  // Moves the shared clock forward before syncing, so timed behaviour can be stepped exactly.
  void frame(std::chrono::milliseconds advance = 0ms) {
    ctx.now += advance;
    app->sync(*doc, ctx);
  }
  // Drains every pending command and keeps only the kind bytes.
  std::vector<std::uint8_t> sent_kinds() {
    std::vector<std::uint8_t> kinds;
    std::optional<WorkerCommand> c;
    while (commands.try_recv(c) == vexa::TryRecv::Value) kinds.push_back(engine::kind(*c));
    return kinds;
  }

  vexa::testing::TempDir temp{"vexa-app-test"};
  std::filesystem::path dir;
  vexa::Receiver<WorkerCommand> commands;
  vexa::Sender<WorkerEvent> events;
  SharedState state;
  std::unique_ptr<MailApp> app;
  std::unique_ptr<vexa::persist::Document> doc;
  vexa::ui::FrameContext ctx;
};

// The first frame sends exactly two commands; the next frame sends none.
TEST_F(AppFixture, FirstFrameConnectsThenSyncsOnce) {
  frame();
  EXPECT_EQ(sent_kinds(), (std::vector<std::uint8_t>{0, 1}));
  EXPECT_EQ(state->status, "Syncing…");
  EXPECT_TRUE(app->needs_idle_sync());
  frame(16ms);
  EXPECT_TRUE(sent_kinds().empty());
  // The selected account was saved as active in the persistence location.
  EXPECT_TRUE(std::filesystem::exists(dir / "accounts.json"));
}

// Timing is measured from the frame that sees a change. "one" is seen at 0 ms and is still shown
// at 3400 ms, which is under 3.5 s. "two" is first seen at 3600 ms and is still shown at 7000 ms,
// 3400 ms later. Setting the same "two" again does not restart the clock, so at 7150 ms (3550 ms
// after 3600) it is cleared.
TEST_F(AppFixture, StatusClearsThreeAndAHalfSecondsAfterItLastChanged) {
  frame();
  state->set_status("one");
  frame();
  frame(3400ms);
  EXPECT_EQ(state->status, "one");
  state->set_status("two");  // a different text restarts the clock
  frame(200ms);
  frame(3400ms);
  EXPECT_EQ(state->status, "two");
  state->set_status("two");  // the same text does not
  frame(150ms);
  EXPECT_FALSE(state->status.has_value());
}

// Right after the first frame the app is busy, so the next wake-up is at most about one frame
// away. A second call in the same frame returns the same instant.
TEST_F(AppFixture, WakeUpEvery16MsWhileBusy) {
  frame();
  auto before = vexa::ui::Clock::now();
  auto wake = app->next_wakeup();
  ASSERT_TRUE(wake.has_value());
  EXPECT_LE(*wake - before, 20ms);
  EXPECT_EQ(app->next_wakeup(), wake);  // reused within the frame
}

// last_refresh_minute is set by hand to step time in minutes. Five minutes is past the threshold,
// three minutes is not.
TEST_F(AppFixture, AutomaticRefreshOnlyWhenIdleAndAfterFourMinutes) {
  frame();
  std::vector<std::pair<std::uint8_t, engine::RequestId>> first;
  std::optional<WorkerCommand> c;
  while (commands.try_recv(c) == vexa::TryRecv::Value)
    first.emplace_back(engine::kind(*c), engine::request_id(*c));
  // The two commands from the first frame stay outstanding until Finished events answer them.
  ASSERT_EQ(first.size(), 2u);

  app->core().last_refresh_minute = now_minutes() - 5;
  frame();
  EXPECT_TRUE(sent_kinds().empty()) << "a request is outstanding";

  // Each Finished echoes a command's kind and request id back. Only after both are answered does
  // busy() turn false.
  for (auto [kind, id] : first) events.send(engine::Finished{kind, id});
  app->core().last_refresh_minute = now_minutes() - 3;
  frame();
  EXPECT_FALSE(app->core().busy());
  EXPECT_TRUE(sent_kinds().empty()) << "not yet four minutes";

  app->core().last_refresh_minute = now_minutes() - 5;
  frame();
  EXPECT_EQ(sent_kinds(), (std::vector<std::uint8_t>{1}));
  EXPECT_EQ(state->status, "Syncing…");
}

// The document is the source of truth for read state and purging, and the store is corrected from
// it on every sync.
TEST_F(AppFixture, DocumentValuesWinOverTheStoreEachFrame) {
  MailMessage m;
  // A nonzero last byte keeps this id apart from a default MessageId.
  m.id[15] = 7;
  m.seen = true;
  state->messages.merge(m);
  frame();
  const std::string key = uuid_text(m.id);
  EXPECT_EQ(store::read_flag(*doc, key), true);
  store::set_read(*doc, key, false);
  frame();
  EXPECT_FALSE(state->messages.find(m.id)->seen);
  // A refetch replaces the record; the next frame restores the local value.
  state->messages.merge(m);
  frame();
  EXPECT_FALSE(state->messages.find(m.id)->seen);
  store::mark_purged(*doc, key);
  frame();
  EXPECT_FALSE(state->messages.contains(m.id));
}

// "Add account" once opened a sheet that drew nothing and swallowed every key for good.
TEST(Welcome, AddAccountOpensAWorkingSheetAndCancelBringsTheWelcomeBack) {
  // No worker and a default persistence location: nothing is connected and no account exists, so
  // the welcome panel shows.
  auto state = std::make_shared<MailState>();
  MailApp app(state, std::nullopt, PersistenceLocation{});
  auto doc = vexa::persist::open_memory();
  vexa::ui::FrameContext ctx;
  ctx.window = {1100, 780};
  app.sync(*doc, ctx);
  EXPECT_TRUE(app.welcome_shown());
  EXPECT_EQ(app.children().size(), 1u);
  ASSERT_TRUE(app.perform_semantic_action("mail.add-account", "activate", *doc));
  EXPECT_TRUE(app.setup_open());
  EXPECT_FALSE(app.welcome_shown());
  ASSERT_EQ(app.children().size(), 1u);
  // The sheet is hosted inside the single NavShell child rather than added beside the welcome
  // panel.
  EXPECT_EQ(app.children()[0]->type_name(), "NavShell");
  EXPECT_EQ(app.accessibility().name, "Mail account setup");

  // The e-mail field has the focus and takes typing.
  app.handle_event(vexa::ui::TextEvent{"ann@example.org"}, *doc);
  // input(1) is the e-mail field, and it already has the focus when the sheet opens.
  EXPECT_EQ(app.setup_sheet().input(1).text(), "ann@example.org");
  app.handle_event(vexa::ui::KeyEvent{.key = "Escape"}, *doc);
  EXPECT_FALSE(app.setup_open());
  EXPECT_TRUE(app.welcome_shown());
  // After Escape the sheet's cancel action no longer exists, so performing it fails.
  EXPECT_FALSE(app.perform_semantic_action("mail.setup:cancel", "activate", *doc));
}

// A missing or unknown scene name gets the default 1280×800. Named scenes have their own sizes.
TEST(Scenes, SizeRuleAndNames) {
  EXPECT_EQ(scene_names().size(), 23u);
  struct Case {
    std::optional<std::string> name;
    std::pair<std::uint32_t, std::uint32_t> size;
  };
  for (const Case& c : std::vector<Case>{{std::nullopt, {1280, 800}},
                                         {"narrow_drawer", {560, 860}},
                                         {"mid", {1000, 720}},
                                         {"reply", {1180, 820}},
                                         {"error", {1100, 780}},
                                         {"html_mail", {1280, 820}},
                                         {"no-such-scene", {1280, 800}}}) {
    EXPECT_EQ(scene_window_size(c.name), c.size) << c.name.value_or("(none)");
  }
}

// Each scene is shown after its first frame, over its own document.
struct SceneRun {
  // Every scene is synced once at 1280×800, whatever its own window size is.
  explicit SceneRun(const std::string& name) : root(build_scene(name)) {
    app = dynamic_cast<MailApp*>(root.widget.get());
    vexa::ui::FrameContext ctx;
    ctx.now = vexa::ui::Clock::now();
    ctx.window = {1280, 800};
    app->sync(*doc, ctx);
  }
  // Removes the scene's sample directory when the run ends.
  ~SceneRun() {
    if (!root.document_dir.empty()) std::filesystem::remove_all(root.document_dir);
  }
  vexa::ui::LaunchedRoot root;
  MailApp* app = nullptr;
  std::unique_ptr<vexa::persist::Document> doc = vexa::persist::open_memory();
};

// The sheet draws above the composer window, so it must also be the one that takes the keys.
TEST(Welcome, ASheetOpenedBesideTheComposerTakesTheKeyboard) {
  SceneRun run("wide");
  run.app->core().composer().open = true;
  run.app->state().queue(intent::OpenAccountSetup{.edit = false, .account_index = 0});
  // Dispatches the queued intent directly, without a frame, so the sheet opens while the composer
  // flag is already set.
  run.app->dispatch_intents(run.doc.get());
  ASSERT_TRUE(run.app->setup_open());
  run.app->handle_event(vexa::ui::TextEvent{"kim@example.org"}, *run.doc);
  EXPECT_EQ(run.app->setup_sheet().input(1).text(), "kim@example.org");
  run.app->handle_event(vexa::ui::KeyEvent{.key = "Escape"}, *run.doc);
  EXPECT_FALSE(run.app->setup_open());
  // Escape goes to the sheet, the topmost layer, and leaves the composer open underneath.
  EXPECT_TRUE(run.app->core().composer().open) << "Escape closed only the front layer";
}

TEST(Scenes, ShowTheirStates) {
  {
    SceneRun search("search");
    EXPECT_EQ(search.app->state().search_query, "spatial");
    EXPECT_FALSE(search.app->commands().visible_list().empty());
    EXPECT_EQ(search.app->main_view().list().search_input()->text(), "spatial");
  }
  {
    SceneRun menu("context_menu");
    // The scene opens the context menu for the selected message at (790, 206).
    const auto& open = menu.app->context_menu_layer().state();
    ASSERT_TRUE(open.has_value());
    EXPECT_EQ(open->message, menu.app->state().selected_message);
    EXPECT_EQ(open->at.x, 790);
    EXPECT_EQ(open->at.y, 206);
  }
  {
    // The newsletter, whose page the reader prepares even where only its safe text shows.
    SceneRun html("html_mail");
    const MailState& st = html.app->state();
    ASSERT_TRUE(st.selected_message);
    const MailMessage* shown = st.messages.find(*st.selected_message);
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->html);
    EXPECT_EQ(shown->folder, st.current_folder);
  }
  {
    SceneRun preview("preview");
    EXPECT_TRUE(preview.app->state().previewing());
    EXPECT_TRUE(preview.app->take_show_reader()) << "the reader is asked for";
  }
  {
    // Two Inbox messages are moved to Trash as the user would, then selected for deletion.
    SceneRun purge("bulk_purge_confirmation");
    const MailState& st = purge.app->state();
    EXPECT_EQ(st.current_folder, FolderRole::Trash);
    ASSERT_EQ(st.bulk_selection.size(), 2u);
    for (const MessageId& id : st.bulk_selection) {
      EXPECT_EQ(st.messages.find(id)->folder, FolderRole::Trash);
      EXPECT_EQ(store::folder(*purge.doc, store::message_key(id)), FolderRole::Trash);
    }
    EXPECT_TRUE(purge.app->purge_confirmation().is_open());
    EXPECT_EQ(purge.app->purge_confirmation().count(), 2u);
  }
  {
    SceneRun setup("setup");
    EXPECT_TRUE(setup.app->setup_open());
    // The setup scene edits account 0, so the e-mail field is filled from that account.
    EXPECT_EQ(setup.app->setup_sheet().editing(), std::optional<std::size_t>(0));
    EXPECT_EQ(setup.app->setup_sheet().input(1).text(),
              setup.app->state().accounts[0].entry.config.email);
  }
  {
    SceneRun oauth("setup_oauth");
    const SetupSheet& sheet = oauth.app->setup_sheet();
    EXPECT_FALSE(sheet.editing().has_value());
    EXPECT_EQ(sheet.auth(), AuthMethod::OAuth);
    EXPECT_EQ(sheet.provider(), setup::OAuthProvider::Google);
    // input(4) is the IMAP host field.
    EXPECT_FALSE(sheet.input(4).text().empty()) << "the preset filled the IMAP host";
  }
  {
    SceneRun error("error");
    EXPECT_TRUE(error.app->setup_open());
    EXPECT_FALSE(error.app->setup_sheet().editing().has_value());
    EXPECT_EQ(
        error.app->state().status,
        "Couldn’t connect to IMAP. Check the server, port, and TLS settings, then try again.");
  }
}

TEST(Scenes, WithoutATemporaryDirectoryASceneKeepsEverythingInMemory) {
  // TMPDIR is saved and then pointed at a directory that does not exist. It is restored, or unset
  // if it was never set, before any expectation runs.
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old ? old : "";
  setenv("TMPDIR", "/nonexistent/vexa-no-such-dir", 1);
  auto root = build_scene(std::string("wide"));
  if (old) {
    setenv("TMPDIR", saved.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  EXPECT_TRUE(root.in_memory) << "never the user's own document";
  EXPECT_TRUE(root.document_dir.empty());
  auto* app = dynamic_cast<MailApp*>(root.widget.get());
  // With no directory available, the app's persistence location kind is None.
  EXPECT_EQ(app->core().location().kind, PersistenceLocation::Kind::None);
}

TEST(Scenes, OfflineScenesNeverConnect) {
  // Each of these scenes has no worker, but still gets a sample directory with this prefix. The
  // directory is deleted at the end of each iteration.
  for (const char* name : {"wide", "firstrun", "loading", "empty", "offline"}) {
    auto root = build_scene(std::string(name));
    auto* app = dynamic_cast<MailApp*>(root.widget.get());
    ASSERT_NE(app, nullptr);
    EXPECT_FALSE(app->core().has_worker());
    EXPECT_EQ(root.document_dir.filename().string().rfind("vexa-mail-sample-", 0), 0u);
    EXPECT_FALSE(root.in_memory);
    std::filesystem::remove_all(root.document_dir);
  }
}

}  // namespace
}  // namespace mail::core
