/*
 * Serves an application's actions to other processes of the same user over a Unix stream socket,
 * and sends one request to such a socket as a client. Endpoint::start checks that the socket's
 * folder is private, removes a socket nobody answers at, binds with mode 0600 and starts an
 * acceptor thread that polls the listening socket together with a wake pipe. Each accepted peer
 * running as the same effective user gets a thread of its own, up to limits.max_clients. A client
 * writes one JSON object per line and reads one JSON line back: searches are answered on the
 * client's thread, everything else is posted to the window's thread and awaited for at most
 * limits.answer. The destructor stops the acceptor, shuts the client sockets down so their threads
 * return, joins them, then closes every descriptor and removes the socket file.
 */
#include "vexa/actions/endpoint.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "vexa/log.h"

namespace vexa::actions {
namespace {

constexpr const char* kTarget = "vexa::actions";

// Reads errno, so callers that close a descriptor first save this text, since close may change
// errno.
std::string system_error() { return std::strerror(errno); }

// A folder only the user may enter: theirs, and closed to everyone else.
std::expected<void, std::string> private_folder(const std::filesystem::path& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) {
    return std::unexpected(fmt::format("{}: {}", dir.string(), system_error()));
  }
  // lstat does not follow links, so a symlink fails the directory test; the mode check rejects any
  // group or other bit, so 0700 passes while 0755 fails (0755 & 077 is 055).
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    return std::unexpected(
        fmt::format("{} is not a folder only this user may enter", dir.string()));
  }
  return {};
}

std::expected<sockaddr_un, std::string> address_of(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string text = path.string();
  // sun_path must hold the path and its terminating NUL, hence the >= test and the copy of size +
  // 1 bytes.
  if (text.size() >= sizeof(addr.sun_path)) {
    return std::unexpected(fmt::format("the socket path {} is too long", text));
  }
  std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
  return addr;
}

// Writes all of `text`, giving up after `limit` of waiting for the reader.
bool write_all(int fd, std::string_view text, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!text.empty()) {
    // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE; MSG_DONTWAIT makes a full
    // buffer return EAGAIN, so waiting happens in the poll below and stays bounded by the
    // deadline.
    const ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      text.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    // Anything that wrote nothing but may succeed later (no progress, EAGAIN, EINTR) falls through
    // to wait for writability.
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLOUT, 0};
    ::poll(&p, 1, static_cast<int>(left.count()));
  }
  return true;
}

// Whether something accepts connections at the address.
bool listening(const sockaddr_un& addr) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // connect succeeds only when a listener is bound; a socket file whose process ended refuses it.
  const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0;
  ::close(fd);
  return connected;
}

bool answer(int fd, const nlohmann::json& reply) {
  // The replace handler writes invalid UTF-8 in strings as U+FFFD instead of throwing; the newline
  // ends the reply line the client reads up to.
  return write_all(fd, reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n",
                   std::chrono::seconds(10));
}

}  // namespace

struct Endpoint::State {
  std::filesystem::path path;
  int listen_fd = -1;
  int wake_read = -1;
  int wake_write = -1;
  // Not owned; posted work dereferences it only while *alive is still true.
  ActionHost* host = nullptr;
  std::shared_ptr<ui::search::SearchProvider> search;
  Post post;
  EndpointLimits limits;
  // Read and cleared on the window's thread only: work posted after the endpoint went away
  // finds it false and does nothing.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);

  // Set by the destructor; the acceptor and each client thread test it after every poll wakes.
  std::atomic<bool> stopping{false};
  std::mutex clients_mutex;
  // Guarded by clients_mutex; the destructor shuts these down to wake client threads blocked in
  // poll or recv.
  std::set<int> client_fds;
  struct Client {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Client> clients;  // joined once done, so threads never pile up
  // Client threads running now, compared with limits.max_clients before a new one starts.
  std::atomic<std::size_t> active{0};
  std::thread acceptor;

  void accept_loop();
  void serve(int fd);
  nlohmann::json handle(const std::string& line);
};

std::expected<std::filesystem::path, std::string> endpoint_path(std::string_view app_id) {
  const std::string name = std::string(app_id) + ".sock";
  // With XDG_RUNTIME_DIR set, the socket is <that folder>/<app_id>.sock; otherwise a per-user
  // folder under TMPDIR or /tmp is created with 0700, and one that already exists is accepted only
  // if private_folder approves it.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime) {
    const std::filesystem::path dir(runtime);
    if (auto ok = private_folder(dir); !ok) return std::unexpected(ok.error());
    return dir / name;
  }
  const char* tmp = std::getenv("TMPDIR");
  const std::filesystem::path dir = std::filesystem::path(tmp != nullptr && *tmp ? tmp : "/tmp") /
                                    fmt::format("vexa-runtime-{}", ::geteuid());
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(fmt::format("{}: {}", dir.string(), system_error()));
  }
  if (auto ok = private_folder(dir); !ok) return std::unexpected(ok.error());
  return dir / name;
}

std::expected<std::unique_ptr<Endpoint>, std::string> Endpoint::start(
    std::filesystem::path path, ActionHost& host,
    std::shared_ptr<ui::search::SearchProvider> search, Post post, EndpointLimits limits) {
  // The folder is checked before anything in it is unlinked or bound.
  if (auto ok = private_folder(path.parent_path()); !ok) return std::unexpected(ok.error());
  auto addr = address_of(path);
  if (!addr) return std::unexpected(addr.error());
  // A socket left by an instance that ended answers nothing and may go; a live one stays.
  if (std::filesystem::exists(std::filesystem::symlink_status(path))) {
    // symlink_status makes a dangling link at the path count as present too, so it is removed
    // instead of making bind fail.
    if (listening(*addr)) {
      return std::unexpected(fmt::format("another instance answers at {}", path.string()));
    }
    ::unlink(path.c_str());
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected("socket: " + system_error());
  // The socket is restricted to its owner before listen, so no other user can connect during its
  // lifetime; the backlog is 16 pending connections.
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof(*addr)) != 0 ||
      ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 16) != 0) {
    const std::string error = system_error();
    ::close(fd);
    return std::unexpected(fmt::format("{}: {}", path.string(), error));
  }
  int pipe_fds[2];
  // Non-blocking so the destructor's single wake write can never block; close-on-exec like every
  // descriptor here.
  if (::pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    const std::string error = system_error();
    ::close(fd);
    ::unlink(path.c_str());
    return std::unexpected("pipe: " + error);
  }
  auto state = std::make_shared<State>();
  state->path = std::move(path);
  state->listen_fd = fd;
  state->wake_read = pipe_fds[0];
  state->wake_write = pipe_fds[1];
  state->host = &host;
  state->search = std::move(search);
  state->post = std::move(post);
  state->limits = limits;
  // The acceptor holds a raw pointer: the Endpoint owns the state and its destructor joins this
  // thread before the state can go.
  state->acceptor = std::thread([s = state.get()] { s->accept_loop(); });
  log::info(kTarget, "actions: endpoint listening", {{"path", state->path.string()}});
  return std::unique_ptr<Endpoint>(new Endpoint(std::move(state)));
}

Endpoint::Endpoint(std::shared_ptr<State> state) : state_(std::move(state)) {}

Endpoint::~Endpoint() {
  State& s = *state_;
  *s.alive = false;
  s.stopping = true;
  // The byte wakes the acceptor's poll, which then sees stopping and returns.
  [[maybe_unused]] const ssize_t n = ::write(s.wake_write, "x", 1);
  if (s.acceptor.joinable()) s.acceptor.join();
  {
    std::lock_guard lock(s.clients_mutex);
    // shutdown rather than close: each client thread still owns and closes its descriptor, while
    // its blocked poll or recv returns at once.
    for (const int fd : s.client_fds) ::shutdown(fd, SHUT_RDWR);
  }
  // With the acceptor joined, nothing else changes clients, so it is walked without the lock.
  for (State::Client& c : s.clients) {
    if (c.thread.joinable()) c.thread.join();
  }
  ::close(s.listen_fd);
  ::close(s.wake_read);
  ::close(s.wake_write);
  ::unlink(s.path.c_str());
}

const std::filesystem::path& Endpoint::path() const { return state_->path; }

void Endpoint::State::accept_loop() {
  for (;;) {
    pollfd fds[2] = {{listen_fd, POLLIN, 0}, {wake_read, POLLIN, 0}};
    // A poll failure other than EINTR ends accepting for the rest of the endpoint's life.
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (stopping) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ucred peer{};
    socklen_t len = sizeof(peer);
    // SO_PEERCRED gives the connecting process's credentials; a peer of another user gets one
    // failure line and is closed.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != ::geteuid()) {
      answer(fd, failure("refused: the client runs as another user", "vexa.forbidden"));
      ::close(fd);
      continue;
    }
    // Only this thread increments active, so the check and the increment cannot race past the
    // limit; client threads only lower it.
    if (active >= limits.max_clients) {
      answer(fd, failure("Mail is busy with other clients; try again", "vexa.busy"));
      ::close(fd);
      continue;
    }
    ++active;
    // Reaps finished threads: done is set as each thread's last step, so join waits only for it to
    // return.
    std::erase_if(clients, [](Client& c) {
      if (!*c.done) return false;
      c.thread.join();
      return true;
    });
    // The descriptor enters client_fds before its thread starts, so the thread's erase can never
    // come first.
    std::lock_guard lock(clients_mutex);
    client_fds.insert(fd);
    auto done = std::make_shared<std::atomic<bool>>(false);
    clients.push_back({std::thread([this, fd, done] {
                         serve(fd);
                         {
                           std::lock_guard inner(clients_mutex);
                           client_fds.erase(fd);
                         }
                         ::close(fd);
                         --active;
                         *done = true;
                       }),
                       done});
  }
}

void Endpoint::State::serve(int fd) {
  std::string buffer;
  char chunk[16384];
  for (;;) {
    std::size_t newline;
    // Answers every complete line in the buffer; blank lines get no answer, and a reply that
    // cannot be written ends the connection.
    while ((newline = buffer.find('\n')) != std::string::npos) {
      const std::string line = buffer.substr(0, newline);
      buffer.erase(0, newline + 1);
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
      if (!answer(fd, handle(line))) return;
    }
    // Only the unterminated remainder counts, after complete lines are handled: with a limit of
    // 65536, one line of 70000 bytes without a newline gets a single failure and the connection
    // closes.
    if (buffer.size() > limits.max_request_bytes) {
      answer(fd, failure(fmt::format("a request is at most {} bytes", limits.max_request_bytes),
                         kInvalidArguments));
      return;
    }
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(limits.idle.count()));
    // A timeout of limits.idle with nothing to read, a poll error, or shutdown all end the
    // connection.
    if (ready <= 0 || stopping) return;  // silent for too long, or closing down
    const ssize_t n = ::recv(fd, chunk, sizeof(chunk), 0);
    if (n <= 0) return;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
}

nlohmann::json Endpoint::State::handle(const std::string& line) {
  // Parsing without exceptions: invalid JSON comes back as a discarded value.
  nlohmann::json request = nlohmann::json::parse(line, nullptr, false);
  if (request.is_discarded() || !request.is_object()) {
    return failure("a request is one JSON object on one line", kInvalidArguments);
  }
  if (request.value("op", "") == "search") return ActionHost::search(search.get(), request);
  // The window's thread carries it out; this thread waits for the answer, not for ever.
  auto promise = std::make_shared<std::promise<nlohmann::json>>();
  // Lets only the first answer set the promise; setting it twice would throw.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  std::future<nlohmann::json> reply = promise->get_future();
  // Everything is captured by shared pointer, so the posted work may still run after this thread
  // gave up waiting.
  post([alive = alive, host = host, request = std::move(request), promise, answered] {
    if (!*alive) return;
    host->handle(request, [promise, answered](nlohmann::json a) {
      if (!answered->exchange(true)) promise->set_value(std::move(a));
    });
  });
  if (reply.wait_for(limits.answer) != std::future_status::ready) {
    return failure("Mail did not answer in time", "vexa.timeout");
  }
  return reply.get();
}

std::expected<nlohmann::json, std::string> request(const std::filesystem::path& path,
                                                   const nlohmann::json& body,
                                                   std::chrono::milliseconds timeout) {
  auto addr = address_of(path);
  if (!addr) return std::unexpected(addr.error());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected("socket: " + system_error());
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof(*addr)) != 0) {
    const std::string error = system_error();
    ::close(fd);
    return std::unexpected(error);
  }
  // One deadline for the whole exchange: time spent writing is taken from the time left to read
  // the reply.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // A server that refuses a client answers and closes at once, possibly before the request is
  // written: what it said is still there to read.
  const bool sent = write_all(fd, body.dump() + "\n", timeout);
  std::string buffer;
  char chunk[65536];
  // Reads only until the first newline; the reply is the first line and anything after it is
  // ignored.
  while (buffer.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
      ::close(fd);
      return std::unexpected("no answer in time");
    }
    const ssize_t n = ::recv(fd, chunk, sizeof(chunk), 0);
    if (n <= 0) {
      ::close(fd);
      // The error says whether the request was fully written before the connection closed.
      return std::unexpected(sent ? "the connection closed without an answer"
                                  : "the request could not be sent");
    }
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  nlohmann::json reply = nlohmann::json::parse(buffer.substr(0, buffer.find('\n')), nullptr, false);
  if (reply.is_discarded()) return std::unexpected("the answer is not JSON");
  return reply;
}

}  // namespace vexa::actions
