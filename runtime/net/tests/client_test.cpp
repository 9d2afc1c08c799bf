// The cancellable client against loopback servers that stall, redirect or send too much.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "loopback_http_server.h"
#include "vexa/net/net.h"

namespace http = vexa::net::http;
using vexa::testing::canned;
using vexa::testing::LoopbackServer;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

http::Client build(http::CancellableClientBuilder builder) {
  auto built = builder.build();
  EXPECT_TRUE(built) << built.error();
  return *built;
}

TEST(CancellableClient, SendsItsHeadersAndReturnsTheResponse) {
  LoopbackServer server({canned("200 OK", "X-Trace: abc\r\n", R"({"Status":0})")});
  const auto client = build(http::client().user_agent("Vexa Mail").timeout(5s));
  const auto response =
      client.get(server.url("/resolve?name=example.test&type=MX"),
                 {{"accept", "application/dns-json"}});
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, R"({"Status":0})");
  // The status line is not counted, since add_header_line clears on it instead of storing it.
  // X-Trace is the first header received.
  ASSERT_EQ(response->headers.size(), 3u);
  EXPECT_EQ(response->headers[0], (std::pair<std::string, std::string>{"X-Trace", "abc"}));
  ASSERT_EQ(server.requests().size(), 1u);
  const std::string request = server.requests()[0];
  EXPECT_TRUE(request.starts_with("GET /resolve?name=example.test&type=MX HTTP/1.1\r\n"));
  EXPECT_NE(request.find("\r\nUser-Agent: Vexa Mail\r\n"), std::string::npos) << request;
  // The caller's header name keeps its case as written.
  EXPECT_NE(request.find("\r\naccept: application/dns-json\r\n"), std::string::npos) << request;
}

TEST(CancellableClient, RefusesHeadersThatWouldSplitTheRequest) {
  const auto client = build(http::client());
  // The cases are a CRLF in a value, a colon in a name, and an empty name. Each is refused by
  // get's check, so nothing is sent to port 9.
  for (const http::Headers& headers :
       {http::Headers{{"x", "a\r\nHost: elsewhere"}}, http::Headers{{"x:y", "a"}},
        http::Headers{{"", "a"}}}) {
    const auto response = client.get("http://127.0.0.1:9/", headers);
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error(), "invalid request header");
  }
}

TEST(CancellableClient, ARedirectIsTheResponseAndIsNotFollowed) {
  LoopbackServer server({canned("302 Found", "Location: https://elsewhere.test/\r\n", "moved")});
  // No redirect is followed here; the 302 with its body is the result, and the server sees exactly
  // one request.
  const auto response = build(http::client().timeout(5s)).get(server.url("/mail/config.xml"));
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->status, 302);
  EXPECT_EQ(response->body, "moved");
  EXPECT_EQ(server.requests().size(), 1u);
}

// The cap is 16384. The 65536-byte body with a declared length trips MAXFILESIZE. Without a
// length, the close-delimited body trips the write callback. A body of exactly 16384 passes
// because a chunk equal to the room left is accepted.
TEST(CancellableClient, TheBodyCapHoldsWithOrWithoutADeclaredLength) {
  const std::string big(64 * 1024, 'x');
  const std::string exact(16 * 1024, 'y');
  struct Case {
    const char* name;
    std::string response;
    bool ok;
  };
  // All three failures must give the same message, whichever check fired.
  const Case cases[] = {
      {"declared length over the cap", canned("200 OK", "", big), false},
      {"undeclared length over the cap",
       "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + big, false},
      {"exactly the cap", canned("200 OK", "", exact), true},
  };
  for (const Case& c : cases) {
    LoopbackServer server({c.response});
    const auto response =
        build(http::client().timeout(5s).max_body_bytes(exact.size())).get(server.url("/"));
    EXPECT_EQ(response.has_value(), c.ok) << c.name;
    if (response) {
      EXPECT_EQ(response->body, exact) << c.name;
    } else {
      EXPECT_EQ(response.error(), "the response is larger than 16384 bytes") << c.name;
    }
  }
}

// The flag is set after 150ms, and the loop checks it at least every 50 ms. The 400ms bound allows
// one slice plus scheduling slack.
TEST(CancellableClient, ACancelFlagEndsAStalledRequestWithinASlice) {
  LoopbackServer silent({""});
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  const auto client = build(http::client().timeout(10s).cancel_flag(cancel));
  std::thread canceller([cancel] {
    std::this_thread::sleep_for(150ms);
    cancel->store(true);
  });
  const auto start = Clock::now();
  const auto response = client.get(silent.url("/"));
  const auto elapsed = Clock::now() - start;
  canceller.join();
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error(), "cancelled");
  EXPECT_GE(elapsed, 150ms);
  EXPECT_LT(elapsed, 400ms);

  // Once set, no request starts at all.
  const auto again = client.get(silent.url("/"));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "cancelled");
}

TEST(CancellableClient, TheDeadlineBoundsARequestWithALongerTimeout) {
  LoopbackServer silent({""});
  const std::atomic<bool> never(false);
  const auto start = Clock::now();
  // The 200ms deadline is earlier than the 10s time-out, so it sets the end time, and the result
  // reads "timed out" rather than "cancelled".
  const auto client =
      build(http::client().timeout(10s).cancel_flag(&never).deadline(start + 200ms));
  const auto response = client.get(silent.url("/"));
  const auto elapsed = Clock::now() - start;
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error(), "timed out");
  EXPECT_GE(elapsed, 200ms);
  EXPECT_LT(elapsed, 450ms);

  // A deadline already past fails at once.
  const auto late = client.get(silent.url("/"));
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error(), "timed out");
}

TEST(CancellableClient, ThePerRequestTimeoutBoundsEachRequest) {
  LoopbackServer silent({""});
  const auto start = Clock::now();
  // With no deadline, the 200ms time-out alone bounds the wait. Either the loop's check or
  // libcurl's time-out ends it, and both give "timed out".
  const auto response = build(http::client().timeout(200ms)).get(silent.url("/"));
  const auto elapsed = Clock::now() - start;
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error(), "timed out");
  EXPECT_LT(elapsed, 450ms);
}

TEST(CancellableClient, OnlyHttpAndHttpsAndAPositiveTimeout) {
  EXPECT_FALSE(http::client().timeout(0ms).build());
  // The file scheme is outside the "http,https" protocol set configure allows, so the request
  // fails.
  const auto response = build(http::client().timeout(2s)).get("file:///etc/passwd");
  ASSERT_FALSE(response);
}

}  // namespace
