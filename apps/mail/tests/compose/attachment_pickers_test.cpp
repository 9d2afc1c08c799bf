/*
 * Tests the polls that turn attachment and save picker answers into composer results and status
 * texts. The fixture points the blob store at a per-test temporary directory and restores the
 * default root afterwards. The helpers send at most one answer and then drop the sender, so each
 * poll sees either that answer or a closed channel. The tests check the status text for each
 * outcome and the effects on the draft list, the blob store and the saved file.
 */
#include "compose/attachment_pickers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "temp_dir.h"
#include "vexa/blobstore.h"

namespace mail::compose {
namespace {

namespace portal = vexa::ui::portal;

class PickerAnswers : public ::testing::Test {
 protected:
  void SetUp() override { vexa::blobstore::set_root(temp_ / "blobs"); }
  void TearDown() override { vexa::blobstore::set_root(vexa::blobstore::default_root()); }

  portal::OpenedFile opened(const std::filesystem::path& path) {
    // Opens a real read-only descriptor so the poll receives a genuine open file handle.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << path;
    return portal::OpenedFile(portal::UniqueFd(fd), path.filename().string());
  }
  // The status text of one poll after the picker answered `answer` (nullopt: went away).
  std::optional<std::string> attach(std::optional<portal::OpenAnswer> answer,
                                    std::vector<DraftAttachment>* list) {
    auto [sender, receiver] = vexa::make_channel<portal::OpenAnswer>();
    // Dropping the sender right after means a nullopt answer reaches the poll as a disconnected
    // channel.
    if (answer) sender.send(std::move(*answer));
    sender.reset();
    return poll_attach_picker(receiver, list);
  }

  vexa::testing::TempDir temp_{"mail-pickers-test"};
};

TEST_F(PickerAnswers, AttachAnswersBecomeStatusTexts) {
  std::ofstream(temp_ / "notes.txt") << "notes";
  std::vector<DraftAttachment> list;

  auto [sender, waiting] = vexa::make_channel<portal::OpenAnswer>();
  // A channel that is still open but has no answer yields nullopt, and the list is left untouched.
  EXPECT_EQ(poll_attach_picker(waiting, &list), std::nullopt) << "still choosing";

  EXPECT_EQ(attach(std::nullopt, &list), "Attachment picker disconnected before selecting a file");
  EXPECT_EQ(attach(portal::PickCancelled{}, &list), "Attachment selection cancelled");
  EXPECT_EQ(attach(portal::PickFailed{"no portal"}, &list),
            "Couldn’t open attachment picker: no portal");
  // Picking the temporary directory itself is rejected as not being a regular file.
  EXPECT_EQ(attach(opened(temp_.path()), &list), "Couldn’t attach " +
                                                     temp_.path().filename().string() +
                                                     ": the selected item is not a regular file");
  EXPECT_EQ(attach(opened(temp_ / "notes.txt"), &list), "Attached notes.txt");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].filename, "notes.txt");
  // Attaching the same file a second time is refused, and the list keeps one entry.
  EXPECT_EQ(attach(opened(temp_ / "notes.txt"), &list),
            "Attachment is invalid, duplicated, or exceeds Mail's draft limits");
  EXPECT_EQ(list.size(), 1u);
}

TEST_F(PickerAnswers, AFileChosenAfterTheComposerClosedIsDroppedUnread) {
  std::ofstream(temp_ / "late.txt") << "late";
  portal::OpenedFile file = opened(temp_ / "late.txt");
  const int fd = file.fd();
  // A null list stands for a composer that has closed, so the chosen file must be dropped.
  EXPECT_EQ(attach(std::move(file), nullptr),
            "Attachment selection cancelled because the composer was closed");
  // The descriptor must have been closed, so fcntl fails with EBADF.
  EXPECT_TRUE(::fcntl(fd, F_GETFD) == -1 && errno == EBADF) << "its handle is closed";
  EXPECT_FALSE(std::filesystem::exists(temp_ / "blobs")) << "nothing was stored";
}

TEST_F(PickerAnswers, SaveAnswersWriteAndReport) {
  // The link points at a path that does not exist, so the save has to refuse the link itself.
  std::filesystem::create_symlink(temp_ / "elsewhere", temp_ / "link.pdf");
  const PendingSave pending{
      {},
      0,
      MessageAttachment{"report.pdf", "application/pdf", {'%', 'P'}, {}, 2, true},
      "report.pdf"};
  auto save = [&](std::optional<portal::SaveAnswer> answer) {
    auto [sender, receiver] = vexa::make_channel<portal::SaveAnswer>();
    if (answer) sender.send(std::move(*answer));
    sender.reset();
    auto outcome = poll_save_picker(receiver, pending);
    // Once the sender is dropped, every save poll must produce an outcome.
    EXPECT_TRUE(outcome.has_value());
    return outcome.value_or(SaveOutcome{});
  };
  using Kind = SaveOutcome::Kind;

  SaveOutcome gone = save(std::nullopt);
  EXPECT_EQ(gone.kind, Kind::Failed);
  EXPECT_EQ(gone.status, "Attachment save picker stopped unexpectedly");
  EXPECT_EQ(save(portal::PickCancelled{}).status, "Attachment save cancelled");
  SaveOutcome unavailable = save(portal::PickFailed{"no portal"});
  EXPECT_EQ(unavailable.status, "Attachment save unavailable: no portal");
  EXPECT_EQ(unavailable.error, "no portal");

  SaveOutcome refused = save(temp_ / "link.pdf");
  EXPECT_EQ(refused.kind, Kind::Failed);
  EXPECT_EQ(refused.status,
            "Couldn’t save report.pdf: refusing to overwrite a symbolic-link destination");
  EXPECT_EQ(refused.error, "refusing to overwrite a symbolic-link destination");

  const auto destination = temp_ / "report.pdf";
  SaveOutcome saved = save(destination);
  EXPECT_EQ(saved.kind, Kind::Saved);
  EXPECT_EQ(saved.status, "Saved report.pdf to " + destination.string());
  std::ifstream in(destination, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  // The saved file must hold exactly the two bytes of the attachment's data.
  EXPECT_EQ(content.str(), "%P");
}

}  // namespace
}  // namespace mail::compose
