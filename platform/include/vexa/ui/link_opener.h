#pragma once
// For hosts: what try_os_open does in this process. Each host installs its opener at start-up;
// a process without a host (a tool, a test) keeps the browser-command opener.
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace vexa::ui::widget::link {

using Opener = std::function<std::expected<void, std::string>(std::string_view url)>;

// Replaces the process's opener; try_os_open calls made before this returns use the old one.
void install_opener(Opener opener);

// Starts the program named by VEXA_MAIL_BROWSER_COMMAND with the URL as its only argument,
// without a shell, and returns without waiting for it (the program is reaped when it ends).
std::expected<void, std::string> open_with_browser_command(std::string_view url);

}  // namespace vexa::ui::widget::link
