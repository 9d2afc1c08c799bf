/*
 * Tests the blocking client against a loopback server that plays canned responses in order and
 * records each raw request. The tests cover status, body and headers, redirects followed for GET
 * but not POST, form body encoding, failure timing and messages, the builder's time-out check, and
 * form_encode's rules.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <mutex>
#include <string>
#include <thread>

#include "loopback_http_server.h"
#include "vexa/net/net.h"

namespace http = vexa::net::http;
using vexa::testing::canned;
using vexa::testing::LoopbackServer;
using namespace std::chrono_literals;

namespace {

http::BlockingClient client(std::chrono::milliseconds timeout = 5s) {
  auto built = http::blocking_client().timeout(timeout).build();
  EXPECT_TRUE(built) << built.error();
  return *built;
}

// The name must match exactly, case included. An empty result means either a missing header or an
// empty value.
std::string header(const http::Response& r, std::string_view name) {
  for (const auto& [n, v] : r.headers) {
    if (n == name) return v;
  }
  return {};
}

TEST(BlockingClient, GetReturnsStatusBodyAndHeaders) {
  LoopbackServer server({canned("404 Not Found", "X-Trace: abc\r\n", "nothing here")});
  const auto response = client().get(server.url("/config.xml"));
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->status, 404);
  EXPECT_EQ(response->body, "nothing here");
  EXPECT_EQ(header(*response, "X-Trace"), "abc");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_TRUE(server.requests()[0].starts_with("GET /config.xml HTTP/1.1\r\n"));
}

TEST(BlockingClient, GetFollowsRedirectsButPostDoesNot) {
  {
    // Two canned responses answer two requests, the second being the followed redirect. Location
    // is gone because the second status line cleared the first block's headers.
    LoopbackServer server({canned("302 Found", "Location: /final\r\n", ""),
                           canned("200 OK", "X-Final: yes\r\n", "done")});
    const auto response = client().get(server.url("/start"));
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, "done");
    // Only the final response's headers.
    EXPECT_EQ(header(*response, "Location"), "");
    EXPECT_EQ(header(*response, "X-Final"), "yes");
  }
  {
    // POST does not follow, so the 302 comes back and only one request reaches the server.
    LoopbackServer server({canned("302 Found", "Location: /elsewhere\r\n", "moved")});
    const auto response = client().post(server.url("/token"), "text/plain", "x");
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->status, 302);
    EXPECT_EQ(server.requests().size(), 1u);
  }
}

TEST(BlockingClient, PostFormSendsPairsInOrderEncoded) {
  LoopbackServer server({canned("200 OK", "", R"({"access_token":"t"})")});
  const auto response =
      client().post_form(server.url("/token"), {{"grant_type", "authorization_code"},
                                                {"redirect_uri", "http://127.0.0.1:5/oauth"},
                                                {"code", "a b+c&d=é"}});
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->body, R"({"access_token":"t"})");
  ASSERT_EQ(server.requests().size(), 1u);
  const std::string request = server.requests()[0];
  EXPECT_TRUE(request.starts_with("POST /token HTTP/1.1\r\n"));
  EXPECT_NE(request.find("\r\nContent-Type: application/x-www-form-urlencoded\r\n"),
            std::string::npos);
  const std::string body = request.substr(request.find("\r\n\r\n") + 4);
  // "a b+c&d=é" becomes a+b%2Bc%26d%3D%C3%A9: the space becomes '+', '+', '&' and '=' are
  // percent-encoded, and é is sent as its two UTF-8 bytes.
  EXPECT_EQ(body,
            "grant_type=authorization_code&redirect_uri=http%3A%2F%2F127.0.0.1%3A5%2Foauth"
            "&code=a+b%2Bc%26d%3D%C3%A9");
}

TEST(BlockingClient, FailuresEndWithinTheTimeoutAndSayWhy) {
  // A port that was just free: nothing listens there.
  int port = 0;
  {
    // Binding to port 0 gets a free loopback port, which is closed again so the connection is
    // refused.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    ::close(fd);
  }
  const auto start = std::chrono::steady_clock::now();
  // A refused connection must fail well inside the 2s budget and give a non-empty message.
  const auto refused = client(2s).get("http://127.0.0.1:" + std::to_string(port) + "/");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  ASSERT_FALSE(refused);
  EXPECT_FALSE(refused.error().empty());

  LoopbackServer silent({""});
  const auto stalled_start = std::chrono::steady_clock::now();
  const auto stalled = client(300ms).get(silent.url("/"));
  const auto elapsed = std::chrono::steady_clock::now() - stalled_start;
  ASSERT_FALSE(stalled);
  // The check uses "imed out" so the text matches whichever case libcurl's message uses.
  EXPECT_NE(stalled.error().find("imed out"), std::string::npos) << stalled.error();
  EXPECT_LT(elapsed, 2s);
}

TEST(BlockingClient, BuilderRejectsAnUnboundedTimeout) {
  // A zero time-out would mean no limit to libcurl, so build refuses it.
  EXPECT_FALSE(http::blocking_client().timeout(0ms).build());
}

TEST(FormEncode, ApplicationFormRules) {
  // Unreserved characters pass through and a space becomes '+'. Every other byte, '*' included,
  // becomes uppercase %XX. An empty input gives an empty output.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"AZaz09-._~", "AZaz09-._~"},
      {"a b", "a+b"},
      {"a+b", "a%2Bb"},
      {"x&y=z", "x%26y%3Dz"},
      {"openid email https://mail.example/", "openid+email+https%3A%2F%2Fmail.example%2F"},
      {"é*", "%C3%A9%2A"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(http::form_encode(in), out) << in;
}

}  // namespace
