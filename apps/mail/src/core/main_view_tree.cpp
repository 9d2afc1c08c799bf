/*
 * Builds the accessibility tree for the main mail view from the state and the already computed
 * list of visible conversations. main_view_tree adds status nodes and then picks panes by layout.
 * The panes are the per-account folder tree, the message list with its bulk-action controls, and
 * the reader with its message and attachment buttons. Each actionable node carries an id such as
 * "mail.message:<key>" or "mail.bulk:archive", so the id formats built here decide what activating
 * a node refers to.
 */
#include "core/main_view_tree.h"

#include <fmt/format.h>

#include <algorithm>

#include "mailbox/ascii_text.h"
#include "store/account_list.h"
#include "store/mail_document.h"
#include "vexa/ui/format.h"
#include "views/pane_texts.h"

namespace mail::core {
namespace {

using vexa::ui::AccessNode;

// The id defaults to empty for containers and texts that nothing targets.
AccessNode node(std::string role, std::string name, std::string id = {}) {
  AccessNode n;
  n.role = std::move(role);
  n.name = std::move(name);
  n.id = std::move(id);
  return n;
}

std::string sender(const MailMessage& m) {
  return m.from.name && !m.from.name->empty() ? *m.from.name : m.from.address;
}

AccessNode folders(const MailState& st) {
  AccessNode group = node("group", "Mail folders");
  // Accounts are identified by their position in st.accounts, e.g. the third account is
  // "mail.account:2" and its folders are "mail.folder:2:<key>".
  for (std::size_t i = 0; i < st.accounts.size(); ++i) {
    const AccountSlot& slot = st.accounts[i];
    AccessNode account = node("list_item", store::account_label(slot.entry.config),
                              fmt::format("mail.account:{}", i));
    const bool selected = i == st.current_account_index();
    if (selected) account.states.push_back("selected");
    // A collapsed account gets neither the "expanded" state nor any folder children.
    if (!slot.collapsed) {
      account.states.push_back("expanded");
      for (const FolderRole role : kShownFolderOrder) {
        AccessNode folder = node("list_item", std::string(display_name(role)),
                                 fmt::format("mail.folder:{}:{}", i, folder_key(role)));
        // Only the current folder of the selected account is marked, so the same folder under
        // another account stays unselected.
        if (selected && role == st.current_folder) folder.states.push_back("selected");
        account.children.push_back(std::move(folder));
      }
    }
    group.children.push_back(std::move(account));
  }
  return group;
}

void message_list(const MailState& st, const std::vector<VisibleEntry>& visible,
                  std::vector<AccessNode>& out) {
  // The trimmed query decides between browsing and search wording, while the list name shows the
  // query as typed.
  const std::string_view query = trim_ascii(st.search_query);
  AccessNode list =
      node("list", query.empty() ? fmt::format("{} messages", visible.size())
                                 : fmt::format("Search results in {}", st.search_query));
  for (std::size_t i = 0; i < visible.size(); ++i) {
    const MailMessage* m = st.messages.find(visible[i].id);
    // Ids no longer in the store are skipped; position and set size still count over the whole
    // visible list.
    if (m == nullptr) continue;
    AccessNode item =
        node("list_item",
             m->folder == FolderRole::Drafts ? "Draft: " + m->subject
                                             : fmt::format("{}: {}", sender(*m), m->subject),
             "mail.message:" + store::message_key(m->id));
    item.value = views::snippet(m->body_text);
    item.position = i + 1;
    item.set_size = visible.size();
    // In bulk mode, selection means membership in bulk_selection; otherwise only the single
    // selected message counts.
    const bool selected = st.bulk_mode
                              ? std::find(st.bulk_selection.begin(), st.bulk_selection.end(),
                                          m->id) != st.bulk_selection.end()
                              : st.selected_message == m->id;
    if (selected) item.states.push_back("selected");
    // A count above one marks a conversation, e.g. 4 gives "4 messages in this conversation".
    if (visible[i].count > 1) {
      item.description = fmt::format("{} messages in this conversation", visible[i].count);
    }
    list.children.push_back(std::move(item));
  }
  out.push_back(std::move(list));
  out.push_back(node("button",
                     st.bulk_mode ? "Done selecting messages" : "Select messages for bulk actions",
                     "mail.bulk:toggle"));
  if (st.bulk_mode) {
    AccessNode bulk = node("group", fmt::format("{} selected", st.bulk_selection.size()));
    bulk.children.push_back(node("button", "Select all visible messages", "mail.bulk:select-all"));
    bulk.children.push_back(node("button", "Archive selected messages", "mail.bulk:archive"));
    bulk.children.push_back(node("button", "Mark selected messages read", "mail.bulk:read"));
    bulk.children.push_back(node("button", "Mark selected messages unread", "mail.bulk:unread"));
    // all_of is true for an empty range, hence the explicit emptiness check. With nothing selected
    // the button offered is the move to Trash, and purge appears only when every selected id is
    // found and already in Trash.
    const bool all_trashed =
        !st.bulk_selection.empty() &&
        std::all_of(st.bulk_selection.begin(), st.bulk_selection.end(), [&](const MessageId& id) {
          const MailMessage* m = st.messages.find(id);
          return m != nullptr && m->folder == FolderRole::Trash;
        });
    bulk.children.push_back(
        all_trashed
            ? node("button", "Delete selected trashed messages permanently", "mail.bulk:purge")
            : node("button", "Move selected messages to Trash", "mail.bulk:delete"));
    out.push_back(std::move(bulk));
  }
  // The empty-state text comes after the list and its controls, and its wording depends on whether
  // a search is active.
  if (visible.empty()) {
    out.push_back(node(
        "text", query.empty() ? fmt::format("No messages in {}", display_name(st.current_folder))
                              : std::string("No matching messages")));
  }
}

AccessNode reader(const MailState& st) {
  // During bulk selection the reader shows only a hint and no message actions.
  if (st.bulk_mode) {
    AccessNode n = node("text", "");
    n.description =
        "Choose a batch action in the message list. Individual message actions are paused while "
        "selecting.";
    return n;
  }
  const MailMessage* m = st.selected_message ? st.messages.find(*st.selected_message) : nullptr;
  // The conversation size is computed only while the selected message still exists, and a count of
  // zero is treated like no selection.
  const std::size_t count = m ? reader_conversation(st.messages, m->id).size() : 0;
  if (m == nullptr || count == 0) {
    AccessNode n = node("text", "No conversation selected");
    n.description = "Select a conversation to read";
    return n;
  }
  const std::string key = store::message_key(m->id);
  AccessNode r = node("group", "Reading: " + m->subject);
  r.description =
      fmt::format("Current message from {}; {} message{} in this conversation{}", sender(*m), count,
                  views::plural_s(count),
                  st.previewing() ? "; previewing without changing its read state" : "");
  AccessNode actions = node("group", "Message actions");
  // Each action id has the form "mail.reader:<message key>:<action>", e.g.
  // "mail.reader:<key>:archive".
  for (const auto& [name, action] :
       {std::pair{"Reply", "reply"}, std::pair{"Archive", "archive"}, std::pair{"Delete", "delete"},
        std::pair{"Toggle star", "star"}, std::pair{"Toggle read", "read"}}) {
    actions.children.push_back(node("button", name, fmt::format("mail.reader:{}:{}", key, action)));
  }
  r.children.push_back(std::move(actions));
  // Save buttons carry the attachment's index, e.g. "mail.reader:<key>:save-attachment:0" for the
  // first one.
  for (std::size_t i = 0; i < m->attachments.size(); ++i) {
    const MessageAttachment& a = m->attachments[i];
    AccessNode save =
        node("button",
             fmt::format("Save attachment {} ({})", a.filename, vexa::ui::format::bytes(a.size)),
             fmt::format("mail.reader:{}:save-attachment:{}", key, i));
    // Saving is disabled both when the attachment is not downloaded and when its content is empty.
    if (!a.downloaded || a.content.empty()) {
      save.states.push_back("disabled");
      save.description = "Download this attachment before saving it";
    }
    r.children.push_back(std::move(save));
  }
  return r;
}

}  // namespace

AccessNode main_view_tree(const MailState& st, const std::vector<VisibleEntry>& visible, bool busy,
                          std::string_view current_view) {
  AccessNode root = node("application", "Mail", "mail");
  root.value = "Current view: " + std::string(current_view);
  // Status nodes come before any pane, so they are read first.
  if (busy) root.children.push_back(node("status", "Syncing mail"));
  if (st.status) root.children.push_back(node("status", *st.status));
  // A narrow layout shows exactly one pane, and the sidebar takes precedence. With the sidebar
  // shown you get folders only; otherwise a shown detail gives the reader, and neither gives the
  // message list. A wide layout shows all three.
  const LayoutFlags& f = st.layout;
  if (!f.narrow || f.sidebar_shown) root.children.push_back(folders(st));
  if (!f.narrow || (!f.detail_shown && !f.sidebar_shown)) {
    message_list(st, visible, root.children);
  }
  if (!f.narrow || (f.detail_shown && !f.sidebar_shown)) root.children.push_back(reader(st));
  return root;
}

}  // namespace mail::core
