/*
 * Tests the mail state kept in a persist document. Per-message flags, folder and labels live under
 * "flags", presence and purge tombstones under "messages", user folders under "folders", and the
 * single draft under "draft". record_fetched fills only values the document lacks, so local edits
 * survive later fetches. reconcile copies document values into a MessageStore and reports whether
 * anything changed. Reads treat wrong-typed or invalid stored values as absent and create nothing,
 * while writes replace wrong-typed containers so the new value lands.
 */
#include "store/mail_document.h"

#include <gtest/gtest.h>

#include "compose/attachments.h"

namespace mail::store {
namespace {

using vexa::persist::kRoot;

// A small CRLF calendar that passes the draft checks; the shorter LF-only calendar stored in a
// later test loads as absent.
const std::string kValidIcs =
    "BEGIN:VCALENDAR\r\nMETHOD:REQUEST\r\nBEGIN:VEVENT\r\nUID:m@x\r\nEND:VEVENT\r\nEND:"
    "VCALENDAR\r\n";

// Only the last of the 16 id bytes is set, so each tag gives a distinct id and key; tag 1 is the
// message behind key_.
MailMessage message(std::uint8_t tag, bool seen = false, FolderRole folder = FolderRole::Inbox) {
  MailMessage m;
  m.id[15] = tag;
  m.subject = "message " + std::to_string(tag);
  m.seen = seen;
  m.folder = folder;
  return m;
}

// Each test gets a fresh in-memory document. doc_ is declared after owned_ and so is initialised
// from a document that is already open; swapping the two members would dereference an empty
// pointer.
class MailDocumentTest : public ::testing::Test {
 protected:
  std::unique_ptr<vexa::persist::Document> owned_ = vexa::persist::open_memory();
  vexa::persist::Document& doc_ = *owned_;
  const std::string key_ = message_key(message(1).id);
};

TEST_F(MailDocumentTest, MessageKeyIsHyphenatedLowerCaseUuid) {
  MessageId id{};
  id[0] = 0xAB;
  id[15] = 0x0F;
  // The bytes are written as lower-case hex in 8-4-4-4-12 groups: 0xAB leads the first group and
  // 0x0F ends the last.
  EXPECT_EQ(message_key(id), "ab000000-0000-0000-0000-00000000000f");
}

TEST_F(MailDocumentTest, FetchFillsOnlyValuesTheDocumentLacks) {
  // A fetch into an empty document writes seen, starred and folder and marks the message present;
  // starred reads back as false rather than absent, so it was written too.
  record_fetched(doc_, message(1, /*seen=*/true, FolderRole::Archive));
  EXPECT_EQ(read_flag(doc_, key_), true);
  EXPECT_EQ(starred_flag(doc_, key_), false);
  EXPECT_EQ(folder(doc_, key_), FolderRole::Archive);
  EXPECT_TRUE(is_present(doc_, key_));

  // The local edits below count as present values, so the second fetch, carrying seen and Inbox,
  // changes neither.
  set_read(doc_, key_, false);
  set_folder(doc_, key_, FolderRole::Trash);
  record_fetched(doc_, message(1, /*seen=*/true, FolderRole::Inbox));
  EXPECT_EQ(read_flag(doc_, key_), false);
  EXPECT_EQ(folder(doc_, key_), FolderRole::Trash);
}

TEST_F(MailDocumentTest, FolderTextsAreMatchedExactly) {
  // The raw text is written directly; "Trash" with a capital letter is not one of the recognised
  // texts and reads as no folder.
  const auto map = doc_.ensure_map(doc_.ensure_map(kRoot, "flags"), key_);
  doc_.put_string(map, "folder", "Trash");
  EXPECT_EQ(folder(doc_, key_), std::nullopt);
  // An unknown folder text is absent, so a fetch may fill it in.
  record_fetched(doc_, message(1, false, FolderRole::Junk));
  EXPECT_EQ(folder(doc_, key_), FolderRole::Junk);

  // Older documents recorded "starred" for messages fetched through that view; such a message
  // lives in the Inbox, where the Inbox lists it.
  doc_.put_string(map, "folder", "starred");
  EXPECT_EQ(folder(doc_, key_), FolderRole::Inbox);
  // reconcile applies the Inbox that "starred" maps to, overriding the Archive the store held.
  MessageStore store;
  store.merge(message(1, false, FolderRole::Archive));
  reconcile(doc_, store);
  EXPECT_EQ(store.find(message(1).id)->folder, FolderRole::Inbox);
}

TEST_F(MailDocumentTest, PresenceFollowsMapsAndTombstones) {
  EXPECT_FALSE(is_present(doc_, key_));
  set_read(doc_, key_, true);  // flags alone make a message present
  EXPECT_TRUE(is_present(doc_, key_));

  // The purge tombstone outlasts later record_present calls: "present" stays stored as false in
  // the message's map.
  mark_purged(doc_, key_);
  EXPECT_FALSE(is_present(doc_, key_));
  record_present(doc_, key_);
  EXPECT_FALSE(is_present(doc_, key_));
  EXPECT_EQ(doc_.get_bool(*doc_.get_map(*doc_.get_map(kRoot, "messages"), key_), "present"), false);

  // An empty key is ignored and creates no entry.
  record_present(doc_, "");
  EXPECT_FALSE(doc_.get_map(*doc_.get_map(kRoot, "messages"), "").has_value());
}

TEST_F(MailDocumentTest, WritesReplaceWrongTypedContainers) {
  // Each top-level container is stored with the wrong type; reads then see nothing and
  // list_folders is empty.
  doc_.put_string(kRoot, "flags", "broken");
  doc_.put_list(kRoot, "messages");
  doc_.put_bool(kRoot, "folders", true);
  EXPECT_FALSE(read_flag(doc_, key_).has_value());
  EXPECT_TRUE(list_folders(doc_).empty());

  // Each write replaces the wrong-typed container with a map, so all three values read back.
  set_starred(doc_, key_, true);
  record_present(doc_, key_);
  create_folder(doc_, "f1", "Receipts");
  EXPECT_EQ(starred_flag(doc_, key_), true);
  EXPECT_TRUE(is_present(doc_, key_));
  EXPECT_EQ(list_folders(doc_), (std::vector<UserFolder>{{"f1", "Receipts"}}));

  // A labels value of the wrong type is replaced on add_label, leaving only the new label.
  doc_.put_string(doc_.ensure_map(doc_.ensure_map(kRoot, "flags"), key_), "labels", "x");
  add_label(doc_, key_, "work");
  EXPECT_EQ(labels(doc_, key_), std::vector<std::string>{"work"});
}

TEST_F(MailDocumentTest, LabelsKeepOrderWithoutDuplicates) {
  EXPECT_EQ(labels(doc_, key_), std::nullopt);
  EXPECT_FALSE(doc_.get_map(kRoot, "flags").has_value());  // reading created nothing
  // The second "work" and the empty label are skipped; labels keep their first-insertion order.
  for (std::string_view label : {"work", "home", "work", ""}) add_label(doc_, key_, label);
  EXPECT_EQ(labels(doc_, key_), (std::vector<std::string>{"work", "home"}));
  remove_label(doc_, key_, "work");
  // Removing a label that is not there changes nothing.
  remove_label(doc_, key_, "absent");
  EXPECT_EQ(labels(doc_, key_), std::vector<std::string>{"home"});
}

TEST_F(MailDocumentTest, ReconcileCopiesDocumentValuesIntoTheStore) {
  MessageStore store;
  store.merge(message(1));
  store.merge(message(2));
  // Returns false while the document holds nothing for any stored message.
  EXPECT_FALSE(reconcile(doc_, store));

  set_read(doc_, key_, true);
  set_folder(doc_, key_, FolderRole::Archive);
  add_label(doc_, key_, "work");
  const auto counter = store.change_counter();
  // A change returns true and raises the store's change counter; message 2, absent from the
  // document, stays equal to its original.
  EXPECT_TRUE(reconcile(doc_, store));
  EXPECT_GT(store.change_counter(), counter);
  const MailMessage& m = *store.find(message(1).id);
  EXPECT_TRUE(m.seen);
  EXPECT_FALSE(m.starred);  // absent in the document: left as it was
  EXPECT_EQ(m.folder, FolderRole::Archive);
  EXPECT_EQ(m.labels, std::vector<std::string>{"work"});
  EXPECT_EQ(*store.find(message(2).id), message(2));

  const auto settled = store.change_counter();
  // A second pass with nothing new returns false and leaves the counter as it was.
  EXPECT_FALSE(reconcile(doc_, store));
  EXPECT_EQ(store.change_counter(), settled);
}

TEST_F(MailDocumentTest, UserFolders) {
  create_folder(doc_, "b", "Second");
  create_folder(doc_, "a", "First");
  // An empty folder id is ignored.
  create_folder(doc_, "", "Ignored");
  doc_.put_bool(doc_.ensure_map(kRoot, "folders"), "c", true);  // not a name: skipped
  // Renaming or deleting an unknown id does nothing; the list shows "a" before "b" although "b"
  // was created first.
  rename_folder(doc_, "missing", "Nope");
  rename_folder(doc_, "b", "Renamed");
  EXPECT_EQ(list_folders(doc_), (std::vector<UserFolder>{{"a", "First"}, {"b", "Renamed"}}));
  delete_folder(doc_, "a");
  delete_folder(doc_, "missing");
  EXPECT_EQ(list_folders(doc_), (std::vector<UserFolder>{{"b", "Renamed"}}));
}

TEST_F(MailDocumentTest, DraftRoundTripsAndKeepsOrDropsOptionalsAsSaved) {
  // With nothing saved, load_draft gives a default DraftData.
  EXPECT_EQ(load_draft(doc_), DraftData{});

  DraftData draft;
  draft.to = "ana@example.com";
  draft.subject = "Plan";
  draft.body = "Hi";
  draft.html_body = "<p>Hi</p>";
  draft.calendar_ics = kValidIcs;
  draft.attachments = {
      {compose::content_identity_for(std::string(64, 'c')), "a.txt", "text/plain", 3}};
  draft.in_reply_to = "<b@x>";
  draft.references = "<a@x> <b@x>";
  save_draft(doc_, draft);
  EXPECT_EQ(load_draft(doc_), draft);

  // The same composer writing a new message next must not send it as that reply.
  DraftData plain = draft;
  plain.html_body.reset();
  plain.calendar_ics.reset();
  plain.in_reply_to.reset();
  plain.references.reset();
  save_draft(doc_, plain);
  // The three kinds of optional are saved differently: a reset html_body leaves the stored page in
  // place, while a reset calendar, In-Reply-To or References is removed.
  const DraftData loaded = load_draft(doc_);
  EXPECT_EQ(loaded.html_body, "<p>Hi</p>");
  EXPECT_FALSE(loaded.calendar_ics.has_value());
  EXPECT_FALSE(loaded.in_reply_to.has_value());
  EXPECT_FALSE(loaded.references.has_value());

  // clear_draft empties the draft map but leaves the map itself in the document.
  clear_draft(doc_);
  EXPECT_EQ(load_draft(doc_), DraftData{});
  EXPECT_TRUE(doc_.keys(*doc_.get_map(kRoot, "draft")).empty());
}

TEST_F(MailDocumentTest, StoredDraftValuesThatFailChecksLoadAsAbsent) {
  // Each stored value below fails its check: a calendar without the expected lines, attachments
  // that are not JSON, and a boolean where a string belongs.
  const auto map = doc_.ensure_map(kRoot, "draft");
  doc_.put_string(map, "calendar_ics", "BEGIN:VCALENDAR\nEND:VCALENDAR\n");
  doc_.put_string(map, "attachments", "not json");
  doc_.put_bool(map, "subject", true);
  DraftData loaded = load_draft(doc_);
  EXPECT_FALSE(loaded.calendar_ics.has_value());
  EXPECT_TRUE(loaded.attachments.empty());
  EXPECT_EQ(loaded.subject, "");
  EXPECT_EQ(doc_.get_string(map, "attachments"), "not json");  // left for the next save

  // Built from 64 lower-case and 64 upper-case characters; only the lower-case identity passes the
  // load checks.
  const std::string good = compose::content_identity_for(std::string(64, 'd'));
  const std::string upper = compose::content_identity_for(std::string(64, 'D'));
  // Attachments are checked one by one: the upper-case identity, a filename with '/', a filename
  // with a line break and a media type with no subtype are each dropped, leaving only e.txt.
  doc_.put_string(map, "attachments",
                  attachments_to_json_text({{upper, "a.txt", "text/plain", 1},
                                            {good, "b/c.txt", "text/plain", 1},
                                            {good, "line\nbreak.txt", "text/plain", 1},
                                            {good, "d.txt", "text", 1},
                                            {good, "e.txt", "text/plain", 1}}));
  loaded = load_draft(doc_);
  ASSERT_EQ(loaded.attachments.size(), 1u);
  EXPECT_EQ(loaded.attachments[0].filename, "e.txt");
}

}  // namespace
}  // namespace mail::store
