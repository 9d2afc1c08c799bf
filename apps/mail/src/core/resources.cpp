/*
 * Publishes the mailbox to the platform's action system as a tree of addressed resources. The tree
 * holds the mailbox root with compose, batch and folder-creation actions, the accounts, and each
 * shown folder; under the current folder come its newest conversations with their messages and
 * attachments, and the user folders follow. Small builders wrap an automation MailAction or
 * MailOperation in an ActionSpec whose encode closure builds and encodes the value from the call's
 * arguments. MailActions get Mutation risk, and operations take their risk from the caller.
 * resolve_address answers a single address: it builds message, attachment and thread resources
 * straight from the store and falls back to the whole tree for anything else.
 */
#include "core/resources.h"

#include <fmt/format.h>

#include <functional>

#include "automation/mail_action.h"
#include "automation/mail_operation.h"
#include "mailbox/ascii_text.h"
#include "mailbox/conversations.h"
#include "store/account_list.h"
#include "store/mail_document.h"
#include "vexa/ui/format.h"

namespace mail::core {
namespace {

using vexa::actions::ActionArgs;
using vexa::actions::ActionParam;
using vexa::actions::ActionSpec;
using vexa::actions::Availability;
using vexa::actions::EncodedAction;
using vexa::actions::Resource;
using vexa::actions::Risk;
namespace op = automation::op;

using Encoded = std::expected<EncodedAction, std::string>;

// Each spec built here is typed kMailActionType with Mutation risk, and make is called with the
// invocation's arguments every time the spec is encoded.
ActionSpec mail_action(std::string id, std::string title,
                       std::function<automation::MailAction(const ActionArgs&)> make) {
  ActionSpec spec{.id = std::move(id),
                  .title = std::move(title),
                  .operation_type = std::string(automation::kMailActionType),
                  .risk = Risk::Mutation};
  spec.encode = [make = std::move(make)](const ActionArgs& args) -> Encoded {
    return automation::encode(make(args));
  };
  return spec;
}

// The action is captured once and returned for any arguments, so no parameters are declared.
ActionSpec fixed_action(std::string id, std::string title, automation::MailAction action) {
  return mail_action(std::move(id), std::move(title),
                     [action = std::move(action)](const ActionArgs&) { return action; });
}

// Same as mail_action but for MailOperation values, with the caller choosing the risk.
ActionSpec operation(std::string id, std::string title, Risk risk,
                     std::function<automation::MailOperation(const ActionArgs&)> make) {
  ActionSpec spec{.id = std::move(id),
                  .title = std::move(title),
                  .operation_type = std::string(automation::kMailOperationType),
                  .risk = risk};
  spec.encode = [make = std::move(make)](const ActionArgs& args) -> Encoded {
    return automation::encode(make(args));
  };
  return spec;
}

// A fixed operation at View risk; callers raise the risk afterwards where the operation has
// effects, as refresh does.
ActionSpec view(std::string id, std::string title, automation::MailOperation value) {
  return operation(std::move(id), std::move(title), Risk::View,
                   [value = std::move(value)](const ActionArgs&) { return value; });
}

// The schema bounds a batch to 1–256 ids, each a string of 1–128 characters.
ActionParam ids_param(std::string description) {
  return ActionParam{.name = "ids",
                     .kind = ActionParam::Kind::Array,
                     .description = std::move(description),
                     .hint = "message ids…",
                     .required = true}
      .with_schema({{"minItems", 1},
                    {"maxItems", 256},
                    {"items", {{"type", "string"}, {"minLength", 1}, {"maxLength", 128}}}});
}

ActionParam text_param(std::string name, std::string label, std::string hint = {}) {
  return ActionParam{.name = std::move(name), .label = std::move(label), .hint = std::move(hint)};
}

// Changes to read, star, folder or existence reach the server holding the message.
std::vector<std::string> server_contract() { return {"network", "mail", "server-mailbox"}; }

// make receives the "ids" array; the spec gains the required ids parameter and the server
// contract.
ActionSpec ids_action(std::string id, std::string title, std::string description,
                      std::function<automation::MailAction(std::vector<std::string>)> make) {
  ActionSpec spec =
      mail_action(std::move(id), std::move(title),
                  [make = std::move(make)](const ActionArgs& a) { return make(a.array("ids")); });
  spec.params.push_back(ids_param(std::move(description)));
  return spec.with_contract(server_contract());
}

// A subject that is blank after trimming shows as "(no subject)", and starred messages get a star
// prefix.
std::string message_label(const MailMessage& m) {
  const std::string_view subject = trim_ascii(m.subject);
  std::string label = subject.empty() ? "(no subject)" : std::string(subject);
  return m.starred ? "★ " + label : label;
}

// index must lie within m.attachments. The address "mail.attachment:<message key>:<index>" is the
// form resolve_address parses back.
Resource attachment_resource(const MailMessage& m, std::size_t index) {
  const MessageAttachment& a = m.attachments[index];
  const std::string key = store::message_key(m.id);
  Resource r{.address = fmt::format("mail.attachment:{}:{}", key, index),
             .kind = "mail.attachment",
             .label = a.filename + " · " + vexa::ui::format::bytes(a.size)};
  ActionSpec save = operation("save", "Save attachment", Risk::Effect,
                              [key, index](const ActionArgs&) -> automation::MailOperation {
                                return op::SaveAttachment{key, index};
                              });
  save.with_contract({"mail", "attachment", "file-save"});
  // Only content that is not yet downloaded makes saving unavailable, reported with the
  // "not_downloaded" reason.
  if (!a.downloaded) {
    save.availability =
        Availability::unavailable("not_downloaded", "Attachment content is not downloaded yet");
  }
  return r.with_action(std::move(save));
}

// The draft offers reopening at View risk and discarding as a destructive action.
Resource draft_resource() {
  Resource r{.address = "mail.draft:current", .kind = "mail.draft", .label = "Current draft"};
  r.with_action(view("open", "Continue editing", op::RevealDraft{}));
  return r.with_action(
      fixed_action("discard", "Discard draft", automation::DiscardDraft{}).destructive());
}

// The current folder's newest messages grouped by conversation, in order of first appearance.
struct Group {
  std::string key;
  std::vector<const MailMessage*> messages;  // newest first
};
// Only the first kPublishedMessages of the folder's contents are grouped. A message joins the
// group with its conversation key, and a new key opens a group at the end, e.g. keys [a, b, a]
// give a: [m0, m2] and b: [m1].
std::vector<Group> current_groups(const MailState& st) {
  std::vector<const MailMessage*> newest = folder_contents(st.messages, st.current_folder);
  if (newest.size() > kPublishedMessages) newest.resize(kPublishedMessages);
  const std::vector<std::string> keys = conversation_keys(newest, st.messages);
  std::vector<Group> groups;
  for (std::size_t i = 0; i < newest.size(); ++i) {
    // Groups are found by linear search over those created so far.
    auto it = std::find_if(groups.begin(), groups.end(),
                           [&](const Group& g) { return g.key == keys[i]; });
    if (it == groups.end()) {
      groups.push_back({keys[i], {}});
      it = groups.end() - 1;
    }
    it->messages.push_back(newest[i]);
  }
  return groups;
}

Resource conversation_resource(FolderRole folder, const Group& g) {
  // The group's first message supplies the label; blankness is judged on the trimmed subject.
  const std::string_view subject = trim_ascii(g.messages.front()->subject);
  // The address combines folder key and conversation key, which resolve_address splits at the
  // first colon after "mail.thread:".
  Resource r{.address = fmt::format("mail.thread:{}:{}", folder_key(folder), g.key),
             .kind = "mail.thread",
             .label = subject.empty() ? "(no subject)" : std::string(g.messages.front()->subject)};
  for (const MailMessage* m : g.messages) r.with_child(message_resource(*m));
  return r;
}

Resource folder_resource(const ResourceInputs& in, FolderRole role) {
  const std::string key(folder_key(role));
  Resource r{.address = "mail.folder:" + key,
             .kind = "mail.folder",
             .label = std::string(display_name(role))};
  r.with_action(view("open", "Open folder", op::RevealFolder{key}));
  // Conversations are published only under the current folder; other folders carry just their open
  // action.
  if (role == in.state.current_folder) {
    for (const Group& g : current_groups(in.state)) r.with_child(conversation_resource(role, g));
  }
  // A Drafts folder with a draft exposes discard both on itself and on the draft child.
  if (role == FolderRole::Drafts && in.has_draft) {
    r.with_action(
        fixed_action("discard-draft", "Discard draft", automation::DiscardDraft{}).destructive());
    r.with_child(draft_resource());
  }
  return r;
}

Resource user_folder_resource(const store::UserFolder& folder) {
  Resource r{.address = "mail.folder:" + folder.id, .kind = "mail.folder", .label = folder.name};
  // The folder id is captured now, and the new name is read from the "value" argument when the
  // action is invoked.
  ActionSpec rename = mail_action("rename", "Rename folder", [id = folder.id](const ActionArgs& a) {
    return automation::MailAction(automation::RenameFolder{id, a.text("value")});
  });
  rename.params.push_back(text_param("value", "Name", "folder name…"));
  r.with_action(std::move(rename));
  return r.with_action(
      fixed_action("delete-folder", "Delete folder", automation::DeleteFolder{folder.id})
          .destructive());
}

Resource accounts_resource(const MailState& st) {
  Resource r{.address = "mail.accounts", .kind = "mail.account.collection", .label = "Accounts"};
  // Accounts here are addressed by entry.id, not by list position, and the active one gets a " ·
  // Active" suffix.
  for (std::size_t i = 0; i < st.accounts.size(); ++i) {
    const store::AccountEntry& entry = st.accounts[i].entry;
    std::string label = store::account_label(entry.config);
    if (i == st.current_account_index()) label += " · Active";
    Resource account{.address = "mail.account:" + entry.id, .kind = "mail.account", .label = label};
    account.with_action(view("open", "Open account", op::RevealAccount{entry.id}));
    r.with_child(std::move(account));
  }
  return r;
}

}  // namespace

Resource message_resource(const MailMessage& m) {
  const std::string key = store::message_key(m.id);
  Resource r{.address = "mail.message:" + key, .kind = "mail.message", .label = message_label(m)};
  // Opening marks the message read: the platform hands it to the mutable entry point.
  ActionSpec open = view("open", "Open message", op::RevealMessage{key});
  open.admission = vexa::actions::Admission::Mutable;
  r.with_action(std::move(open));
  r.with_action(view("inspect", "Preview without marking read", op::InspectMessage{key}));
  r.with_action(view("reply", "Reply", op::Reply{key}));
  r.with_action(view("reply-all", "Reply all", op::ReplyAll{key}));
  r.with_action(view("forward", "Forward", op::Forward{key}));
  // Read and star actions carry the opposite of the current flag, so label and value flip
  // together, e.g. an unseen message offers "Mark read" with SetRead true.
  r.with_action(fixed_action("read", m.seen ? "Mark unread" : "Mark read",
                             automation::SetRead{{key}, !m.seen})
                    .with_contract(server_contract()));
  r.with_action(
      fixed_action("star", m.starred ? "Unstar" : "Star", automation::SetStarred{{key}, !m.starred})
          .with_contract(server_contract()));
  r.with_action(fixed_action("archive", "Archive", automation::Move{{key}, "archive"})
                    .with_contract(server_contract()));
  // In Trash, delete becomes a permanent Purge; elsewhere it moves the message to "trash". Either
  // way it is marked destructive.
  const bool trashed = m.folder == FolderRole::Trash;
  r.with_action(fixed_action("delete", trashed ? "Delete permanently" : "Delete",
                             trashed ? automation::MailAction(automation::Purge{{key}})
                                     : automation::MailAction(automation::Move{{key}, "trash"}))
                    .destructive()
                    .with_contract(server_contract()));
  ActionSpec add = mail_action("add-label", "Add label…", [key](const ActionArgs& a) {
    return automation::MailAction(automation::AddLabel{{key}, a.text("value")});
  });
  add.params.push_back(text_param("value", "Label", "label…"));
  r.with_action(std::move(add));
  // Each label gets its own removal action, and its id embeds the label text.
  for (const std::string& label : m.labels) {
    r.with_action(fixed_action("remove-label-" + label, "Remove label “" + label + "”",
                               automation::RemoveLabel{{key}, label}));
  }
  // Attachments become children in index order, so a child's position matches the index in its
  // address.
  for (std::size_t i = 0; i < m.attachments.size(); ++i) r.with_child(attachment_resource(m, i));
  return r;
}

// The root holds the mailbox-wide actions and the search status; publish_mailbox adds the
// children.
Resource publish_root(const ResourceInputs& in) {
  Resource r{.address = "mail.mailbox", .kind = "mail.mailbox", .label = in.label};
  r.with_action(view("compose", "Compose message", op::ComposeNew{}));
  // Each batch action applies one change to every listed id together.
  r.with_action(ids_action("archive-messages", "Archive messages",
                           "Stable ids of loaded messages to archive together", [](auto ids) {
                             return automation::Move{std::move(ids), "archive"};
                           }));
  r.with_action(ids_action("move-messages-to-trash", "Move messages to Trash",
                           "Stable ids of loaded messages to move to Trash together", [](auto ids) {
                             return automation::Move{std::move(ids), "trash"};
                           }));
  r.with_action(ids_action("mark-messages-read", "Mark messages read",
                           "Stable ids of loaded messages to mark read together", [](auto ids) {
                             return automation::SetRead{std::move(ids), true};
                           }));
  r.with_action(ids_action("mark-messages-unread", "Mark messages unread",
                           "Stable ids of loaded messages to mark unread together", [](auto ids) {
                             return automation::SetRead{std::move(ids), false};
                           }));
  r.with_action(ids_action("purge-trashed-messages", "Delete trashed messages permanently",
                           "Stable ids of messages already in Trash to delete permanently",
                           [](auto ids) { return automation::Purge{std::move(ids)}; })
                    .destructive());
  // Refresh starts as a View operation and is raised to Effect because it reaches the network.
  ActionSpec refresh = view("refresh", "Refresh current folder", op::RefreshCurrentFolder{});
  refresh.risk = Risk::Effect;
  refresh.with_contract({"network", "mail", "refresh"});
  // Offline, refresh stays listed but unavailable, with reason "account_offline".
  if (!in.connected) {
    refresh.availability =
        Availability::unavailable("account_offline", "No connected mail account is available");
  }
  r.with_action(std::move(refresh));
  // Each invocation generates a fresh random folder id and trims the requested name.
  ActionSpec folder = mail_action("new-folder", "New folder", [](const ActionArgs& a) {
    const std::string name(trim_ascii(a.text("value")));
    return automation::MailAction(automation::CreateFolder{uuid_text(new_uuid_v4()), name});
  });
  folder.params.push_back(text_param("value", "Name", "folder name…"));
  r.with_action(std::move(folder));
  ActionSpec invite =
      operation("prepare-calendar-invitation", "Prepare calendar invitation", Risk::Effect,
                [](const ActionArgs& a) -> automation::MailOperation {
                  // The four text arguments pass into the operation unchanged.
                  return op::PrepareCalendarInvitation{a.text("to"), a.text("subject"),
                                                       a.text("body"), a.text("calendar_ics")};
                });
  invite.description = "recipient, subject and calendar payload";
  invite.params = {text_param("to", "Invitation recipient"),
                   text_param("subject", "Invitation subject"),
                   text_param("body", "Plain-text invitation message"),
                   text_param("calendar_ics", "Bounded text/calendar METHOD:REQUEST payload")};
  invite.with_contract({"mail.draft", "mail", "calendar", "invitation", "device-local-sensitive"});
  // Like refresh, the invitation needs a connected account and is otherwise listed as unavailable.
  if (!in.connected) {
    invite.availability = Availability::unavailable(
        "account_offline", "Connect a Mail account before preparing an invitation");
  }
  r.with_action(std::move(invite));
  // A search indexing error shows as a status entry on the root.
  if (in.search_error) {
    r.status.push_back({"mail.search-status", "mail.search_status",
                        "Search index unavailable: " + *in.search_error});
  }
  return r;
}

Resource publish_mailbox(const ResourceInputs& in) {
  Resource root = publish_root(in);
  root.with_child(accounts_resource(in.state));
  for (const FolderRole role : kShownFolderOrder) {
    root.with_child(folder_resource(in, role));
  }
  // User folders from the document follow the built-in ones.
  for (const store::UserFolder& folder : store::list_folders(in.doc)) {
    root.with_child(user_folder_resource(folder));
  }
  return root;
}

// Message, attachment and thread addresses are resolved straight from the store without building
// the full tree. Unknown or malformed addresses give nullopt.
std::optional<Resource> resolve_address(const ResourceInputs& in, std::string_view address) {
  const MessageStore& store = in.state.messages;
  if (address.starts_with("mail.message:")) {
    // substr(13) skips "mail.message:"; text that does not parse as a uuid resolves to nothing.
    const auto id = parse_uuid(address.substr(13));
    const MailMessage* m = id ? store.find(*id) : nullptr;
    if (m == nullptr) return std::nullopt;
    return message_resource(*m);
  }
  if (address.starts_with("mail.attachment:")) {
    const std::string_view rest = address.substr(16);
    const auto colon = rest.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto id = parse_uuid(rest.substr(0, colon));
    const MailMessage* m = id ? store.find(*id) : nullptr;
    const std::string_view index_text = rest.substr(colon + 1);
    std::size_t index = 0;
    // The index must be 1 to 9 decimal digits, so stoul cannot throw or overflow. E.g.
    // "mail.attachment:<uuid>:2" gives index 2, valid only when the message has at least three
    // attachments.
    if (m == nullptr || index_text.empty() || index_text.size() > 9 ||
        index_text.find_first_not_of("0123456789") != std::string_view::npos) {
      return std::nullopt;
    }
    index = std::stoul(std::string(index_text));
    if (index >= m->attachments.size()) return std::nullopt;
    return attachment_resource(*m, index);
  }
  if (address.starts_with("mail.thread:")) {
    const std::string_view rest = address.substr(12);
    const auto colon = rest.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto folder = parse_folder_key(rest.substr(0, colon));
    if (!folder) return std::nullopt;
    const std::string_view key = rest.substr(colon + 1);
    // Any valid folder resolves, not only the current one. The whole folder is scanned and at most
    // kPublishedMessages matching messages are kept.
    std::vector<const MailMessage*> newest = folder_contents(store, *folder);
    const std::vector<std::string> keys = conversation_keys(newest, store);
    Group group{std::string(key), {}};
    for (std::size_t i = 0; i < newest.size() && group.messages.size() < kPublishedMessages; ++i) {
      if (keys[i] == key) group.messages.push_back(newest[i]);
    }
    // A key with no messages in that folder resolves to nothing.
    if (group.messages.empty()) return std::nullopt;
    return conversation_resource(*folder, group);
  }
  // The fallback covers the root, accounts, folders, the draft and user folders, at the cost of
  // building the whole tree.
  Resource tree = publish_mailbox(in);
  if (const Resource* found = tree.find(address)) return *found;
  return std::nullopt;
}

}  // namespace mail::core
