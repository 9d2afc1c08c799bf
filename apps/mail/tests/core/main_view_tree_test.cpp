/*
 * Checks the accessibility tree that main_view_tree builds from a MailState and a folder's
 * entries. The tests cover how list entries are named and counted, which panes appear under each
 * layout, which actions and attachments the reader exposes, and what bulk mode replaces. The last
 * test uses CommandsFixture to show that ids published in the app's tree, passed back through
 * perform_semantic_action, change the app state. The find helpers search the tree depth-first and
 * return the first match.
 */
#include "core/main_view_tree.h"

#include <gtest/gtest.h>

#include <functional>

#include "commands_fixture.h"
#include "store/mail_document.h"

namespace mail::core {
namespace {

using testing::CommandsFixture;
using vexa::ui::AccessNode;

// Pre-order search: a node is tested before its children, and children are searched in order.
const AccessNode* find(const AccessNode& n, const std::function<bool(const AccessNode&)>& match) {
  if (match(n)) return &n;
  for (const AccessNode& c : n.children) {
    if (const AccessNode* found = find(c, match)) return found;
  }
  return nullptr;
}
const AccessNode* by_id(const AccessNode& n, std::string_view id) {
  return find(n, [&](const AccessNode& x) { return x.id == id; });
}
const AccessNode* by_name(const AccessNode& n, std::string_view name) {
  return find(n, [&](const AccessNode& x) { return x.name == name; });
}
bool has(const AccessNode& n, std::string_view state) {
  return std::find(n.states.begin(), n.states.end(), state) != n.states.end();
}

// Each id is a default MessageId with n in its last byte. time is 1000 + n, so a larger n means a
// newer message. The body starts with a blank line and contains extra spaces.
MailMessage msg(int n, FolderRole folder, std::string subject, std::string thread = {}) {
  MailMessage m;
  m.id = MessageId{};
  m.id[15] = static_cast<std::uint8_t>(n);
  m.folder = folder;
  m.subject = std::move(subject);
  m.time = 1000 + n;
  m.from = {.address = "kim@example.com", .name = "Kim"};
  m.body_text = "\n  First   line \nsecond";
  if (!thread.empty()) m.thread_key = thread;
  return m;
}

// The Inbox holds two conversations: three messages sharing thread "plan@x" and one lone message.
// The Drafts message and the account named "Ann" are there for other cases.
struct TreeBench {
  TreeBench() {
    state.messages.merge(msg(1, FolderRole::Inbox, "Plan", "plan@x"));
    state.messages.merge(msg(2, FolderRole::Inbox, "Re: Plan", "plan@x"));
    state.messages.merge(msg(3, FolderRole::Inbox, "Re: Plan", "plan@x"));
    state.messages.merge(msg(4, FolderRole::Inbox, "Alone"));
    state.messages.merge(msg(5, FolderRole::Drafts, "Unfinished"));
    state.accounts.push_back(AccountSlot{.entry = {.id = "a", .config = {.display_name = "Ann"}}});
  }
  // Builds the tree from the current folder's entries, with syncing false.
  AccessNode tree(std::string_view view = "folders, message list, and reading pane") const {
    return main_view_tree(state, folder_entries(state.messages, state.current_folder), false, view);
  }
  MailState state;
};

TEST(MainViewTree, ListEntriesSayWhatTheyStandFor) {
  TreeBench b;
  b.state.selected_message = msg(4, FolderRole::Inbox, "").id;
  AccessNode t = b.tree();
  EXPECT_EQ(t.value, "Current view: folders, message list, and reading pane");
  const AccessNode* list = find(t, [](const AccessNode& n) { return n.role == "list"; });
  ASSERT_NE(list, nullptr);
  // The name counts conversations, not messages: three threaded messages plus one lone message
  // give "2 messages".
  EXPECT_EQ(list->name, "2 messages");
  ASSERT_EQ(list->children.size(), 2u);
  // Newest first: the lone message came last.
  const AccessNode& thread = list->children[1];
  EXPECT_EQ(thread.name, "Kim: Re: Plan");
  EXPECT_EQ(thread.description, "3 messages in this conversation");
  // The value is the body's first non-blank line, trimmed and with runs of spaces collapsed.
  EXPECT_EQ(thread.value, "First line");
  // Positions count from 1, so the second of two entries is (2, 2).
  EXPECT_EQ((std::pair{thread.position, thread.set_size}),
            (std::pair<std::size_t, std::size_t>{2, 2}));
  const AccessNode& alone = list->children[0];
  EXPECT_EQ(alone.description, "");
  EXPECT_TRUE(has(alone, "selected"));

  b.state.current_folder = FolderRole::Drafts;
  t = b.tree();
  EXPECT_NE(by_name(t, "Draft: Unfinished"), nullptr);

  b.state.current_folder = FolderRole::Junk;
  b.state.search_query = "  nothing ";
  // Passes empty entries with syncing true.
  const auto none = main_view_tree(b.state, {}, true, "message list");
  // The query is shown exactly as typed, spaces included.
  EXPECT_NE(by_name(none, "Search results in   nothing "), nullptr);
  EXPECT_NE(by_name(none, "No matching messages"), nullptr);
  EXPECT_EQ(none.children[0].name, "Syncing mail");
  b.state.search_query.clear();
  EXPECT_NE(by_name(main_view_tree(b.state, {}, false, "x"), "No messages in Junk"), nullptr);
}

TEST(MainViewTree, WhatIsVisibleDecides) {
  TreeBench b;
  struct Case {
    LayoutFlags flags;
    bool folders, list, reader;
  };
  // Each case gives the layout flags and whether the folders, the message list and the reader
  // should each appear.
  const std::vector<Case> cases = {
      {{false, false, false}, true, true, true},
      {{true, false, true}, true, false, false},  // the drawer covers the rest
      {{true, true, false}, false, false, true},
      {{true, false, false}, false, true, false},
  };
  for (const Case& c : cases) {
    b.state.layout = c.flags;
    const AccessNode t = b.tree();
    EXPECT_EQ(by_name(t, "Mail folders") != nullptr, c.folders);
    EXPECT_EQ(by_id(t, "mail.bulk:toggle") != nullptr, c.list);
    EXPECT_EQ(by_name(t, "No conversation selected") != nullptr, c.reader);
  }
}

TEST(MainViewTree, TheReaderNamesItsActionsAndAttachments) {
  TreeBench b;
  MailMessage m = msg(7, FolderRole::Inbox, "Figures");
  // The first attachment is downloaded and 2 bytes long. The second is not downloaded, so saving
  // it is disabled.
  m.attachments = {{.filename = "q3.pdf", .content = {1, 2}, .size = 2, .downloaded = true},
                   {.filename = "later.zip", .size = 10, .downloaded = false}};
  b.state.messages.merge(m);
  b.state.selected_message = m.id;
  b.state.previewed = m.id;
  const AccessNode t = b.tree();
  const AccessNode* r = by_name(t, "Reading: Figures");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->description,
            "Current message from Kim; 1 message in this conversation; previewing without "
            "changing its read state");
  const std::string key = store::message_key(m.id);
  EXPECT_NE(by_id(*r, "mail.reader:" + key + ":star"), nullptr);
  const AccessNode* first = by_id(*r, "mail.reader:" + key + ":save-attachment:0");
  const AccessNode* second = by_id(*r, "mail.reader:" + key + ":save-attachment:1");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->name, "Save attachment q3.pdf (2 B)");
  EXPECT_FALSE(has(*first, "disabled"));
  EXPECT_TRUE(has(*second, "disabled"));
  EXPECT_EQ(second->description, "Download this attachment before saving it");

  // In bulk mode the tree shows the selection count and a delete action in place of the reader.
  b.state.bulk_mode = true;
  b.state.bulk_selection = {msg(1, FolderRole::Inbox, "").id};
  const AccessNode bulk = b.tree();
  EXPECT_NE(by_name(bulk, "1 selected"), nullptr);
  EXPECT_NE(by_id(bulk, "mail.bulk:delete"), nullptr);
  EXPECT_EQ(by_name(bulk, "Reading: Figures"), nullptr);
}

// The identifiers the tree publishes drive the window.
TEST_F(CommandsFixture, TreeIdentifiersDriveTheApp) {
  AccessNode t = app->accessibility();
  const AccessNode* archive = by_id(t, "mail.folder:0:archive");
  ASSERT_NE(archive, nullptr);
  // Activating the published folder id switches the folder, and a fresh tree marks that folder
  // selected.
  EXPECT_TRUE(semantic(archive->id));
  EXPECT_EQ(state->current_folder, FolderRole::Archive);
  t = app->accessibility();
  EXPECT_TRUE(has(*by_id(t, "mail.folder:0:archive"), "selected"));

  EXPECT_TRUE(semantic("mail.folder:0:inbox"));
  t = app->accessibility();
  const AccessNode* list = find(t, [](const AccessNode& n) { return n.role == "list"; });
  ASSERT_TRUE(list && !list->children.empty());
  const std::string first = list->children[0].id;
  EXPECT_TRUE(semantic(first));
  EXPECT_TRUE(has(*by_id(app->accessibility(), first), "selected"));
  // Toggling bulk mode starts with an empty selection, so the tree reports "0 selected".
  EXPECT_TRUE(semantic("mail.bulk:toggle"));
  EXPECT_NE(by_name(app->accessibility(), "0 selected"), nullptr);
}

}  // namespace
}  // namespace mail::core
