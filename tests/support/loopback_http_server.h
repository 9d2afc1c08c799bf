#pragma once
// A loopback HTTP server for client tests.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "loopback_listener.h"

namespace vexa::testing {

// A loopback HTTP server that answers each accepted connection with the next canned response
// (or holds the connection open without answering when the response is empty), and records the
// raw requests it read.
class LoopbackServer {
 public:
  explicit LoopbackServer(std::vector<std::string> responses) : responses_(std::move(responses)) {
    // The client may hang up first (a refused certificate, a time-out); a write then must fail
    // quietly instead of killing the test.
    std::signal(SIGPIPE, SIG_IGN);
    const auto listener = vexa::testing::listen_loopback(4);
    listener_ = listener.fd;
    port_ = listener.port;
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackServer() {
    thread_.join();
    ::close(listener_);
  }
  std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }
  std::vector<std::string> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  static std::string read_request(int fd) {
    std::string data;
    char buffer[4096];
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 2000) <= 0) break;
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      data.append(buffer, static_cast<std::size_t>(n));
      const auto end = data.find("\r\n\r\n");
      if (end == std::string::npos) continue;
      std::size_t length = 0;
      if (const auto at = data.find("Content-Length: "); at != std::string::npos && at < end) {
        length = std::stoul(data.substr(at + 16));
      }
      if (data.size() >= end + 4 + length) break;
    }
    return data;
  }

  void serve() {
    for (const std::string& response : responses_) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) return;
      const int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      const std::string request = read_request(fd);
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
      }
      if (response.empty()) {
        // Stay silent until the client gives up.
        char c;
        pollfd q{fd, POLLIN, 0};
        if (::poll(&q, 1, 5000) > 0) (void)::read(fd, &c, 1);
      } else {
        (void)::write(fd, response.data(), response.size());
      }
      ::close(fd);
    }
  }

  std::vector<std::string> responses_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> requests_;
};

inline std::string canned(std::string_view status, std::string_view extra_headers,
                          std::string_view body) {
  return std::string("HTTP/1.1 ") + std::string(status) + "\r\n" + std::string(extra_headers) +
         "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
         std::string(body);
}

}  // namespace vexa::testing
