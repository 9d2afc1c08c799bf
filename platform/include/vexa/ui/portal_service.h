#pragma once
// For hosts: what answers this process's file pickers. Each host installs its picker at
// start-up; a process without a host (a tool, a test) answers every request with a failure.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <variant>

#include "vexa/channel.h"
#include "vexa/ui/portal.h"

namespace vexa::ui::portal {

// The one answer to one request. The first answer wins and later calls do nothing; a reply
// dropped without an answer closes the request's receiver ("went away"). May be used on any
// thread and kept beyond the picker call.
class PickReply {
 public:
  explicit PickReply(Sender<SaveAnswer> sender) : sender_(std::move(sender)) {}
  explicit PickReply(Sender<OpenAnswer> sender) : sender_(std::move(sender)) {}
  PickReply(PickReply&&) noexcept = default;
  PickReply& operator=(PickReply&&) noexcept = default;

  PickMode mode() const;
  bool answered() const { return std::holds_alternative<std::monostate>(sender_); }

  // Save: answers the path. Open: opens the path read-only and close-on-exec on the calling
  // thread and answers the file under `display_name` (the path's last component when empty),
  // or PickFailed with the system's error text.
  void choose(const std::filesystem::path& path, std::string display_name = {});
  void cancel();
  void fail(std::string error);

 private:
  std::variant<std::monostate, Sender<SaveAnswer>, Sender<OpenAnswer>> sender_;
};

// Called on the request's own thread; it may block there until the user answers, or keep the
// reply and return at once.
using Picker = std::function<void(PickJob job, PickReply reply)>;

// Replaces the process's picker (an empty one restores the default that answers
// "no file picker is available"); requests already at a picker stay there.
void install_picker(Picker picker);

// Requests sent whose picker call has not returned yet: a host that keeps replies and returns
// at once can wait on this to know a just-sent request has reached it.
std::size_t requests_in_flight();

}  // namespace vexa::ui::portal
