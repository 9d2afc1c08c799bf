#pragma once
// Plain-text copy and paste. Writing is immediate; reading may have to ask another program, so
// the text arrives on a receiver that the UI thread polls each frame. The host that runs the
// program installs the system clipboard; without one a clipboard private to the process is used.
#include <functional>
#include <optional>
#include <string>

#include "vexa/channel.h"

namespace vexa::ui::clipboard {

void set_text(std::string text);
// Closed without a value when the clipboard holds no text.
Receiver<std::string> request_text();

// For hosts.
struct Backend {
  std::function<void(std::string)> set;
  // Calls `done` once, on any thread, with the text or nothing.
  std::function<void(std::function<void(std::optional<std::string>)> done)> read;
};
void install(Backend backend);

}  // namespace vexa::ui::clipboard
