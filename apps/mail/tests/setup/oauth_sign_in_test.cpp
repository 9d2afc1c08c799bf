/*
 * Tests OAuth sign-in. authorization_url builds the address the browser opens, while
 * read_redirect_request and redirect_response decide what the loopback listener answers to each
 * browser request. sign_in runs the whole exchange. In those tests FakeBrowser receives the
 * authorization URL through SignInOptions::open_url, reads the redirect port and state from it,
 * and sends plain HTTP requests on its own thread. A LoopbackTokenServer records the token request
 * bodies that sign_in posts. finish() must follow sign_in before the browser's answers are read,
 * so that the visiting thread has ended.
 */
#include "setup/oauth_sign_in.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "loopback_token_server.h"
#include "setup/oauth_redirect.h"
#include "setup/pkce.h"
#include "vexa/ui/uri.h"
#include "vexa/utf8.h"

namespace mail::setup {
namespace {

// Pairs come in a fixed order and are form-encoded, so / : + @ become percent escapes and the
// spaces in the Microsoft scope list become +. Only Google adds access_type and prompt, and
// login_hint is appended only for a non-empty email.
TEST(AuthorizationUrl, PairsInOrderFormEncoded) {
  struct Case {
    OAuthProvider provider;
    const char* email;
    const char* url;
  };
  const std::vector<Case> cases = {
      {OAuthProvider::Google, "ann+mail@gmail.com",
       "https://accounts.google.com/o/oauth2/v2/auth?client_id=app%2F1&response_type=code"
       "&redirect_uri=http%3A%2F%2F127.0.0.1%3A4321%2Foauth&scope=https%3A%2F%2Fmail.google.com%2F"
       "&code_challenge=CH&code_challenge_method=S256&state=ST&access_type=offline&prompt=consent"
       "&login_hint=ann%2Bmail%40gmail.com"},
      {OAuthProvider::Google, "",
       "https://accounts.google.com/o/oauth2/v2/auth?client_id=app%2F1&response_type=code"
       "&redirect_uri=http%3A%2F%2F127.0.0.1%3A4321%2Foauth&scope=https%3A%2F%2Fmail.google.com%2F"
       "&code_challenge=CH&code_challenge_method=S256&state=ST&access_type=offline&prompt=consent"},
      {OAuthProvider::Microsoft, "bo@outlook.com",
       "https://login.microsoftonline.com/common/oauth2/v2.0/authorize?client_id=app%2F1"
       "&response_type=code&redirect_uri=http%3A%2F%2F127.0.0.1%3A4321%2Foauth"
       "&scope=offline_access+https%3A%2F%2Foutlook.office.com%2FIMAP.AccessAsUser.All"
       "+https%3A%2F%2Foutlook.office.com%2FSMTP.Send&code_challenge=CH"
       "&code_challenge_method=S256&state=ST&login_hint=bo%40outlook.com"},
      {OAuthProvider::Microsoft, "",
       "https://login.microsoftonline.com/common/oauth2/v2.0/authorize?client_id=app%2F1"
       "&response_type=code&redirect_uri=http%3A%2F%2F127.0.0.1%3A4321%2Foauth"
       "&scope=offline_access+https%3A%2F%2Foutlook.office.com%2FIMAP.AccessAsUser.All"
       "+https%3A%2F%2Foutlook.office.com%2FSMTP.Send&code_challenge=CH"
       "&code_challenge_method=S256&state=ST"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        authorization_url(c.provider, "app/1", "http://127.0.0.1:4321/oauth", "CH", "ST", c.email),
        c.url);
  }
}

// One page text for each redirect outcome; kWaiting answers any request that brings no decision.
constexpr const char* kWaiting = "Waiting for sign-in\u2026";
constexpr const char* kDenied = "Sign-in failed. You can close this tab.";
constexpr const char* kMismatch = "Sign-in state mismatch. Please try again from Mail.";
constexpr const char* kDone = "Signed in. You can close this tab and return to Mail.";

// The page spells the ellipsis of kWaiting as its three UTF-8 bytes, so Content-Length must equal
// page.size() in bytes, not the number of characters.
TEST(RedirectResponse, ExactBytesWithTheLengthInBytes) {
  const std::string page =
      "<!doctype html><html><head><meta charset=utf-8><title>Vexa Mail</title></head>"
      "<body style=\"font-family:system-ui;padding:3rem;text-align:center\">Waiting for "
      "sign-in\xE2\x80\xA6</body></html>";
  EXPECT_EQ(redirect_response(kWaiting),
            "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page);
}

// Every request gets a page, but outcome stays nullopt until a decision is made. An error
// parameter wins over a code even when the state matches, a code under another state is a
// mismatch, and a code or a state alone keeps waiting. A tab may separate method and target, the
// version may be absent, and NUL bytes inside a code are kept.
TEST(RedirectRequest, WhatEachRequestMeans) {
  struct Case {
    std::string request;
    const char* page;
    std::optional<std::expected<std::string, std::string>> outcome;
  };
  const auto code = [](std::string c) { return std::expected<std::string, std::string>(c); };
  const auto failure = [](std::string text) {
    return std::expected<std::string, std::string>(std::unexpected(text));
  };
  const std::vector<Case> cases = {
      {"GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", kWaiting, std::nullopt},
      {"GET /oauth?code=c1&state=S HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", kDone, code("c1")},
      // Method and path are not examined; values are form-decoded.
      {"POST /somewhere/else?state=S&code=4%2F0A+b HTTP/1.0\r\n\r\n", kDone, code("4/0A b")},
      {"GET /oauth?error=access_denied&code=c1&state=S HTTP/1.1\r\n\r\n", kDenied,
       failure("authorization denied: access_denied")},
      {"GET /oauth?error=access_denied HTTP/1.1\r\n\r\n", kDenied,
       failure("authorization denied: access_denied")},
      {"GET /oauth?code=c1&state=T HTTP/1.1\r\n\r\n", kMismatch,
       failure("authorization state mismatch (possible CSRF)")},
      {"GET /oauth?code=c1 HTTP/1.1\r\n\r\n", kWaiting, std::nullopt},
      {"GET /oauth?state=S HTTP/1.1\r\n\r\n", kWaiting, std::nullopt},
      // Only the first line counts.
      {"GET /oauth HTTP/1.1\r\nReferer: /?code=c1&state=S\r\n\r\n", kWaiting, std::nullopt},
      // The query starts at the first "?": here the first name is "b?code".
      {"GET /a?b?code=c1&state=S HTTP/1.1\r\n\r\n", kWaiting, std::nullopt},
      {"GET\t/oauth?code=c1&state=S", kDone, code("c1")},
      {"", kWaiting, std::nullopt},
      {"GET", kWaiting, std::nullopt},
      {"\r\n\r\n", kWaiting, std::nullopt},
      {std::string("\0\0\0", 3), kWaiting, std::nullopt},
      {std::string("GET /?code=c\0d&state=S", 22), kDone, code(std::string("c\0d", 3))},
      // Bytes that are not UTF-8 reach no one unrepaired.
      {"GET /?code=a\xFF&state=S HTTP/1.1", kDone, code("a\xEF\xBF\xBD")},
      {"GET /?code=%FF%FE&state=S HTTP/1.1", kDone, code("\xEF\xBF\xBD\xEF\xBF\xBD")},
      {"GET /?error=%C3%28 HTTP/1.1", kDenied, failure("authorization denied: \xEF\xBF\xBD(")},
  };
  for (const Case& c : cases) {
    // Each request is read against the expected state S, so state=S is the only matching value in
    // the table.
    const RedirectStep step = read_redirect_request(c.request, "S");
    EXPECT_EQ(step.response, redirect_response(c.page)) << c.request;
    EXPECT_EQ(step.outcome, c.outcome) << c.request;
  }
}

// The browser's side of the redirect: one request on a fresh connection, the whole answer.
std::optional<std::string> fetch(int port, const std::string& target) {
  // Returns nullopt only when connect fails. A listener that resets or closes without writing
  // yields an empty string, which the wrong-state test accepts.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  // The five-second receive timeout keeps a listener that accepts but never answers from blocking
  // the browser thread forever; recv then fails and whatever arrived is returned.
  timeval limit{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  (void)!::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string answer;
  char buffer[1024];
  // redirect_response sends Connection: close, so reading until recv returns 0 or less collects
  // the whole answer.
  for (;;) {
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return answer;
}

// Parses what follows the first ? as a form query; emplace keeps the first value when a name
// repeats.
std::map<std::string, std::string> query_of(std::string_view url) {
  std::map<std::string, std::string> out;
  for (auto& [name, value] : vexa::ui::uri::parse_form_query(url.substr(url.find('?') + 1))) {
    out.emplace(name, value);
  }
  return out;
}

// Plays the browser: reads the authorization URL it is given, then runs `visit` on a thread
// with the redirect port and the state the URL carries.
class FakeBrowser {
 public:
  using Visit = std::function<void(FakeBrowser&, int port, const std::string& state)>;
  explicit FakeBrowser(Visit visit) : visit_(std::move(visit)) {}
  // Joining here covers a test that stops at an ASSERT before finish(); destroying a joinable
  // std::thread would call std::terminate.
  ~FakeBrowser() {
    if (thread_.joinable()) thread_.join();
  }

  std::expected<void, std::string> open(std::string_view url) {
    query_ = query_of(url);
    const std::string redirect = query_["redirect_uri"];
    const std::string prefix = "http://127.0.0.1:";
    if (redirect.rfind(prefix, 0) != 0 || !redirect.ends_with("/oauth")) {
      return std::unexpected("unexpected redirect URI " + redirect);
    }
    const int port = std::stoi(redirect.substr(prefix.size()));
    // The lambda captures this, so the FakeBrowser must outlive the visit. The state is copied in
    // so the visit can send it back.
    thread_ = std::thread([this, port, state = query_["state"]] { visit_(*this, port, state); });
    return {};
  }
  void finish() {
    if (thread_.joinable()) thread_.join();
  }
  // Called from the visit thread while the test thread may call answers(), hence the mutex on
  // both.
  void record(std::optional<std::string> answer) {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(answer));
  }
  // Returns a copy made under the lock, so the caller reads it without holding the mutex.
  std::vector<std::optional<std::string>> answers() {
    std::lock_guard lock(mutex_);
    return answers_;
  }
  // Written once in open() before the thread starts, and read by the test after sign_in returns.
  const std::map<std::string, std::string>& query() const { return query_; }

 private:
  Visit visit_;
  std::map<std::string, std::string> query_;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::optional<std::string>> answers_;
};

// The ten-second wait_limit bounds a visit that never completes the redirect. open_url captures
// browser by reference, so the browser must outlive sign_in.
SignInOptions options_for(FakeBrowser& browser, const testing::LoopbackTokenServer& tokens) {
  SignInOptions options;
  options.wait_limit = std::chrono::seconds(10);
  options.token_endpoint = tokens.url();
  options.open_url = [&browser](std::string_view url) { return browser.open(url); };
  return options;
}

// The favicon request gets the waiting page without ending the sign-in; only the later redirect's
// code is exchanged. The token request must carry the decoded code and the redirect_uri of the
// authorization URL. Its code_verifier, passed through code_challenge, must reproduce the
// challenge that was sent.
TEST(SignIn, IconRequestThenRedirectThenExchangeWithTheVerifier) {
  testing::LoopbackTokenServer tokens(
      R"({"access_token":"at-1","refresh_token":"rt-1","expires_in":3599})");
  FakeBrowser browser([](FakeBrowser& b, int port, const std::string& state) {
    b.record(fetch(port, "/favicon.ico"));
    b.record(fetch(port, "/oauth?state=" + state + "&code=4%2F0Acode&scope=mail"));
  });
  // Taken before sign_in, so obtained_at cannot predate the call.
  const auto before = unix_now();
  auto signed_in =
      sign_in(OAuthProvider::Google, "app-1", "ann@gmail.com", options_for(browser, tokens));
  browser.finish();
  ASSERT_TRUE(signed_in) << signed_in.error();
  EXPECT_EQ(signed_in->access_token, "at-1");
  EXPECT_EQ(signed_in->refresh_token, "rt-1");
  EXPECT_EQ(signed_in->expires_in, 3599u);
  EXPECT_GE(signed_in->obtained_at, before);

  const auto answers = browser.answers();
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0], redirect_response(kWaiting));
  EXPECT_EQ(answers[1], redirect_response(kDone));

  const auto& sent = browser.query();
  EXPECT_EQ(sent.at("login_hint"), "ann@gmail.com");
  EXPECT_EQ(sent.at("state").size(), 22u);
  ASSERT_EQ(tokens.bodies().size(), 1u);
  // The ? prefix makes query_of parse the whole token request body as a form.
  const auto form = query_of("?" + tokens.bodies()[0]);
  EXPECT_EQ(form.at("grant_type"), "authorization_code");
  EXPECT_EQ(form.at("client_id"), "app-1");
  EXPECT_EQ(form.at("redirect_uri"), sent.at("redirect_uri"));
  EXPECT_EQ(form.at("code"), "4/0Acode");
  EXPECT_EQ(code_challenge(form.at("code_verifier")), sent.at("code_challenge"));
}

// A forged state gets the mismatch page and ends sign_in at once. The second redirect, although
// its state is right, is never answered with a page, and nothing is posted to the token endpoint.
TEST(SignIn, WrongStateEndsTheSignInAndALaterCorrectRedirectIsNotAccepted) {
  testing::LoopbackTokenServer tokens(R"({"access_token":"at-1"})");
  FakeBrowser browser([](FakeBrowser& b, int port, const std::string& state) {
    b.record(fetch(port, "/oauth?code=c&state=forged"));
    b.record(fetch(port, "/oauth?code=c&state=" + state));
  });
  auto signed_in =
      sign_in(OAuthProvider::Microsoft, "app-1", "bo@outlook.com", options_for(browser, tokens));
  browser.finish();
  ASSERT_FALSE(signed_in);
  EXPECT_EQ(signed_in.error(), "authorization state mismatch (possible CSRF)");
  const auto answers = browser.answers();
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0], redirect_response(kMismatch));
  // Refused, or reset unanswered: the listener is gone either way.
  EXPECT_TRUE(!answers[1] || answers[1]->empty()) << *answers[1];
  EXPECT_TRUE(tokens.bodies().empty());
}

// Three ways to fail before a code arrives; they share one token server that must end with no
// requests.
TEST(SignIn, FailuresBeforeAnyCode) {
  testing::LoopbackTokenServer tokens(R"({"access_token":"at-1"})");
  {
    SignInOptions options;
    // This open_url does nothing, so no request arrives and sign_in waits out the 300 ms limit.
    // The 1500 ms bound shows it returns soon after that limit.
    options.wait_limit = std::chrono::milliseconds(300);
    options.token_endpoint = tokens.url();
    options.open_url = [](std::string_view) -> std::expected<void, std::string> { return {}; };
    const auto started = std::chrono::steady_clock::now();
    auto signed_in = sign_in(OAuthProvider::Google, "app-1", "", options);
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(signed_in);
    EXPECT_EQ(signed_in.error(), "timed out waiting for the sign-in redirect");
    EXPECT_GE(took, std::chrono::milliseconds(300));
    EXPECT_LT(took, std::chrono::milliseconds(1500));
  }
  {
    SignInOptions options;
    options.token_endpoint = tokens.url();
    options.open_url = [](std::string_view) -> std::expected<void, std::string> {
      return std::unexpected(std::string("no browser here"));
    };
    // The failure message from open_url is wrapped, unchanged, inside the returned error.
    auto signed_in = sign_in(OAuthProvider::Google, "app-1", "ann@gmail.com", options);
    ASSERT_FALSE(signed_in);
    EXPECT_EQ(signed_in.error(), "could not open sign-in browser: no browser here");
  }
  {
    // The error text keeps only the error value; error_description does not appear in it.
    FakeBrowser browser([](FakeBrowser& b, int port, const std::string&) {
      b.record(fetch(port, "/oauth?error=access_denied&error_description=no"));
    });
    auto signed_in =
        sign_in(OAuthProvider::Google, "app-1", "ann@gmail.com", options_for(browser, tokens));
    browser.finish();
    ASSERT_FALSE(signed_in);
    EXPECT_EQ(signed_in.error(), "authorization denied: access_denied");
    EXPECT_EQ(browser.answers().at(0), redirect_response(kDenied));
  }
  EXPECT_TRUE(tokens.bodies().empty());
}

}  // namespace
}  // namespace mail::setup
