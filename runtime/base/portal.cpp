/*
 * Routes file-picker requests to an installed Picker on a background thread and brings the answer
 * back through a channel. PickRequest builds a PickJob; send and send_open_file check its mode,
 * number it and start the picker with a PickReply wrapping the sender. PickReply answers at most
 * once: choose, cancel and fail send on whatever sender it still holds and then clear it. Choosing
 * for an open request opens the file read-only and hands over the descriptor. A counter tracks
 * pickers still running, and installing null restores the picker that fails every request.
 */
#include "vexa/ui/portal.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <type_traits>
#include <utility>

#include "vexa/background_task.h"
#include "vexa/ui/portal_service.h"

namespace vexa::ui::portal {
namespace {

void no_picker(PickJob, PickReply reply) { reply.fail("no file picker is available"); }

struct Installed {
  std::mutex mutex;
  Picker picker = no_picker;
};

Installed& installed() {
  static Installed instance;
  return instance;
}

std::atomic<std::size_t> in_flight{0};
std::atomic<std::uint64_t> next_sequence{1};

Picker current_picker() {
  Installed& slot = installed();
  std::lock_guard lock(slot.mutex);
  return slot.picker;
}

// Runs the installed picker on a thread of its own; when no thread can start, the reply fails
// here instead, so the caller always gets an answer or a closed receiver.
void start(PickJob job, const std::string& thread_name, PickReply reply) {
  // Taken from a process-wide counter starting at 1, so each started job gets its own number.
  job.sequence = next_sequence++;
  // Raised before the thread exists so requests_in_flight never misses a request. It drops once
  // the picker returns, whether or not it answered.
  ++in_flight;
  // Boxed so the lambda stays copyable for std::function while the thread still moves the one
  // reply out.
  auto shared = std::make_shared<PickReply>(std::move(reply));
  auto started = vexa::detail::spawn_detached(thread_name, [job, shared] {
    // Read on the new thread, so a picker installed after send but before the thread runs is the
    // one used.
    Picker picker = current_picker();
    picker(job, std::move(*shared));
    --in_flight;
  });
  if (!started) {
    --in_flight;
    shared->fail("could not start the file picker: " + started.error());
  }
}

}  // namespace

// The self-check matters: otherwise reset would close the descriptor about to be taken back.
UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = other.release();
  }
  return *this;
}

void UniqueFd::reset() {
  // -1 marks an empty holder, so reset twice closes only once.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

FileFilter FileFilter::all_files() { return {"All files", {"*"}}; }

PickRequest PickRequest::open(std::string_view title, std::string_view accept_label) {
  PickRequest request;
  request.job_.mode = PickMode::Open;
  request.job_.title = title;
  request.job_.accept_label = accept_label;
  return request;
}

PickRequest PickRequest::save(std::string_view title, std::string_view accept_label,
                              std::string_view suggested_name) {
  PickRequest request;
  request.job_.mode = PickMode::Save;
  request.job_.title = title;
  request.job_.accept_label = accept_label;
  request.job_.suggested_name = suggested_name;
  return request;
}

PickRequest& PickRequest::filter(FileFilter filter) {
  job_.filters.push_back(std::move(filter));
  return *this;
}

PickRequest& PickRequest::thread_name(std::string_view name) {
  thread_name_ = name;
  return *this;
}

SaveReceiver PickRequest::send() const {
  auto [sender, receiver] = make_channel<SaveAnswer>();
  PickReply reply(std::move(sender));
  // A mode mismatch fails at once, without starting a thread or touching in_flight.
  if (job_.mode != PickMode::Save) {
    reply.fail("an open-file request was sent as a save request");
  } else {
    start(job_, thread_name_, std::move(reply));
  }
  return std::move(receiver);
}

OpenReceiver PickRequest::send_open_file() const {
  auto [sender, receiver] = make_channel<OpenAnswer>();
  PickReply reply(std::move(sender));
  if (job_.mode != PickMode::Open) {
    reply.fail("a save request was sent as an open-file request");
  } else {
    start(job_, thread_name_, std::move(reply));
  }
  return std::move(receiver);
}

PickMode PickReply::mode() const {
  return std::holds_alternative<Sender<SaveAnswer>>(sender_) ? PickMode::Save : PickMode::Open;
}

void PickReply::choose(const std::filesystem::path& path, std::string display_name) {
  if (auto* save = std::get_if<Sender<SaveAnswer>>(&sender_)) {
    save->send(path);
  } else if (auto* open = std::get_if<Sender<OpenAnswer>>(&sender_)) {
    // O_CLOEXEC keeps the descriptor out of programs started later, and O_NOCTTY stops a terminal
    // path from becoming the controlling terminal.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
      open->send(PickFailed{std::strerror(errno)});
    } else {
      // Falls back to the last path part: "/tmp/out/report.pdf" shows as "report.pdf".
      if (display_name.empty()) display_name = path.filename().string();
      open->send(OpenedFile(UniqueFd(fd), std::move(display_name)));
    }
  }
  // Clearing drops the sender, so any later choose, cancel or fail sends nothing.
  sender_ = std::monostate{};
}

void PickReply::cancel() {
  std::visit(
      [](auto& sender) {
        // A cleared reply holds monostate, which has no send, so a second answer is skipped.
        if constexpr (!std::is_same_v<std::decay_t<decltype(sender)>, std::monostate>) {
          sender.send(PickCancelled{});
        }
      },
      sender_);
  sender_ = std::monostate{};
}

void PickReply::fail(std::string error) {
  std::visit(
      [&](auto& sender) {
        if constexpr (!std::is_same_v<std::decay_t<decltype(sender)>, std::monostate>) {
          sender.send(PickFailed{std::move(error)});
        }
      },
      sender_);
  sender_ = std::monostate{};
}

void install_picker(Picker picker) {
  Installed& slot = installed();
  std::lock_guard lock(slot.mutex);
  // Null maps back to no_picker, so current_picker never hands out an empty function.
  slot.picker = picker ? std::move(picker) : Picker(no_picker);
}

std::size_t requests_in_flight() { return in_flight.load(); }

}  // namespace vexa::ui::portal
