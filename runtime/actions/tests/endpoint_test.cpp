/*
 * Tests Endpoint over a real Unix socket in a temporary directory. The host's provider echoes
 * operation values, and a test-owned thread runs the work the endpoint posts. The cases cover the
 * socket's 0600 mode, one answer line per request, refusal of a second endpoint on the same path,
 * and removal of the socket on destruction. They also cover malformed, oversized and silent
 * clients, fifty concurrent clients, and refusal of a peer running under another uid.
 */
#include "vexa/actions/endpoint.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

namespace vexa::actions {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// A provider whose one operation echoes its value; the window's thread is a thread of the test
// that runs what the endpoint posts.
class EchoProvider : public ActionProvider {
 public:
  // Publishes a single root, resolves no address and fails every apply, so only invocations of
  // ".operation" types succeed.
  Resource publish_resources(const persist::Document&) override {
    return Resource{.address = "t.root", .kind = "t", .label = "Root"};
  }
  std::optional<Resource> resolve_resource(std::string_view, const persist::Document&) override {
    return std::nullopt;
  }
  Outcome execute_operation(Admission, const EncodedAction& action, persist::Document&,
                            Completion) override {
    return Outcome::handled(action.value);
  }
  std::expected<Applied, std::string> apply_action(const EncodedAction&,
                                                   persist::Document&) override {
    return std::unexpected("none");
  }
};

// A single worker runs posted work in FIFO order. Work runs with the mutex released, so it can
// post more without deadlock.
class WindowThread {
 public:
  WindowThread() : thread_([this] { run(); }) {}
  // Sets stop and joins. run returns as soon as it sees stop, so queued work that has not started
  // is dropped.
  ~WindowThread() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    ready_.notify_all();
    thread_.join();
  }
  void post(std::function<void()> work) {
    {
      std::lock_guard lock(mutex_);
      work_.push_back(std::move(work));
    }
    ready_.notify_all();
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      // The predicate protects against spurious wakeups and against a notify sent before the wait
      // began.
      ready_.wait(lock, [&] { return stop_ || !work_.empty(); });
      if (stop_) return;
      auto work = std::move(work_.front());
      work_.pop_front();
      lock.unlock();
      work();
      lock.lock();
    }
  }
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> work_;
  bool stop_ = false;
  std::thread thread_;
};

// Returns -1 when the connect fails.
int connect_to(const std::filesystem::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, path.c_str());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Everything the peer sends until it closes (or 5 s pass).
std::string read_all(int fd) {
  // The timeout applies to each recv, so a peer that neither sends nor closes ends the loop after
  // 5 s of silence, returning what was read so far.
  timeval tv{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::recv(fd, buf, sizeof(buf), 0)) > 0) out.append(buf, static_cast<std::size_t>(n));
  return out;
}

struct EndpointBench : ::testing::Test {
  void SetUp() override {
    char pattern[] = "/tmp/vexa-endpoint-XXXXXX";
    // mkdtemp fills in pattern in place; its result is copied into dir before pattern goes out of
    // scope.
    dir = ::mkdtemp(pattern);
    // The limits match the expectations below: the 4096-byte refusal message, and a close within 3
    // s after 300 ms of idling.
    auto started = Endpoint::start(
        dir / "t.sock", host, nullptr,
        [this](std::function<void()> w) { window.post(std::move(w)); },
        EndpointLimits{.max_request_bytes = 4096, .idle = 300ms, .answer = 2s, .max_clients = 64});
    ASSERT_TRUE(started) << started.error();
    endpoint = std::move(*started);
  }
  void TearDown() override {
    endpoint.reset();
    std::filesystem::remove_all(dir);
  }
  json ask(const json& body) {
    auto answer = request(dir / "t.sock", body, 5s);
    EXPECT_TRUE(answer) << answer.error();
    return answer.value_or(json());
  }

  std::filesystem::path dir;
  EchoProvider provider;
  std::unique_ptr<persist::Document> doc = persist::open_memory();
  // The commit always succeeds, so run never takes the save-failure path.
  ActionHost host{provider, *doc, [] { return std::expected<void, std::string>{}; }};
  // Declared before endpoint so it is destroyed after it, which keeps the post callback usable
  // while the endpoint shuts down.
  WindowThread window;
  std::unique_ptr<Endpoint> endpoint;
};

TEST_F(EndpointBench, AnswersLineByLineAndRemovesItsSocket) {
  struct stat st {};
  ASSERT_EQ(::stat((dir / "t.sock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The "type" path with an ".operation" type reaches execute_operation, which echoes 7.
  EXPECT_EQ(ask({{"op", "invoke"}, {"type", "t.operation"}, {"value", 7}}),
            (json{{"ok", true}, {"result", 7}}));
  EXPECT_EQ(ask({{"op", "search"}, {"query", "x"}})["error"],
            "this application has no search catalogue");
  // Another instance cannot take the same place.
  EXPECT_FALSE(Endpoint::start(dir / "t.sock", host, nullptr, [](auto) {}));
  endpoint.reset();
  EXPECT_FALSE(std::filesystem::exists(dir / "t.sock"));
  // Once the endpoint is gone the socket file is gone too, so a new request fails.
  EXPECT_FALSE(request(dir / "t.sock", json{{"op", "resources"}}, 1s));
}

TEST_F(EndpointBench, BadClientsGetTheirAnswerAndNothingBreaks) {
  // Not JSON, then a good request on the same connection.
  int fd = connect_to(dir / "t.sock");
  ASSERT_GE(fd, 0);
  // Three lines are sent: invalid JSON, valid JSON that is not an object, and a good request. Each
  // gets one answer line, and SHUT_WR lets the endpoint see the end so read_all returns.
  const std::string lines = "{nope\n[1]\n{\"op\":\"resources\"}\n";
  ASSERT_EQ(::send(fd, lines.data(), lines.size(), 0), static_cast<ssize_t>(lines.size()));
  ::shutdown(fd, SHUT_WR);
  std::string out = read_all(fd);
  ::close(fd);
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 3);
  EXPECT_NE(out.find("a request is one JSON object on one line"), std::string::npos);
  EXPECT_NE(out.find("\"t.root\""), std::string::npos);

  // Far too long a line: refused and closed.
  fd = connect_to(dir / "t.sock");
  const std::string huge(10 << 20, 'x');
  ::send(fd, huge.data(), 1 << 16, MSG_NOSIGNAL);
  out = read_all(fd);
  ::close(fd);
  EXPECT_NE(out.find("a request is at most 4096 bytes"), std::string::npos);

  // Silent: closed after the idle time.
  fd = connect_to(dir / "t.sock");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(read_all(fd), "");
  // Under 3 s, against read_all's 5 s timeout, shows that the endpoint closed the connection
  // rather than the read timing out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  ::close(fd);

  // Fifty at once all get their answer.
  std::vector<std::thread> clients;
  std::atomic<int> answered{0};
  // Fifty stays under max_clients of 64. Each client checks that its own value came back.
  for (int i = 0; i < 50; ++i) {
    clients.emplace_back([&, i] {
      auto a =
          request(dir / "t.sock", {{"op", "invoke"}, {"type", "t.operation"}, {"value", i}}, 10s);
      if (a && (*a)["result"] == i) ++answered;
    });
  }
  for (auto& c : clients) c.join();
  EXPECT_EQ(answered, 50);
}

TEST_F(EndpointBench, APeerOfAnotherUserIsRefused) {
  // setuid to another user requires root.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  // Let the other user reach the socket at all; the credentials check is what must refuse it.
  ::chmod(dir.c_str(), 0755);
  ::chmod((dir / "t.sock").c_str(), 0666);
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  // The child takes on nobody's identity and writes either the answer or the error text to the
  // pipe; the parent reads until EOF. The child leaves through _exit, so the test framework's exit
  // handlers do not run in it.
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    // The group is changed first, because after setuid the process can no longer change it. Exit
    // code 2 marks a failed switch, which the WEXITSTATUS check catches.
    if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) ::_exit(2);
    auto a = request(dir / "t.sock", {{"op", "resources"}}, 5s);
    const std::string text = a ? a->dump() : a.error();
    [[maybe_unused]] auto n = ::write(pipe_fds[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string text;
  char buf[512];
  ssize_t n;
  while ((n = ::read(pipe_fds[0], buf, sizeof(buf))) > 0) text.append(buf, n);
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(text.find("refused: the client runs as another user"), std::string::npos) << text;
  // The refused peer must not receive any resource data.
  EXPECT_EQ(text.find("t.root"), std::string::npos);
}

}  // namespace
}  // namespace vexa::actions
