/*
 * Reads the loopback request that the browser sends after sign-in and picks the page to answer
 * with. request_target takes the second word of the request line, and only its query is parsed
 * into pairs. An "error" pair ends the wait with a failure. "code" with a matching "state" ends it
 * with the code, and a mismatched state ends it with a failure. Anything else leaves the wait
 * running, and each case answers through redirect_response.
 */
#include "setup/oauth_redirect.h"

#include <optional>
#include <utility>
#include <vector>

#include "vexa/ui/uri.h"
#include "vexa/utf8.h"

namespace mail::setup {

namespace {

constexpr std::string_view kPageStart =
    "<!doctype html><html><head><meta charset=utf-8><title>Vexa Mail</title></head>"
    "<body style=\"font-family:system-ui;padding:3rem;text-align:center\">";
constexpr std::string_view kPageEnd = "</body></html>";

constexpr std::string_view kWaiting = "Waiting for sign-in\u2026";
constexpr std::string_view kDenied = "Sign-in failed. You can close this tab.";
constexpr std::string_view kMismatch = "Sign-in state mismatch. Please try again from Mail.";
constexpr std::string_view kDone = "Signed in. You can close this tab and return to Mail.";

// CR and LF are left out because the request line is already cut at the first of them.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// The second white-space-separated word of the request line.
std::string_view request_target(std::string_view text) {
  // Only the text before the first CR or LF is examined; with neither present, the whole input
  // counts as the line.
  const auto end = text.find_first_of("\r\n");
  std::string_view line = text.substr(0, end);
  // Word 0 is the method and word 1 is the target. For "GET /oauth?code=x HTTP/1.1" the result is
  // "/oauth?code=x"; a line with fewer than two words gives an empty target.
  for (int word = 0;; ++word) {
    std::size_t start = 0;
    while (start < line.size() && is_space(line[start])) ++start;
    std::size_t stop = start;
    while (stop < line.size() && !is_space(line[stop])) ++stop;
    if (start == stop) return {};
    if (word == 1) return line.substr(start, stop - start);
    line.remove_prefix(stop);
  }
}

// When a name repeats, the first pair wins.
std::optional<std::string> first_value(
    const std::vector<std::pair<std::string, std::string>>& pairs, std::string_view name) {
  for (const auto& [key, value] : pairs) {
    if (key == name) return value;
  }
  return std::nullopt;
}

}  // namespace

std::string redirect_response(std::string_view message) {
  std::string page;
  // Content-Length is the page's size in bytes, so the three-byte UTF-8 ellipsis in kWaiting
  // counts as three.
  page.reserve(kPageStart.size() + message.size() + kPageEnd.size());
  page.append(kPageStart).append(message).append(kPageEnd);
  std::string response =
      "HTTP/1.1 200 OK\r\n"
      "Content-Type: text/html; charset=utf-8\r\n"
      "Content-Length: " +
      std::to_string(page.size()) +
      "\r\n"
      "Connection: close\r\n"
      "\r\n";
  response += page;
  return response;
}

RedirectStep read_redirect_request(std::string_view request, std::string_view expected_state) {
  const std::string text = vexa::utf8::repair(request);
  const std::string_view target = request_target(text);
  const auto mark = target.find('?');
  // A target without "?" gives an empty query, no pairs, and so the waiting page.
  const std::string_view query =
      mark == std::string_view::npos ? std::string_view{} : target.substr(mark + 1);
  const auto pairs = vexa::ui::uri::parse_form_query(query);
  const auto code = first_value(pairs, "code");
  const auto state = first_value(pairs, "state");
  const auto error = first_value(pairs, "error");

  // "error" is checked first, so it decides the outcome even when a code is also present.
  if (error) {
    return {redirect_response(kDenied), std::unexpected("authorization denied: " + *error)};
  }
  // A code without a state, or a state without a code, is treated as a request unrelated to the
  // redirect and leaves the wait running.
  if (code && state) {
    if (*state != expected_state) {
      return {redirect_response(kMismatch),
              std::unexpected(std::string("authorization state mismatch (possible CSRF)"))};
    }
    return {redirect_response(kDone), *code};
  }
  return {redirect_response(kWaiting), std::nullopt};
}

}  // namespace mail::setup
