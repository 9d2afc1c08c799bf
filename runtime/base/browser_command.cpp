#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include "vexa/background_task.h"
#include "vexa/ui/link_opener.h"

extern char** environ;

namespace vexa::ui::widget::link {

namespace {
constexpr const char* kVariable = "VEXA_MAIL_BROWSER_COMMAND";
}  // namespace

std::expected<void, std::string> open_with_browser_command(std::string_view url) {
  const char* command = std::getenv(kVariable);
  if (command == nullptr || *command == '\0') {
    return std::unexpected(std::string("no browser to open links with (") + kVariable +
                           " is not set)");
  }
  std::string program(command);
  std::string argument(url);
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
  if (rc != 0) {
    return std::unexpected("could not start " + program + ": " +
                           std::generic_category().message(rc));
  }
  // The caller must not wait: the program usually talks back to the caller, which only starts
  // listening once this returns. A thread of its own reaps it so no zombie stays behind.
  auto reaper = vexa::detail::spawn_detached("browser-reaper", [pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  });
  (void)reaper;  // without a thread the child is reaped with the process; it still was opened
  return {};
}

}  // namespace vexa::ui::widget::link
