#pragma once
// The locked-down page an HTML message is shown in. The message's markup goes in unchanged and
// is never cleaned here: the page's Content-Security-Policy and the engine's content-blocking
// rules decide what it may load, and no script ever runs.
#include <cstdint>
#include <string>
#include <string_view>

namespace mail::views {

enum class RemoteContent : std::uint8_t { Blocked = 0, Allowed = 1 };

// The Content-Security-Policy for the page; remote images (and https media) only when allowed.
std::string content_security_policy(RemoteContent mode);
// The content-blocking rule list: every remote load when blocked; remote scripts, style sheets,
// fonts and raw loads even when images are allowed.
std::string_view content_rules(RemoteContent mode);
// The whole page around `html`, with `policy` in its meta element.
std::string html_document(std::string_view policy, std::string_view html);
// "data:text/html;charset=utf-8;base64," and the page in standard Base64.
std::string document_url(std::string_view document);

}  // namespace mail::views
