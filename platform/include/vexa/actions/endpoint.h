#pragma once
// The action host's local endpoint: a Unix socket that programs of the same user connect to,
// sending one JSON request per line and reading one JSON answer per line (the requests of
// host.h). Searches are answered on the connection's own thread; everything else is carried
// out on the window's thread, handed over through `post`.
#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "vexa/actions/host.h"

namespace vexa::actions {

struct EndpointLimits {
  std::size_t max_request_bytes = 1 << 20;
  std::chrono::milliseconds idle = std::chrono::seconds(10);  // a client that says nothing
  std::chrono::milliseconds answer = std::chrono::seconds(60);
  std::size_t max_clients = 64;
};

// Where an application's endpoint lives: $XDG_RUNTIME_DIR/<app id>.sock, or without that a
// private folder of the user's under the temporary folder.
std::expected<std::filesystem::path, std::string> endpoint_path(std::string_view app_id);

class Endpoint {
 public:
  // Runs `work` on the window's thread, soon.
  using Post = std::function<void(std::function<void()> work)>;

  // Listens at `path` (mode 0600, in a folder only the user may enter). Fails when another
  // instance answers there already, or the socket cannot be made.
  static std::expected<std::unique_ptr<Endpoint>, std::string> start(
      std::filesystem::path path, ActionHost& host,
      std::shared_ptr<ui::search::SearchProvider> search, Post post, EndpointLimits limits = {});

  // Stops listening, ends every connection and removes the socket.
  ~Endpoint();
  Endpoint(const Endpoint&) = delete;
  Endpoint& operator=(const Endpoint&) = delete;

  const std::filesystem::path& path() const;

  struct State;

 private:
  explicit Endpoint(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

// A client's side: sends one request and reads its answer (bounded by `timeout`).
std::expected<nlohmann::json, std::string> request(const std::filesystem::path& path,
                                                   const nlohmann::json& body,
                                                   std::chrono::milliseconds timeout);

}  // namespace vexa::actions
