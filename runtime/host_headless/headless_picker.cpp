#include "headless_picker.h"

#include <algorithm>
#include <thread>

namespace vexa::ui {
namespace {

// The queue that the installed picker feeds; a host replaced by another must not uninstall
// the newer one's picker when it goes.
std::mutex installed_mutex;
const void* installed_queue = nullptr;

}  // namespace

HeadlessPicker::HeadlessPicker() : queue_(std::make_shared<Queue>()) {
  std::lock_guard lock(installed_mutex);
  installed_queue = queue_.get();
  // The picker keeps the queue alive for requests that reach it after this object is gone;
  // their replies are then dropped with the last reference.
  portal::install_picker([queue = queue_](portal::PickJob job, portal::PickReply reply) {
    std::lock_guard queue_lock(queue->mutex);
    queue->replies.emplace_back(job.sequence, std::move(reply));
  });
}

HeadlessPicker::~HeadlessPicker() {
  {
    std::lock_guard lock(installed_mutex);
    if (installed_queue == queue_.get()) {
      portal::install_picker(nullptr);
      installed_queue = nullptr;
    }
  }
  std::lock_guard lock(queue_->mutex);
  queue_->replies.clear();
}

std::expected<portal::PickReply, std::string> HeadlessPicker::take_oldest() {
  const auto deadline = std::chrono::steady_clock::now() + kArrivalLimit;
  for (;;) {
    // Requests still on their way may be older than what already waits: the answer goes to
    // the first one sent, once all have arrived.
    const bool all_here =
        portal::requests_in_flight() == 0 || std::chrono::steady_clock::now() >= deadline;
    if (all_here) {
      std::lock_guard lock(queue_->mutex);
      if (queue_->replies.empty()) return std::unexpected(std::string("no file picker is open"));
      auto oldest =
          std::min_element(queue_->replies.begin(), queue_->replies.end(),
                           [](const auto& a, const auto& b) { return a.first < b.first; });
      portal::PickReply reply = std::move(oldest->second);
      queue_->replies.erase(oldest);
      return reply;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

std::expected<void, std::string> HeadlessPicker::choose(const std::filesystem::path& path) {
  auto reply = take_oldest();
  if (!reply) return std::unexpected(reply.error());
  reply->choose(path);
  return {};
}

std::expected<void, std::string> HeadlessPicker::cancel() {
  auto reply = take_oldest();
  if (!reply) return std::unexpected(reply.error());
  reply->cancel();
  return {};
}

std::size_t HeadlessPicker::waiting() const {
  std::lock_guard lock(queue_->mutex);
  return queue_->replies.size();
}

}  // namespace vexa::ui
