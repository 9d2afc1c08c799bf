#pragma once
// Network configuration shared by every client: trusted roots (OpenSSL's default verify paths,
// which honour SSL_CERT_FILE / SSL_CERT_DIR; libcurl is handed the same files explicitly) and
// HTTP on libcurl with bounded waits: a blocking client, and a cancellable one for background
// threads that must give up promptly.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vexa::net {

struct ClientConfig {
  std::string ca_file;  // empty: the TLS library's default file
  std::string ca_dir;   // empty: the TLS library's default directory
  // HTTP only: "HOST:PORT:CONNECT-HOST:CONNECT-PORT" rules that send a request for HOST:PORT to
  // another address while the URL, the TLS server name and the certificate check stay those of
  // HOST. Read from VEXA_TEST_HTTP_CONNECT_TO (rules separated by commas), which only the test
  // harness sets: it lets tests answer for real provider hosts from loopback servers.
  std::vector<std::string> connect_to;
};

// Built once per call from the environment and OpenSSL's defaults.
ClientConfig client_config();

namespace http {

struct Response {
  long status = 0;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

class BlockingClient {
 public:
  explicit BlockingClient(std::chrono::milliseconds total_timeout, ClientConfig config);
  std::expected<Response, std::string> get(const std::string& url) const;
  std::expected<Response, std::string> post(const std::string& url, const std::string& content_type,
                                            const std::string& body) const;
  // POST of form pairs, application/x-www-form-urlencoded, in the given order.
  std::expected<Response, std::string> post_form(
      const std::string& url, const std::vector<std::pair<std::string, std::string>>& pairs) const;

 private:
  std::chrono::milliseconds timeout_;
  ClientConfig config_;
};

struct ClientBuilder {
  std::chrono::milliseconds total_timeout{std::chrono::seconds(30)};
  ClientBuilder& timeout(std::chrono::milliseconds t) {
    total_timeout = t;
    return *this;
  }
  std::expected<BlockingClient, std::string> build() const;
};

inline ClientBuilder blocking_client() { return {}; }

using Headers = std::vector<std::pair<std::string, std::string>>;

// GET requests that end early when a cancel flag is set or an overall deadline passes, each
// noticed within about 50 ms. Redirects are never followed: a 3xx is the response, so a request
// never lands on a host other than the one asked for. Only http and https; TLS peer and host
// are always verified. Failures are texts: "cancelled", "timed out", a body over the cap, or the
// transport's own explanation.
class Client {
 public:
  struct Settings {
    std::string user_agent = "Vexa/1.0";
    std::chrono::milliseconds timeout{std::chrono::seconds(30)};  // per request
    std::shared_ptr<const std::atomic<bool>> cancel;              // may be null
    std::optional<std::chrono::steady_clock::time_point> deadline;
    std::size_t max_body_bytes = 4u << 20;
  };

  // Headers are sent as given ("accept", "application/dns-json"); names and values may not hold
  // CR or LF.
  std::expected<Response, std::string> get(const std::string& url,
                                           const Headers& headers = {}) const;

  const Settings& settings() const { return settings_; }

 private:
  friend class CancellableClientBuilder;
  Client(Settings settings, ClientConfig config)
      : settings_(std::move(settings)), config_(std::move(config)) {}
  Settings settings_;
  ClientConfig config_;
};

class CancellableClientBuilder {
 public:
  CancellableClientBuilder& user_agent(std::string text) {
    settings_.user_agent = std::move(text);
    return *this;
  }
  CancellableClientBuilder& timeout(std::chrono::milliseconds per_request) {
    settings_.timeout = per_request;
    return *this;
  }
  CancellableClientBuilder& cancel_flag(std::shared_ptr<const std::atomic<bool>> flag) {
    settings_.cancel = std::move(flag);
    return *this;
  }
  // Borrowed: the flag must outlive the client.
  CancellableClientBuilder& cancel_flag(const std::atomic<bool>* flag) {
    settings_.cancel = std::shared_ptr<const std::atomic<bool>>(std::shared_ptr<void>(), flag);
    return *this;
  }
  CancellableClientBuilder& deadline(std::chrono::steady_clock::time_point end) {
    settings_.deadline = end;
    return *this;
  }
  CancellableClientBuilder& max_body_bytes(std::size_t bytes) {
    settings_.max_body_bytes = bytes;
    return *this;
  }
  // Reads the platform's network configuration (client_config()).
  std::expected<Client, std::string> build() const;

 private:
  Client::Settings settings_;
};

inline CancellableClientBuilder client() { return {}; }

// application/x-www-form-urlencoded encoding of one component.
std::string form_encode(std::string_view text);

}  // namespace http
}  // namespace vexa::net
