/*
 * Tests for staging a local file as a draft attachment. stage_file takes an open descriptor and
 * the name the user picked, checks that it is a regular file within the size limit, stores its
 * bytes through a BlobAccess, reads them back to verify them, and returns a record with filename,
 * mime type, size and content id. The tests expect the descriptor to be closed whether staging
 * succeeds or fails. The fixture points the blob store at a temporary root for each test and
 * restores the default root afterwards. A staged record can then be loaded for sending or added to
 * a draft, which limits how many attachments it holds and refuses repeated content.
 */
#include "compose/attachment_staging.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "compose/attachments.h"
#include "temp_dir.h"
#include "vexa/blobstore.h"

namespace mail::compose {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// fcntl on a closed descriptor fails with EBADF, so this tells whether stage_file released the
// descriptor it was handed.
bool is_closed(int fd) { return ::fcntl(fd, F_GETFD) == -1 && errno == EBADF; }

class StageFile : public ::testing::Test {
 protected:
  void SetUp() override { vexa::blobstore::set_root(temp_ / "blobs"); }
  void TearDown() override { vexa::blobstore::set_root(vexa::blobstore::default_root()); }

  std::filesystem::path write(const std::string& name, const std::string& content) {
    const auto path = temp_ / name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  // A file of `size` zero bytes that takes no room on disk.
  std::filesystem::path sparse(const std::string& name, off_t size) {
    const auto path = temp_ / name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    // ftruncate extends the empty file to size, so the 32 MiB files cost no disk space yet read
    // back as zeros.
    EXPECT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
    return path;
  }
  // O_CLOEXEC keeps the descriptor out of child processes; flags lets a test add O_DIRECTORY or
  // O_NONBLOCK.
  static int open_read(const std::filesystem::path& path, int flags = 0) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
    EXPECT_GE(fd, 0) << path;
    return fd;
  }

  vexa::testing::TempDir temp_{"mail-staging-test"};
};

// Hashing 32 MiB in a sanitized build takes many seconds; the limit is about reading, so a
// store that only keeps the bytes serves.
struct KeepingStore {
  std::vector<std::uint8_t> kept;
  // Fills BlobAccess with put, get and verify in that order. put keeps a copy of the bytes and
  // returns a fixed 64-character hash, get returns the kept bytes for any hash, and verify always
  // agrees.
  BlobAccess access() {
    return {[this](std::span<const std::uint8_t> bytes) -> std::expected<std::string, std::string> {
              kept.assign(bytes.begin(), bytes.end());
              return std::string(64, 'a');
            },
            [this](std::string_view) { return std::optional(kept); },
            [](std::string_view, std::span<const std::uint8_t>) { return true; }};
  }
};

TEST_F(StageFile, TakesExactlyThirtyTwoMebibytesAndNotAByteMore) {
  KeepingStore store;
  // Exactly kMaxAttachmentBytes is accepted, so the limit is inclusive.
  const int at_limit = open_read(sparse("limit.bin", kMaxAttachmentBytes));
  auto staged = stage_file(at_limit, "limit.bin", store.access());
  EXPECT_TRUE(is_closed(at_limit));
  ASSERT_TRUE(staged.has_value()) << staged.error();
  EXPECT_EQ(staged->size, kMaxAttachmentBytes);
  // The store received every byte, so the file was actually read in full, not just measured.
  EXPECT_EQ(store.kept.size(), kMaxAttachmentBytes);
  EXPECT_TRUE(is_valid(*staged));

  // Cleared so the next check can tell whether the over-limit file reached the store.
  store.kept.clear();
  const int over = open_read(sparse("over.bin", kMaxAttachmentBytes + 1));
  EXPECT_EQ(stage_file(over, "over.bin", store.access()).error(),
            "attachments are limited to 32 MiB");
  EXPECT_TRUE(is_closed(over));
  EXPECT_TRUE(store.kept.empty()) << "nothing stored";
}

TEST_F(StageFile, WhatIsStagedIsWhatGetsSent) {
  const std::string content = "quarterly numbers";
  // Uses the process store under the fixture's root; the descriptor goes straight to stage_file,
  // which is expected to close it.
  auto staged = stage_file(open_read(write("numbers.csv", content)), "numbers.csv");
  ASSERT_TRUE(staged.has_value()) << staged.error();
  EXPECT_EQ(load_for_sending(*staged), bytes_of(content));
}

TEST_F(StageFile, RefusesWhatIsNotARegularFile) {
  const auto fifo = temp_ / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int folder = open_read(temp_.path(), O_DIRECTORY);
  // O_NONBLOCK lets a read-only open of a FIFO that has no writer return at once instead of
  // blocking.
  const int pipe = open_read(fifo, O_NONBLOCK);
  for (const int fd : {folder, pipe}) {
    EXPECT_EQ(stage_file(fd, "x").error(), "the selected item is not a regular file");
    EXPECT_TRUE(is_closed(fd));
  }
  // The descriptor is closed before staging, so inspecting it fails with EBADF and the system
  // message is passed through.
  const int gone = open_read(write("a.txt", "a"));
  ::close(gone);
  EXPECT_EQ(stage_file(gone, "a.txt").error(),
            "could not inspect selected file: Bad file descriptor");
}

TEST_F(StageFile, NamesAndTypesTheRecordByThePickedName) {
  struct Case {
    std::string picked, filename, mime;
  };
  // Name and type come from the picked text, not from the file on disk, which is always "f". A
  // Windows path keeps only its last part with its case preserved. A blank name becomes
  // "attachment" with a generic type. A bare "pdf" still maps to the PDF type.
  const std::vector<Case> cases = {
      {"C:\\docs\\report.PDF", "report.PDF", "application/pdf"},
      {"   ", "attachment", "application/octet-stream"},
      {"pdf", "pdf", "application/pdf"},
  };
  const std::string content = "%PDF-1.4";
  for (const Case& c : cases) {
    auto staged = stage_file(open_read(write("f", content)), c.picked);
    ASSERT_TRUE(staged.has_value()) << staged.error();
    EXPECT_EQ(staged->filename, c.filename) << c.picked;
    EXPECT_EQ(staged->mime, c.mime) << c.picked;
    EXPECT_EQ(staged->size, content.size());
    // The content id is built from the BLAKE3 hex digest of the bytes, so equal content gives
    // equal ids whatever the name.
    EXPECT_EQ(staged->content_id,
              content_identity_for(vexa::blobstore::blake3_hex(
                  {reinterpret_cast<const std::uint8_t*>(content.data()), content.size()})));
  }
}

TEST_F(StageFile, AStoreThatLosesOrAltersTheContentIsCaught) {
  // Each case copies the real process store and replaces one callable, so only one step misbehaves
  // at a time.
  const BlobAccess real = BlobAccess::process_store();
  auto with = [&](auto change) {
    BlobAccess store = real;
    change(store);
    return store;
  };
  // Every failure after a successful put reports this single message, whether the blob is absent,
  // shortened, altered, or refused by verify.
  const std::string kLost = "attachment content failed integrity verification";
  struct Case {
    std::string what;
    BlobAccess store;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"put fails", with([](BlobAccess& s) {
         s.put = [](auto) -> std::expected<std::string, std::string> {
           return std::unexpected(std::string("disk full"));
         };
       }),
       "could not retain attachment content for this draft"},
      {"blob absent", with([](BlobAccess& s) { s.get = [](auto) { return std::nullopt; }; }),
       kLost},
      {"blob shorter", with([&](BlobAccess& s) {
         s.get = [&](std::string_view hash) {
           auto bytes = real.get(hash);
           bytes->pop_back();
           return bytes;
         };
       }),
       kLost},
      {"blob altered", with([&](BlobAccess& s) {
         s.get = [&](std::string_view hash) {
           auto bytes = real.get(hash);
           (*bytes)[0] ^= 1;
           return bytes;
         };
       }),
       kLost},
      {"verify fails", with([](BlobAccess& s) { s.verify = [](auto, auto) { return false; }; }),
       kLost},
  };
  for (const Case& c : cases) {
    const int fd = open_read(write("notes.txt", "some notes"));
    EXPECT_EQ(stage_file(fd, "notes.txt", c.store).error(), c.error) << c.what;
    // Store failures also leave the descriptor closed.
    EXPECT_TRUE(is_closed(fd)) << c.what;
  }
}

TEST_F(StageFile, StagedFilesFillADraftUpToItsLimits) {
  std::vector<DraftAttachment> draft;
  // Sixteen distinct files fill the draft. A seventeenth stages fine, but add_attachment refuses
  // it and the count stays at 16.
  for (int i = 0; i < 16; ++i) {
    const std::string name = "file" + std::to_string(i) + ".txt";
    auto staged = stage_file(open_read(write(name, name)), name);
    ASSERT_TRUE(staged.has_value()) << staged.error();
    ASSERT_TRUE(add_attachment(draft, *staged)) << name;
  }
  auto seventeenth = stage_file(open_read(write("last.txt", "last")), "last.txt");
  ASSERT_TRUE(seventeenth.has_value());
  EXPECT_FALSE(add_attachment(draft, *seventeenth));
  EXPECT_EQ(draft.size(), 16u);

  // The same content under another name is the same attachment.
  draft.resize(3);
  // "copy.txt" holds "file0.txt", the same bytes as the first staged file, so its content id
  // matches.
  auto copy = stage_file(open_read(write("copy.txt", "file0.txt")), "copy.txt");
  ASSERT_TRUE(copy.has_value());
  EXPECT_FALSE(add_attachment(draft, *copy));
  EXPECT_EQ(draft.size(), 3u);
}

}  // namespace
}  // namespace mail::compose
