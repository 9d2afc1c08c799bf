#include "headless_picker.h"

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
  portal::install_picker([queue = queue_](portal::PickJob, portal::PickReply reply) {
    std::lock_guard queue_lock(queue->mutex);
    queue->replies.push_back(std::move(reply));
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
    {
      std::lock_guard lock(queue_->mutex);
      if (!queue_->replies.empty()) {
        portal::PickReply reply = std::move(queue_->replies.front());
        queue_->replies.pop_front();
        return reply;
      }
    }
    // A request sent by the last frame may still be on its way to the queue.
    if (portal::requests_in_flight() == 0 || std::chrono::steady_clock::now() >= deadline) {
      return std::unexpected(std::string("no file picker is open"));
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
