/*
 * Tests for saving a received attachment to disk. write_attachment checks the destination path and
 * the content size before it writes any bytes. check_save decides whether an attachment of a
 * loaded message may be saved at all, and returns either a pending record or an error string. The
 * fixture builds a temporary tree with a real folder, a file to overwrite, a symlink to that file,
 * a dangling symlink, a symlinked folder and a FIFO, so each kind of destination meets its own
 * refusal. Errors are compared as exact strings, so any change of wording in the saving code must
 * be made here too.
 */
#include "compose/attachment_saving.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "compose/attachments.h"
#include "temp_dir.h"

namespace mail::compose {
namespace {

// Copies the characters of text byte for byte, giving the content form that write_attachment and
// the attachment records take.
std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// Reads the whole file in binary, so the check sees exactly the bytes written, with no newline
// translation.
std::string read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class WriteAttachment : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(temp_ / "real");
    // The old content is longer than "new", so reading back exactly "new" shows that the overwrite
    // truncated the file rather than writing over its start.
    std::ofstream(temp_ / "real" / "old.txt") << "old content, longer than the new";
    std::filesystem::create_symlink(temp_ / "real" / "old.txt", temp_ / "link.txt");
    // The target path is never created; the test checks afterwards that refusing this link did not
    // create it.
    std::filesystem::create_symlink(temp_ / "nowhere", temp_ / "dangling.txt");
    std::filesystem::create_directory_symlink(temp_ / "real", temp_ / "linked-folder");
    ::mkfifo((temp_ / "pipe").c_str(), 0600);
  }
  vexa::testing::TempDir temp_{"mail-saving-test"};
};

TEST_F(WriteAttachment, ChecksTheDestinationBeforeWriting) {
  struct Case {
    std::filesystem::path destination;
    std::string error;  // empty: written
  };
  // A symlink is refused even when it dangles, folders and FIFOs are not regular files, a parent
  // reached through a symlinked folder counts as outside a regular folder, and a bare relative
  // name has no parent. The two inspect errors carry the system message of the lookup that failed.
  const std::vector<Case> cases = {
      {temp_ / "real" / "new.txt", ""},
      {temp_ / "real" / "old.txt", ""},
      {temp_ / "link.txt", "refusing to overwrite a symbolic-link destination"},
      {temp_ / "dangling.txt", "refusing to overwrite a symbolic-link destination"},
      {temp_ / "real", "selected destination is not a regular file"},
      {temp_ / "pipe", "selected destination is not a regular file"},
      {temp_ / "linked-folder" / "new.txt", "selected destination is outside a regular folder"},
      {temp_ / "missing" / "new.txt",
       "couldn’t inspect selected folder: No such file or directory"},
      {temp_ / "real" / "old.txt" / "new.txt",
       "couldn’t inspect selected destination: Not a directory"},
      {"new.txt", "selected destination has no parent folder"},
  };
  const auto content = bytes_of("new");
  for (const Case& c : cases) {
    auto written = write_attachment(c.destination, content);
    if (c.error.empty()) {
      ASSERT_TRUE(written.has_value()) << c.destination << ": " << written.error();
      EXPECT_EQ(read(c.destination), "new") << c.destination;
    } else {
      ASSERT_FALSE(written.has_value()) << c.destination;
      EXPECT_EQ(written.error(), c.error) << c.destination;
    }
  }
  // These confirm that refused writes left nothing behind: the dangling link's target is still
  // absent, the link is still a link, and no "new.txt" appeared in the working directory.
  EXPECT_FALSE(std::filesystem::exists(temp_ / "nowhere"));
  EXPECT_TRUE(std::filesystem::is_symlink(temp_ / "link.txt"));
  EXPECT_FALSE(std::filesystem::exists("new.txt"));
}

TEST_F(WriteAttachment, RefusesContentOverTheLimit) {
  // One byte over kMaxAttachmentBytes; the message names the limit as 33554432 bytes, which is 32
  // MiB.
  const std::vector<std::uint8_t> content(kMaxAttachmentBytes + 1);
  EXPECT_EQ(write_attachment(temp_ / "real" / "big.bin", content).error(),
            "attachment exceeds the 33554432-byte save limit");
  // The size refusal comes before any file is created.
  EXPECT_FALSE(std::filesystem::exists(temp_ / "real" / "big.bin"));
}

// The attachment under test sits at index 1; index 0 holds a fixed downloaded "first.txt", so the
// index really has to select.
MailMessage message_with(MessageAttachment attachment) {
  MailMessage message;
  message.id = parse_uuid("0f8fad5b-d9cb-469f-a165-70867728950e").value();
  message.attachments = {MessageAttachment{"first.txt", "text/plain", bytes_of("1"), {}, 1, true},
                         std::move(attachment)};
  return message;
}

TEST(CheckSave, RefusesInTheDocumentedOrder) {
  const MessageAttachment good{
      "C:\\inbox\\report.pdf", "application/pdf", bytes_of("%PDF"), {}, 4, true};
  auto with = [&](auto change) {
    MessageAttachment a = good;
    change(a);
    return message_with(a);
  };
  struct Case {
    std::string what;
    std::optional<MailMessage> message;
    std::size_t index;
    bool busy;
    std::string error;
  };
  // Cases follow check precedence. Busy wins even with no message and an out-of-range index of 9.
  // A null message and an index past the two attachments give the same error. Not-downloaded or
  // empty content comes next. An oversize size field (with 4 real bytes) reports too large rather
  // than a mismatch, so the size limit is checked before consistency.
  const std::vector<Case> cases = {
      {"busy wins", std::nullopt, 9, true, "another attachment save is already in progress"},
      {"message gone", std::nullopt, 1, false, "attachment is no longer loaded"},
      {"index gone", message_with(good), 2, false, "attachment is no longer loaded"},
      {"not downloaded", with([](auto& a) { a.downloaded = false; }), 1, false,
       "attachment content is not downloaded yet"},
      {"empty", with([](auto& a) { a.size = 0, a.content.clear(); }), 1, false,
       "attachment content is not downloaded yet"},
      {"too large", with([](auto& a) { a.size = kMaxAttachmentBytes + 1; }), 1, false,
       "C:\\inbox\\report.pdf is too large to save here; open it in Files instead"},
      {"size mismatch", with([](auto& a) { a.size = 5; }), 1, false,
       "attachment metadata no longer matches its downloaded content"},
  };
  for (const Case& c : cases) {
    // A case without a message passes a null pointer, which check_save must treat as a message
    // that is gone.
    auto checked = check_save(c.message ? &*c.message : nullptr, c.index, c.busy);
    ASSERT_FALSE(checked.has_value()) << c.what;
    EXPECT_EQ(checked.error(), c.error) << c.what;
  }

  const MailMessage message = message_with(good);
  auto pending = check_save(&message, 1, false);
  ASSERT_TRUE(pending.has_value()) << pending.error();
  EXPECT_EQ(pending->message_id, message.id);
  EXPECT_EQ(pending->index, 1u);
  EXPECT_EQ(pending->attachment, good);
  // The suggested name keeps only the last part of the Windows-style path "C:\inbox\report.pdf".
  EXPECT_EQ(pending->suggested_name, "report.pdf");
}

}  // namespace
}  // namespace mail::compose
