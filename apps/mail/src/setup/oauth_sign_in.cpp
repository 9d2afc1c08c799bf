/*
 * Runs the browser authorization-code sign-in with PKCE. sign_in binds a listener on an ephemeral
 * loopback port, builds the redirect URI, the PKCE pair, the state and the authorization URL, and
 * hands the URL to the opener. wait_for_redirect then polls a non-blocking accept until a request
 * yields an outcome or the limit passes. Each connection gets one read and one written page before
 * it is closed. The listener is closed before the code is exchanged for tokens.
 */
#include "setup/oauth_sign_in.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "setup/oauth.h"
#include "setup/oauth_redirect.h"
#include "setup/pkce.h"
#include "vexa/net/net.h"
#include "vexa/ui/link.h"

namespace mail::setup {

namespace {

// The sleep between accept attempts when no connection is waiting; it bounds how late a redirect
// is noticed.
constexpr auto kPoll = std::chrono::milliseconds(50);
constexpr auto kReadTimeout = std::chrono::seconds(2);
// A single recv reads at most this many bytes, and anything after them is not looked at.
constexpr std::size_t kRequestBytes = 4096;

std::string errno_text(int error) { return std::system_category().message(error); }

// A socket descriptor closed on every path out of the sign-in.
class Socket {
 public:
  // Sole owner of the descriptor. A moved-from Socket holds -1, so only one object ever closes a
  // given descriptor.
  explicit Socket(int fd = -1) : fd_(fd) {}
  Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Socket& operator=(Socket&& other) noexcept {
    if (this != &other) {
      close();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Socket() { close(); }
  int fd() const { return fd_; }
  void close() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  }

 private:
  int fd_;
};

struct Listener {
  Socket socket;
  int port = 0;
};

// Port 0 lets the system choose a free port, and getsockname reads back which one. On every
// failure path the Socket destructor closes the descriptor.
std::expected<Listener, std::string> bind_loopback() {
  // Close-on-exec: the browser command started meanwhile must not hold the port open.
  Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (socket.fd() < 0) return std::unexpected(errno_text(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(socket.fd(), 8) != 0) {
    return std::unexpected(errno_text(errno));
  }
  socklen_t length = sizeof address;
  if (::getsockname(socket.fd(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return std::unexpected(errno_text(errno));
  }
  return Listener{std::move(socket), ntohs(address.sin_port)};
}

// One read of what the browser sent; a read error or the time-out leaves it empty.
std::string read_request(int fd) {
  // The receive time-out stops a connection that sends nothing from stalling the loop. It can
  // still push the wait past its deadline by up to two seconds.
  timeval limit{};
  limit.tv_sec = static_cast<time_t>(kReadTimeout.count());
  (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  std::array<char, kRequestBytes> buffer{};
  const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
  // A peer that closes (0) or a failed read (-1) both give an empty request, which gets the
  // waiting page.
  if (got <= 0) return {};
  return std::string(buffer.data(), static_cast<std::size_t>(got));
}

// Write errors are ignored: the outcome does not depend on whether the page arrived.
void write_response(int fd, std::string_view response) {
  while (!response.empty()) {
    // MSG_NOSIGNAL makes a tab closed mid-write produce an error return instead of SIGPIPE.
    const ssize_t sent = ::send(fd, response.data(), response.size(), MSG_NOSIGNAL);
    if (sent <= 0) {
      if (sent < 0 && errno == EINTR) continue;
      return;
    }
    response.remove_prefix(static_cast<std::size_t>(sent));
  }
  // The end of the answer, even when the request was longer than the one read took in.
  (void)::shutdown(fd, SHUT_WR);
}

// Returns the authorization code or a failure text. Each loop checks the deadline before trying to
// accept. The accepted connection is opened with only SOCK_CLOEXEC, so read_request depends on its
// receive time-out.
std::expected<std::string, std::string> wait_for_redirect(const Socket& listener,
                                                          std::chrono::milliseconds limit,
                                                          std::string_view state) {
  const int flags = ::fcntl(listener.fd(), F_GETFL);
  // The listener must be non-blocking; otherwise accept4 would wait indefinitely and the deadline
  // would never be checked.
  if (flags < 0 || ::fcntl(listener.fd(), F_SETFL, flags | O_NONBLOCK) != 0) {
    return std::unexpected(errno_text(errno));
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      return std::unexpected(std::string("timed out waiting for the sign-in redirect"));
    }
    Socket connection(::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC));
    if (connection.fd() < 0) {
      const int error = errno;
      // A client that hung up before being accepted is no fault of the listener.
      if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR || error == ECONNABORTED) {
        // The sleep never exceeds the remaining time; with 30 ms left, it sleeps 30 ms and then
        // returns the time-out.
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(kPoll, deadline - now));
        continue;
      }
      return std::unexpected(errno_text(error));
    }
    const std::string request = read_request(connection.fd());
    RedirectStep step = read_redirect_request(request, state);
    write_response(connection.fd(), step.response);
    // A request without an outcome only got the waiting page. The connection's Socket closes at
    // the end of the iteration, and the loop accepts the next connection.
    if (step.outcome) return std::move(*step.outcome);
  }
}

}  // namespace

// Pairs are joined in a fixed order, each name and value form-encoded. A Microsoft request without
// an email has seven pairs; a Google request with an email has ten.
std::string authorization_url(OAuthProvider provider, std::string_view client_id,
                              std::string_view redirect_uri, std::string_view challenge,
                              std::string_view state, std::string_view email) {
  const ProviderInfo& info = provider_info(provider);
  std::vector<std::pair<std::string_view, std::string_view>> pairs = {
      {"client_id", client_id}, {"response_type", "code"},     {"redirect_uri", redirect_uri},
      {"scope", info.scope},    {"code_challenge", challenge}, {"code_challenge_method", "S256"},
      {"state", state},
  };
  if (provider == OAuthProvider::Google) {
    // Without these Google gives no refresh token, or none after the first consent.
    pairs.emplace_back("access_type", "offline");
    pairs.emplace_back("prompt", "consent");
  }
  // An empty address sends no hint at all rather than an empty one.
  if (!email.empty()) pairs.emplace_back("login_hint", email);

  std::string url(info.authorize_endpoint);
  url += '?';
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (i > 0) url += '&';
    url += vexa::net::http::form_encode(pairs[i].first);
    url += '=';
    url += vexa::net::http::form_encode(pairs[i].second);
  }
  return url;
}

std::expected<OAuthTokens, std::string> sign_in(OAuthProvider provider, std::string_view client_id,
                                                std::string_view email,
                                                const SignInOptions& options) {
  auto listener = bind_loopback();
  if (!listener) return std::unexpected("could not bind loopback: " + listener.error());
  // The same string is passed to exchange_code, because the provider compares the redirect URI of
  // the token request with the one used to authorize.
  const std::string redirect_uri = "http://127.0.0.1:" + std::to_string(listener->port) + "/oauth";
  const Pkce pkce = make_pkce();
  const std::string state = make_state();
  const std::string url =
      authorization_url(provider, client_id, redirect_uri, pkce.challenge, state, email);

  // A caller-supplied opener replaces the platform one, so the URL can be captured without
  // starting a browser.
  auto opened = options.open_url ? options.open_url(url) : vexa::ui::widget::link::try_os_open(url);
  if (!opened) return std::unexpected("could not open sign-in browser: " + opened.error());

  auto code = wait_for_redirect(listener->socket, options.wait_limit, state);
  // Closed before the exchange: a later redirect (a retry, a forged one) finds nobody.
  listener->socket.close();
  if (!code) return std::unexpected(code.error());
  return exchange_code(provider, client_id, redirect_uri, *code, pkce.verifier,
                       options.token_endpoint);
}

}  // namespace mail::setup
