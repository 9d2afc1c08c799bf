#include "vexa/ui/link.h"

#include <mutex>
#include <utility>

#include "vexa/ui/link_opener.h"

namespace vexa::ui::widget::link {
namespace {

struct Installed {
  std::mutex mutex;
  Opener opener = open_with_browser_command;
};

Installed& installed() {
  static Installed instance;
  return instance;
}

}  // namespace

void install_opener(Opener opener) {
  Installed& slot = installed();
  std::lock_guard lock(slot.mutex);
  slot.opener = std::move(opener);
}

std::expected<void, std::string> try_os_open(std::string_view url) {
  Opener opener;
  {
    // Copied out so a slow opener never holds the lock against an install.
    Installed& slot = installed();
    std::lock_guard lock(slot.mutex);
    opener = slot.opener;
  }
  if (!opener) return std::unexpected(std::string("no way to open links is installed"));
  return opener(url);
}

}  // namespace vexa::ui::widget::link
