/*
 * Keeps a process-wide clipboard that forwards to an installed Backend's set and read functions,
 * or holds the text in memory when none is installed. A single mutex guards both. set_text and
 * request_text copy the backend function out under the lock and call it only after releasing it.
 */
#include "vexa/ui/clipboard.h"

#include <memory>
#include <mutex>
#include <utility>

namespace vexa::ui::clipboard {
namespace {

struct State {
  std::mutex mutex;
  std::optional<Backend> backend;
  std::optional<std::string> local;  // the process's own clipboard, without a host
};

State& state() {
  static State instance;
  return instance;
}

}  // namespace

void install(Backend backend) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.backend = std::move(backend);
}

void set_text(std::string text) {
  State& s = state();
  std::function<void(std::string)> set;
  {
    std::lock_guard lock(s.mutex);
    if (!s.backend) {
      s.local = std::move(text);
      return;
    }
    set = s.backend->set;
  }
  set(std::move(text));
}

Receiver<std::string> request_text() {
  auto [sender, receiver] = make_channel<std::string>();
  State& s = state();
  std::function<void(std::function<void(std::optional<std::string>)>)> read;
  {
    std::lock_guard lock(s.mutex);
    if (!s.backend) {
      // Without a backend the answer is sent at once, and when no local text exists nothing is
      // sent.
      if (s.local) sender.send(*s.local);
      return std::move(receiver);
    }
    read = s.backend->read;
  }
  // Shared so that the copyable callback can keep the sender for as long as read holds it; a
  // nullopt answer sends nothing.
  auto shared = std::make_shared<Sender<std::string>>(std::move(sender));
  read([shared](std::optional<std::string> text) {
    if (text) shared->send(std::move(*text));
  });
  return std::move(receiver);
}

}  // namespace vexa::ui::clipboard
