/*
 * Keeps per-message state and the composer draft in a persisted document. Under the root, "flags"
 * maps each message key to its read, starred, folder and labels values. "messages" records whether
 * a key is present or purged, "folders" maps user-folder ids to names, and "draft" holds the
 * draft's fields. record_fetched seeds flags only where none are stored, and reconcile copies
 * stored values over the in-memory messages.
 */
#include "store/mail_document.h"

#include <algorithm>
#include <array>

#include "compose/attachments.h"
#include "compose/invitation_check.h"

namespace mail::store {
namespace {

// A message's folder as the document holds it. "starred" is not a place a message lives in (it
// is the Inbox's view of the flag): older documents recorded it for messages fetched through
// that view, and such a message lives in the Inbox.
std::optional<FolderRole> stored_folder(std::string_view key) {
  // Text that parses to no folder gives nullopt, which callers treat as no folder stored.
  std::optional<FolderRole> role = parse_folder_key(key);
  if (role == FolderRole::Starred) return FolderRole::Inbox;
  return role;
}

using vexa::persist::kRoot;
using vexa::persist::NodeId;

constexpr std::string_view kFlags = "flags";
constexpr std::string_view kMessages = "messages";
constexpr std::string_view kFolders = "folders";
constexpr std::string_view kDraft = "draft";
constexpr std::string_view kLabels = "labels";
// This order must match the order of the pointer arrays in load_draft and save_draft, which are
// paired with it by index.
constexpr std::array<std::string_view, 5> kDraftTexts = {"to", "cc", "bcc", "subject", "body"};
// Absent in drafts stored before replies carried them, which then read as no threading.
constexpr std::array<std::string_view, 2> kDraftThreading = {"in_reply_to", "references"};

// Read-only lookups like this one return nullopt and create nothing; the ensure_ helpers create
// missing maps.
std::optional<NodeId> message_flags(const Document& doc, std::string_view key) {
  const auto flags = doc.get_map(kRoot, kFlags);
  return flags ? doc.get_map(*flags, key) : std::nullopt;
}

NodeId ensure_message_flags(Document& doc, std::string_view key) {
  return doc.ensure_map(doc.ensure_map(kRoot, kFlags), key);
}

std::optional<NodeId> presence(const Document& doc, std::string_view key) {
  const auto messages = doc.get_map(kRoot, kMessages);
  return messages ? doc.get_map(*messages, key) : std::nullopt;
}

// Elements that are not strings are skipped.
std::vector<std::string> string_elements(const Document& doc, NodeId list) {
  std::vector<std::string> out;
  for (NodeId element : doc.elements(list)) {
    if (auto text = doc.string_value(element)) out.push_back(std::move(*text));
  }
  return out;
}

// nullopt when the message has no flags map or the map has no such field.
std::optional<bool> message_bool(const Document& doc, std::string_view key,
                                 std::string_view field) {
  const auto map = message_flags(doc, key);
  return map ? doc.get_bool(*map, field) : std::nullopt;
}

}  // namespace

std::string message_key(const MessageId& id) { return uuid_text(id); }

std::optional<bool> read_flag(const Document& doc, std::string_view key) {
  return message_bool(doc, key, "read");
}

std::optional<bool> starred_flag(const Document& doc, std::string_view key) {
  return message_bool(doc, key, "starred");
}

std::optional<FolderRole> folder(const Document& doc, std::string_view key) {
  const auto map = message_flags(doc, key);
  if (!map) return std::nullopt;
  const auto text = doc.get_string(*map, "folder");
  return text ? stored_folder(*text) : std::nullopt;
}

void set_read(Document& doc, std::string_view key, bool read) {
  doc.put_bool(ensure_message_flags(doc, key), "read", read);
}

void set_starred(Document& doc, std::string_view key, bool starred) {
  doc.put_bool(ensure_message_flags(doc, key), "starred", starred);
}

void set_folder(Document& doc, std::string_view key, FolderRole role) {
  doc.put_string(ensure_message_flags(doc, key), "folder", folder_key(role));
}

std::optional<std::vector<std::string>> labels(const Document& doc, std::string_view key) {
  const auto map = message_flags(doc, key);
  if (!map) return std::nullopt;
  const auto list = doc.get_list(*map, kLabels);
  if (!list) return std::nullopt;
  return string_elements(doc, *list);
}

// The list is created even for an empty label, so labels() then returns an empty list instead of
// nullopt. A label already present is not added again.
void add_label(Document& doc, std::string_view key, std::string_view label) {
  const NodeId list = doc.ensure_list(ensure_message_flags(doc, key), kLabels);
  if (label.empty()) return;
  const auto current = string_elements(doc, list);
  if (std::find(current.begin(), current.end(), label) != current.end()) return;
  doc.list_push_string(list, label);
}

// Only the first matching element is removed. A non-string element's value is nullopt, which never
// equals the label.
void remove_label(Document& doc, std::string_view key, std::string_view label) {
  const NodeId list = doc.ensure_list(ensure_message_flags(doc, key), kLabels);
  // Index among all elements, non-strings included, since that is what deletion addresses.
  const auto elements = doc.elements(list);
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (doc.string_value(elements[i]) == label) {
      doc.list_remove(list, i);
      return;
    }
  }
}

// Purged is permanent: once a key is marked purged, recording it present again does nothing. An
// empty key is ignored.
void record_present(Document& doc, std::string_view key) {
  if (key.empty()) return;
  const NodeId map = doc.ensure_map(doc.ensure_map(kRoot, kMessages), key);
  if (doc.get_bool(map, "purged") == true) return;
  doc.put_bool(map, "present", true);
  ensure_message_flags(doc, key);
}

void mark_purged(Document& doc, std::string_view key) {
  const NodeId map = doc.ensure_map(doc.ensure_map(kRoot, kMessages), key);
  doc.put_bool(map, "purged", true);
  doc.put_bool(map, "present", false);
}

// A presence entry decides the result when there is one; without it, a flags map alone counts as
// present.
bool is_present(const Document& doc, std::string_view key) {
  if (const auto map = presence(doc, key)) {
    return doc.get_bool(*map, "purged") != true && doc.get_bool(*map, "present") == true;
  }
  return message_flags(doc, key).has_value();
}

bool is_purged(const Document& doc, std::string_view key) {
  const auto map = presence(doc, key);
  return map && doc.get_bool(*map, "purged") == true;
}

// Read and starred are written only when nothing is stored; a stored false is a value and is kept.
// The document's values therefore win over what the server reports.
void record_fetched(Document& doc, const MailMessage& message) {
  const std::string key = message_key(message.id);
  record_present(doc, key);
  const NodeId map = ensure_message_flags(doc, key);
  if (!doc.get_bool(map, "read")) doc.put_bool(map, "read", message.seen);
  if (!doc.get_bool(map, "starred")) doc.put_bool(map, "starred", message.starred);
  // A folder text that names no folder counts as absent and is replaced.
  const auto stored = doc.get_string(map, "folder");
  // Stored text "starred" does parse, so it is kept here; stored_folder reads it as the Inbox.
  if (!stored || !parse_folder_key(*stored)) {
    doc.put_string(map, "folder", folder_key(message.folder));
  }
}

// Only values the document holds override the message. For example, a stored read of true over
// seen == false sets seen and returns true, while a missing or unknown folder leaves the message's
// folder as it was.
bool apply_document_to(const Document& doc, MailMessage& message) {
  const auto map = message_flags(doc, message_key(message.id));
  if (!map) return false;
  bool changed = false;
  const auto take = [&changed](auto& field, const auto& value) {
    if (value && field != *value) {
      field = *value;
      changed = true;
    }
  };
  take(message.seen, doc.get_bool(*map, "read"));
  take(message.starred, doc.get_bool(*map, "starred"));
  const auto folder_text = doc.get_string(*map, "folder");
  take(message.folder, folder_text ? stored_folder(*folder_text) : std::nullopt);
  const auto list = doc.get_list(*map, kLabels);
  take(message.labels, list ? std::optional(string_elements(doc, *list)) : std::nullopt);
  return changed;
}

bool reconcile(const Document& doc, MessageStore& messages) {
  bool changed = false;
  for (const MessageId& id : messages.order()) {
    if (MailMessage* message = messages.find_any_mut(id)) {
      // apply_document_to is called before the ||, so every message is updated even after an
      // earlier one changed.
      changed = apply_document_to(doc, *message) || changed;
    }
  }
  // touch is called once, and only when at least one message changed.
  if (changed) messages.touch();
  return changed;
}

std::vector<UserFolder> list_folders(const Document& doc) {
  std::vector<UserFolder> out;
  const auto map = doc.get_map(kRoot, kFolders);
  if (!map) return out;
  for (const std::string& id : doc.keys(*map)) {
    // Entries whose value is not a string are skipped.
    if (auto name = doc.get_string(*map, id)) out.push_back({id, std::move(*name)});
  }
  // keys() is already in byte order; sorting keeps the contract independent of it.
  std::sort(out.begin(), out.end(),
            [](const UserFolder& a, const UserFolder& b) { return a.id < b.id; });
  return out;
}

// An id that already exists has its name overwritten.
void create_folder(Document& doc, std::string_view id, std::string_view name) {
  if (id.empty()) return;
  doc.put_string(doc.ensure_map(kRoot, kFolders), id, name);
}

// Unknown ids are ignored; ensure_map may still create an empty folders map.
void rename_folder(Document& doc, std::string_view id, std::string_view name) {
  const NodeId map = doc.ensure_map(kRoot, kFolders);
  if (doc.get(map, id)) doc.put_string(map, id, name);
}

void delete_folder(Document& doc, std::string_view id) {
  const NodeId map = doc.ensure_map(kRoot, kFolders);
  if (doc.get(map, id)) doc.remove(map, id);
}

// Missing text fields read as empty strings. An invitation is kept only if invitation_accepted
// passes it. Attachment text that does not parse leaves the attachment list at its default.
DraftData load_draft(const Document& doc) {
  DraftData draft;
  const auto map = doc.get_map(kRoot, kDraft);
  if (!map) return draft;
  std::string* texts[] = {&draft.to, &draft.cc, &draft.bcc, &draft.subject, &draft.body};
  for (std::size_t i = 0; i < kDraftTexts.size(); ++i) {
    *texts[i] = doc.get_string(*map, kDraftTexts[i]).value_or("");
  }
  draft.html_body = doc.get_string(*map, "html_body");
  if (auto ics = doc.get_string(*map, "calendar_ics"); ics && compose::invitation_accepted(*ics)) {
    draft.calendar_ics = std::move(ics);
  }
  if (const auto text = doc.get_string(*map, "attachments")) {
    if (auto list = attachments_from_json_text(*text)) {
      draft.attachments = compose::normalize_attachments(std::move(*list));
    }
  }
  std::optional<std::string>* threading[] = {&draft.in_reply_to, &draft.references};
  for (std::size_t i = 0; i < kDraftThreading.size(); ++i) {
    *threading[i] = doc.get_string(*map, kDraftThreading[i]);
  }
  return draft;
}

void save_draft(Document& doc, const DraftData& draft) {
  const NodeId map = doc.ensure_map(kRoot, kDraft);
  const std::string* texts[] = {&draft.to, &draft.cc, &draft.bcc, &draft.subject, &draft.body};
  for (std::size_t i = 0; i < kDraftTexts.size(); ++i) {
    doc.put_string(map, kDraftTexts[i], *texts[i]);
  }
  if (draft.html_body) doc.put_string(map, "html_body", *draft.html_body);
  // A draft without an invitation removes any stored one, so an old invitation cannot come back on
  // the next load.
  if (draft.calendar_ics) {
    doc.put_string(map, "calendar_ics", *draft.calendar_ics);
  } else {
    doc.remove(map, "calendar_ics");
  }
  doc.put_string(map, "attachments", attachments_to_json_text(draft.attachments));
  const std::optional<std::string>* threading[] = {&draft.in_reply_to, &draft.references};
  for (std::size_t i = 0; i < kDraftThreading.size(); ++i) {
    // An absent threading field is removed only if it is stored; the get check avoids calling
    // remove on a missing key.
    if (*threading[i]) {
      doc.put_string(map, kDraftThreading[i], **threading[i]);
    } else if (doc.get(map, kDraftThreading[i])) {
      doc.remove(map, kDraftThreading[i]);
    }
  }
}

// Only keys that are present are removed; the draft map itself stays, and load_draft then reads an
// empty draft.
void clear_draft(Document& doc) {
  const NodeId map = doc.ensure_map(kRoot, kDraft);
  for (std::string_view key : {"to", "cc", "bcc", "subject", "body", "html_body", "calendar_ics",
                               "attachments", "in_reply_to", "references"}) {
    if (doc.get(map, key)) doc.remove(map, key);
  }
}

}  // namespace mail::store
