// The composer as the root runs it: replies, replies to all and forwards filled from the
// selected message, saving a draft, a reset made behind the surface's back, and the format
// preference written beside the document.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/mail_app.h"
#include "scenes/scenes.h"
#include "store/mail_document.h"

namespace mail::core {
namespace {

// Runs the "wide" scene's root against its own in-memory document, so stored drafts never touch
// the scene's directory.
struct ComposerRun : ::testing::Test {
  void SetUp() override {
    root = build_scene(std::string("wide"));
    // If the scene's root is not a MailApp, the cast yields null and the fixture stops here.
    app = dynamic_cast<MailApp*>(root.widget.get());
    ASSERT_NE(app, nullptr);
    ctx.now = vexa::ui::Clock::now();
    ctx.window = {1280, 800};
    // The first sync gives the scene a selected message, which the rest of SetUp needs.
    app->sync(*doc, ctx);
    ASSERT_TRUE(app->state().selected_message.has_value());
    // The selected message as a reply needs it: a Message-ID, and others to reply to.
    MailMessage m = *app->state().messages.find(*app->state().selected_message);
    m.message_id = "orig-1@example.org";
    m.references = {"root@example.org"};
    // The account's own address is put in To, so the reply-all test can show it gets dropped.
    m.to = {{own_address(), "Me"}, {"kim@example.org", std::nullopt}};
    m.cc = {{"lee@example.org", "Lee"}};
    // Leading blank line and runs of spaces; the reply test expects the first quoted line to read
    // "> Shall we meet?".
    m.body_text = "\n  Shall   we meet?\nMore";
    original = m;
    app->state().messages.merge(std::move(m));
  }
  void TearDown() override {
    // Removes the scene's sample directory, if build_scene made one.
    if (!root.document_dir.empty()) std::filesystem::remove_all(root.document_dir);
  }
  // Each frame moves the clock 16 ms and syncs. Queued intents and composer changes take effect at
  // the next sync.
  void frame() {
    ctx.now += std::chrono::milliseconds(16);
    app->sync(*doc, ctx);
  }
  std::string own_address() { return app->state().current_account()->entry.config.email; }
  // The surface counts as open when the root's accessible name is the composer's.
  bool surface_open() { return app->accessibility().name == "Compose email"; }
  void act(std::string_view id) {
    ASSERT_TRUE(app->perform_semantic_action(id, "activate", *doc)) << id;
  }

  vexa::ui::LaunchedRoot root;
  MailApp* app = nullptr;
  MailMessage original;
  std::unique_ptr<vexa::persist::Document> doc = vexa::persist::open_memory();
  vexa::ui::FrameContext ctx;
};

TEST_F(ComposerRun, RKeyRepliesToTheSelectedMessageThreadedUnderIt) {
  app->handle_event(vexa::ui::KeyEvent{.key = "r"}, *doc);
  frame();
  ASSERT_TRUE(app->core().composer().open);
  ASSERT_TRUE(surface_open());
  const DraftData d = app->composer().capture();
  EXPECT_EQ(d.subject.rfind("Re: ", 0), 0u) << d.subject;
  EXPECT_NE(d.to.find(original.from.address), std::string::npos) << d.to;
  EXPECT_NE(d.body.find("> Shall we meet?"), std::string::npos) << d.body;
  EXPECT_EQ(d.in_reply_to, "<orig-1@example.org>");
  // References hold the original's references followed by its own Message-ID, each in angle
  // brackets and separated by spaces.
  EXPECT_EQ(d.references, "<root@example.org> <orig-1@example.org>");
  EXPECT_TRUE(d.cc.empty());

  // Typing goes to the body, above the quote.
  app->handle_event(vexa::ui::TextEvent{"Yes."}, *doc);
  EXPECT_EQ(app->composer().capture().body.rfind("Yes.", 0), 0u);
}

TEST_F(ComposerRun, ReplyAllFillsCcAndForwardStartsWithoutRecipients) {
  const MessageId id = original.id;
  app->state().queue(intent::ReplyAll{id});
  frame();
  DraftData d = app->composer().capture();
  // Kim has no display name, so the address is bare; Lee is shown as "Lee <address>". The
  // account's own address from To is left out.
  EXPECT_EQ(d.cc, "kim@example.org, Lee <lee@example.org>") << "the account's own left out";
  EXPECT_TRUE(app->composer().cc_bcc_shown());
  EXPECT_TRUE(d.in_reply_to.has_value());

  app->state().queue(intent::Forward{id});
  frame();
  d = app->composer().capture();
  EXPECT_EQ(d.subject, "Fwd: " + original.subject);
  EXPECT_TRUE(d.to.empty());
  EXPECT_TRUE(d.cc.empty()) << "nothing left over from the reply";
  EXPECT_FALSE(d.in_reply_to.has_value()) << "a forward is no reply";
  EXPECT_EQ(app->composer().focus(), ComposerFocus::To);

  // A message that is no longer loaded does nothing.
  app->state().messages.clear();
  app->composer().close();
  app->core().composer().open = false;
  app->state().queue(intent::Reply{id});
  frame();
  EXPECT_FALSE(app->core().composer().open);
}

TEST_F(ComposerRun, SavingADraftStoresItAndCloses) {
  app->state().queue(intent::ComposeNew{});
  frame();
  ASSERT_TRUE(app->set_semantic_value("mail.compose:field:to", "ann@example.org", *doc));
  ASSERT_TRUE(app->set_semantic_value("mail.compose:field:subject", "Plans", *doc));
  ASSERT_TRUE(app->set_semantic_value("mail.compose:field:body", "See you", *doc));
  const DraftData expected = app->composer().capture();
  act("mail.compose:save");
  // The stored draft must equal what the fields held just before saving.
  EXPECT_EQ(store::load_draft(*doc), expected);
  EXPECT_EQ(app->state().status, "Draft saved to Drafts.");
  frame();
  EXPECT_FALSE(app->core().composer().open);
  EXPECT_FALSE(surface_open());
  // Once the composer is closed, its send action is no longer available.
  EXPECT_FALSE(app->perform_semantic_action("mail.compose:send", "activate", *doc));
}

TEST_F(ComposerRun, AResetAfterDeliveryClosesTheSurface) {
  app->state().queue(intent::ComposeNew{});
  frame();
  ASSERT_TRUE(surface_open());
  // Only the core state is reset, not the surface. The next frame must notice this and close the
  // surface.
  app->core().composer().reset();
  frame();
  EXPECT_FALSE(surface_open());
  EXPECT_FALSE(app->composer().is_open());
  // The next composer opens fresh and stays open across frames.
  app->state().queue(intent::ComposeNew{});
  frame();
  // The second frame checks that the new composer is not closed again by the earlier reset.
  frame();
  EXPECT_TRUE(surface_open());
}

TEST_F(ComposerRun, EscapeClosesWithoutStoring) {
  app->state().queue(intent::ComposeNew{});
  frame();
  app->handle_event(vexa::ui::TextEvent{"x@example.org"}, *doc);
  app->handle_event(vexa::ui::KeyEvent{.key = "Escape"}, *doc);
  frame();
  EXPECT_FALSE(app->core().composer().open);
  // A default DraftData shows that nothing was written.
  EXPECT_EQ(store::load_draft(*doc), DraftData{});
}

TEST_F(ComposerRun, TheFormatSwitchIsTheStoredPreference) {
  ASSERT_FALSE(root.document_dir.empty());
  // Reads the file again on each call, so each check sees what the latest toggle wrote.
  const auto read_preference = [&] {
    std::ifstream in(root.document_dir / "mail-local.json");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  app->state().queue(intent::ComposeNew{});
  frame();
  act("mail.compose:format");
  EXPECT_TRUE(app->core().composer().plain_text);
  EXPECT_NE(read_preference().find("\"compose_format\":\"text\""), std::string::npos)
      << read_preference();
  act("mail.compose:format");
  EXPECT_NE(read_preference().find("\"compose_format\":\"html\""), std::string::npos)
      << read_preference();
}

}  // namespace
}  // namespace mail::core
