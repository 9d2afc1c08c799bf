#pragma once
// The headless host's file picker: requests wait in a queue, oldest first, until the driver's
// "pick" command answers them with a path or a cancel.
#include <chrono>
#include <deque>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "vexa/ui/portal_service.h"

namespace vexa::ui {

class HeadlessPicker {
 public:
  // How long an answer waits for a request that was sent but has not reached the queue yet.
  static constexpr std::chrono::milliseconds kArrivalLimit{2000};

  // Becomes the process's picker; the newest picker wins.
  HeadlessPicker();
  // Restores the default picker when this one is still installed; requests still waiting are
  // dropped, which their receivers see as the picker going away.
  ~HeadlessPicker();
  HeadlessPicker(const HeadlessPicker&) = delete;
  HeadlessPicker& operator=(const HeadlessPicker&) = delete;

  // Answers the oldest waiting request: a save gets the path; an open request gets the path
  // opened read-only here, or the system's error text as its failure. The error is
  // "no file picker is open" when nothing waits.
  std::expected<void, std::string> choose(const std::filesystem::path& path);
  std::expected<void, std::string> cancel();

  std::size_t waiting() const;

 private:
  struct Queue {
    mutable std::mutex mutex;
    std::deque<std::pair<std::uint64_t, portal::PickReply>> replies;  // by sequence on arrival
  };

  std::expected<portal::PickReply, std::string> take_oldest();

  std::shared_ptr<Queue> queue_;
};

}  // namespace vexa::ui
