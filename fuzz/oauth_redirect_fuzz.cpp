// One request to the sign-in listener, as any bytes a local process could send. Whatever they
// are, the answer is one of the four pages, the outcome agrees with the page, every text that
// leaves is valid UTF-8, and the same bytes mean the same thing.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "setup/oauth_redirect.h"
#include "vexa/utf8.h"

namespace {

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "oauth_redirect_fuzz: %s\n", what);
  std::abort();
}

constexpr std::string_view kState = "S";
constexpr std::string_view kDenied = "authorization denied: ";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using mail::setup::redirect_response;
  static const std::string waiting = redirect_response("Waiting for sign-in\u2026");
  static const std::string denied = redirect_response("Sign-in failed. You can close this tab.");
  static const std::string mismatch =
      redirect_response("Sign-in state mismatch. Please try again from Mail.");
  static const std::string done =
      redirect_response("Signed in. You can close this tab and return to Mail.");

  const std::string_view request(reinterpret_cast<const char*>(data), size);
  const mail::setup::RedirectStep step = mail::setup::read_redirect_request(request, kState);
  if (!step.outcome) {
    check(step.response == waiting, "the wait goes on without the waiting page");
  } else if (*step.outcome) {
    check(step.response == done, "a code without the signed-in page");
    check(vexa::utf8::is_valid(**step.outcome), "the code is not UTF-8");
  } else {
    const std::string& text = step.outcome->error();
    check(vexa::utf8::is_valid(text), "the failure text is not UTF-8");
    if (text == "authorization state mismatch (possible CSRF)") {
      check(step.response == mismatch, "a state mismatch without its page");
    } else {
      check(text.starts_with(kDenied), "an unknown failure text");
      check(step.response == denied, "a denial without its page");
    }
  }
  const mail::setup::RedirectStep again = mail::setup::read_redirect_request(request, kState);
  check(again.response == step.response && again.outcome == step.outcome,
        "the same bytes meant something else");
  return 0;
}

#include "fuzz_replay.h"
