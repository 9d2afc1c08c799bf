/*
 * Exercises the file-picker portal end to end, with a picker installed by each test and receivers
 * polled the way a frame loop would. The tests cover the default picker that fails, the job and
 * thread name a picker sees, opened files as read-only close-on-exec descriptors, system error
 * text for missing paths, replies that answer once or close the receiver when dropped, and
 * requests sent with the wrong mode.
 */
#include "vexa/ui/portal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "temp_dir.h"
#include "vexa/ui/portal_service.h"

namespace vexa::ui::portal {
namespace {

using namespace std::chrono_literals;

// Polls like the UI thread does, once per frame, until the picker answers or goes away.
template <typename T>
TryRecv wait_for(Receiver<T>& receiver, std::optional<T>& out) {
  // Up to 500 polls 10 ms apart, about five seconds, before giving up with Empty.
  for (int i = 0; i < 500; ++i) {
    const TryRecv r = receiver.try_recv(out);
    if (r != TryRecv::Empty) return r;
    std::this_thread::sleep_for(10ms);
  }
  return TryRecv::Empty;
}

// Each test installs its own picker; the default comes back afterwards.
class Portal : public ::testing::Test {
 protected:
  // Restores the failing default, so a picker that captured this test's locals never runs after
  // the test ends.
  void TearDown() override { install_picker(nullptr); }
  vexa::testing::TempDir temp{"vexa-portal-test"};
};

TEST_F(Portal, WithoutAHostEveryRequestFails) {
  auto rx = PickRequest::save("Save attachment", "Save", "a.txt").send();
  std::optional<SaveAnswer> answer;
  ASSERT_EQ(wait_for(rx, answer), TryRecv::Value);
  EXPECT_EQ(std::get<PickFailed>(*answer).error, "no file picker is available");
}

TEST_F(Portal, ThePickerSeesTheRequestOnItsNamedThread) {
  std::promise<std::pair<PickJob, std::string>> seen;
  install_picker([&](PickJob job, PickReply reply) {
    // 16 bytes holds the 15 name bytes the system keeps plus the terminator.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    seen.set_value({job, name});
    reply.choose("/tmp/out/report.pdf");
  });
  auto rx = PickRequest::save("Save attachment", "Save", "report.pdf")
                .thread_name("mail-portal-save-attachment")
                .filter(FileFilter::all_files())
                .send();
  std::optional<SaveAnswer> answer;
  ASSERT_EQ(wait_for(rx, answer), TryRecv::Value);
  EXPECT_EQ(std::get<std::filesystem::path>(*answer), "/tmp/out/report.pdf");
  // The future waits for the picker thread, so job and name are read only after it set them.
  const auto [job, thread] = seen.get_future().get();
  EXPECT_EQ(thread, "mail-portal-sav") << "the system keeps 15 bytes of the name";
  EXPECT_EQ(job.mode, PickMode::Save);
  EXPECT_EQ(job.title, "Save attachment");
  EXPECT_EQ(job.accept_label, "Save");
  EXPECT_EQ(job.suggested_name, "report.pdf");
  ASSERT_EQ(job.filters.size(), 1u);
  EXPECT_EQ(job.filters[0].patterns, std::vector<std::string>{"*"});
}

TEST_F(Portal, AnOpenAnswerIsAReadOnlyCloseOnExecFile) {
  const auto path = temp / "notes.txt";
  std::ofstream(path) << "hello";
  install_picker([&](PickJob, PickReply reply) { reply.choose(path); });
  auto rx = PickRequest::open("Attach file", "Attach").send_open_file();
  std::optional<OpenAnswer> answer;
  ASSERT_EQ(wait_for(rx, answer), TryRecv::Value);
  auto* file = std::get_if<OpenedFile>(&*answer);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->name(), "notes.txt");
  // The flags come from the open done in PickReply::choose, not from the file itself.
  EXPECT_TRUE(::fcntl(file->fd(), F_GETFD) & FD_CLOEXEC);
  EXPECT_EQ(::fcntl(file->fd(), F_GETFL) & O_ACCMODE, O_RDONLY);

  // into_file moves the descriptor out of the answer, so owned now decides when it closes.
  UniqueFd owned = std::move(*file).into_file();
  const int fd = owned.get();
  char buffer[8] = {};
  EXPECT_EQ(::read(fd, buffer, sizeof buffer), 5);
  owned.reset();
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "the owner closed it";
}

TEST_F(Portal, OpeningAMissingPathFailsWithTheSystemText) {
  install_picker([&](PickJob, PickReply reply) { reply.choose(temp / "gone.txt"); });
  auto rx = PickRequest::open("Attach file", "Attach").send_open_file();
  std::optional<OpenAnswer> answer;
  ASSERT_EQ(wait_for(rx, answer), TryRecv::Value);
  // The error is strerror's text for the failed open, passed through unchanged.
  EXPECT_EQ(std::get<PickFailed>(*answer).error, "No such file or directory");
}

TEST_F(Portal, AKeptReplyAnswersOnceAndADroppedOneClosesTheReceiver) {
  // Replies kept past the picker's return leave both requests unanswered, while in_flight still
  // drops when each picker returns.
  std::mutex mutex;
  std::vector<PickReply> kept;
  install_picker([&](PickJob, PickReply reply) {
    std::lock_guard lock(mutex);
    kept.push_back(std::move(reply));
  });
  auto answered = PickRequest::save("Save", "Save", "a").send();
  auto second = PickRequest::save("Save", "Save", "b").send();
  // Waits until both picker threads have returned, so kept holds both replies.
  for (int i = 0; i < 500 && requests_in_flight() > 0; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(requests_in_flight(), 0u);

  std::optional<SaveAnswer> answer;
  EXPECT_EQ(answered.try_recv(answer), TryRecv::Empty) << "the user is still choosing";
  std::lock_guard lock(mutex);
  ASSERT_EQ(kept.size(), 2u);
  // Which request reached the picker first is up to the threads; answer both ways.
  for (PickReply& reply : kept) {
    // cancel answers and clears the sender, destroying it. choose then sends nothing, and the
    // receiver reports Closed after its one value.
    reply.cancel();
    reply.choose("/late");
    EXPECT_TRUE(reply.answered());
  }
  ASSERT_EQ(answered.try_recv(answer), TryRecv::Value);
  EXPECT_TRUE(std::holds_alternative<PickCancelled>(*answer));
  EXPECT_EQ(answered.try_recv(answer), TryRecv::Closed) << "the later choice went nowhere";
  EXPECT_EQ(second.try_recv(answer), TryRecv::Value);

  // This picker drops its reply unanswered, and dropping the sender closes the receiver instead of
  // leaving it Empty forever.
  install_picker([](PickJob, PickReply) {});
  auto abandoned = PickRequest::open("Attach", "Attach").send_open_file();
  std::optional<OpenAnswer> open_answer;
  EXPECT_EQ(wait_for(abandoned, open_answer), TryRecv::Closed);
}

TEST_F(Portal, ARequestSentTheWrongWayFails) {
  // Wrong-mode requests fail at once, without starting the picker installed by the default.
  auto open_as_save = PickRequest::open("Attach", "Attach").send();
  std::optional<SaveAnswer> save_answer;
  ASSERT_EQ(wait_for(open_as_save, save_answer), TryRecv::Value);
  EXPECT_TRUE(std::holds_alternative<PickFailed>(*save_answer));

  auto save_as_open = PickRequest::save("Save", "Save", "a").send_open_file();
  std::optional<OpenAnswer> open_answer;
  ASSERT_EQ(wait_for(save_as_open, open_answer), TryRecv::Value);
  EXPECT_TRUE(std::holds_alternative<PickFailed>(*open_answer));
}

}  // namespace
}  // namespace vexa::ui::portal
