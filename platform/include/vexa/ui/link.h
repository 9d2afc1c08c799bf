#pragma once
// Opening a URL outside the program, in the user's browser. The host that runs the program
// decides how: the window host hands http and https URLs to the system's default handler; a run
// without a window starts the command named by VEXA_MAIL_BROWSER_COMMAND.
#include <expected>
#include <string>
#include <string_view>

namespace vexa::ui::widget::link {

// Returns once the URL was handed over (not when the page has loaded); the error says why
// nothing opened. May be called from any thread.
std::expected<void, std::string> try_os_open(std::string_view url);

}  // namespace vexa::ui::widget::link
