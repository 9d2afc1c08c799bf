/*
 * Runs worker commands against live mail servers. `handle` dispatches each command by its variant
 * type to a handler that does the work through one IMAP session, an SMTP submission or a browser
 * OAuth sign-in. Each handler then either sends its success events or a single Failed event. Two
 * threads run a shared asio runtime, and the calling worker thread blocks on futures of coroutines
 * spawned on fresh strands. A work guard keeps the runtime threads alive while no coroutine is
 * pending.
 */
#include "engine/live_backend.h"

#include <fmt/format.h>
#include <vexa/net/net.h>

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ssl/context.hpp>
#include <asio/strand.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "engine/credentials.h"
#include "engine/imap_session.h"
#include "engine/outgoing.h"
#include "engine/smtp_submission.h"
#include "engine/tls_context.h"
#include "mailbox/overloaded.h"
#include "setup/oauth.h"
#include "setup/oauth_sign_in.h"
#include "vexa/accounts/accounts.h"

namespace mail::engine {

namespace {

std::int64_t unix_seconds_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

class LiveBackend final : public MailBackend {
 public:
  // Members initialise in declaration order, so the threads start only after the TLS context
  // exists. If building that context throws, no thread has started yet, and the exception reaches
  // `make_live_backend`.
  explicit LiveBackend(LiveOptions options)
      : options_(options),
        io_(2),
        guard_(asio::make_work_guard(io_)),
        net_(vexa::net::client_config()),
        tls_(make_tls_context(net_)) {
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
  }

  // Releasing the guard lets `run` return once work drains, and `stop` abandons what is still
  // queued. Joining must happen before the members are destroyed, because each thread uses `io_`.
  ~LiveBackend() override {
    guard_.reset();
    io_.stop();
    for (std::thread& t : threads_) t.join();
  }

  // The kind and request id are read before dispatch so that any handler's failure is reported
  // against the command that caused it.
  void handle(WorkerCommand command, const vexa::Sender<WorkerEvent>& events) override {
    const std::uint8_t command_kind = kind(command);
    const RequestId id = request_id(command);
    auto fail = [&](std::string message) {
      events.send(
          Failed{command_kind, id, std::string(failure_label(command_kind)), std::move(message)});
    };
    std::visit(Overloaded{
                   [&](Connect& c) { connect(c, events, fail); },
                   [&](SyncFolder& c) { sync_folder(c, events, fail); },
                   [&](StoreFlags& c) {
                     change(c.config, c.message.folder, fail,
                            [&](ImapSession& s) { return s.store_flags(c.message); });
                   },
                   [&](MoveMessage& c) {
                     change(c.config, c.message.folder, fail,
                            [&](ImapSession& s) { return s.move(c.message, c.target); });
                   },
                   [&](PurgeMessage& c) {
                     change(c.config, c.message.folder, fail,
                            [&](ImapSession& s) { return s.purge(c.message); });
                   },
                   [&](Send& c) { send(c, events, fail); },
                   [&](OAuthSignIn& c) { oauth_sign_in(c, events, fail); },
               },
               command);
  }

 private:
  // One IMAP session for one command: resolve the credential, open, run `job`, and log out
  // after a success (a failure drops the connection at once).
  template <typename T, typename Job>
  std::expected<T, std::string> in_session(const StoredConfig& config, Job job) {
    // The credential is resolved on the worker thread before connecting, so a missing credential
    // fails without any network traffic.
    auto credential = resolve_credential(config);
    if (!credential) return std::unexpected(credential.error());
    return block_on([&]() -> asio::awaitable<std::expected<T, std::string>> {
      auto session = co_await ImapSession::open(config, *credential, settings());
      if (!session) co_return std::unexpected(session.error());
      std::expected<T, std::string> result = co_await job(*session);
      // The session is closed only on success, and the job's result is returned either way.
      if (result) co_await session->close();
      co_return result;
    });
  }

  template <typename Fail>
  void connect(const Connect& c, const vexa::Sender<WorkerEvent>& events, Fail& fail) {
    auto listed = in_session<std::vector<MailboxEntry>>(
        c.config, [](ImapSession& s) { return s.list_folders(); });
    // Connected and FoldersListed go out together only once the folder list has arrived. A failed
    // listing produces one Failed event and no Connected.
    if (!listed) return fail(listed.error());
    events.send(Connected{c.request_id, c.config.email});
    events.send(FoldersListed{c.request_id, c.config.email, std::move(*listed)});
  }

  template <typename Fail>
  void sync_folder(const SyncFolder& c, const vexa::Sender<WorkerEvent>& events, Fail& fail) {
    // Taken before connecting: the date of messages that carry none.
    const std::int64_t now = unix_seconds_now();
    // `now` is passed in so that every message of one fetch shares the same fallback date.
    auto fetched = in_session<std::vector<MailMessage>>(
        c.config, [&](ImapSession& s) { return s.fetch_folder(c.folder, now); });
    if (!fetched) return fail(fetched.error());
    events.send(Synced{c.folder, c.request_id, c.config.email, std::move(*fetched)});
  }

  // Select the message's folder, then make one change.
  template <typename Fail, typename Job>
  void change(const StoredConfig& config, FolderRole folder, Fail& fail, Job job) {
    // A failed select returns its error before `job` runs. A successful change sends no event at
    // all.
    auto changed = in_session<void>(
        config, [&](ImapSession& s) -> asio::awaitable<std::expected<void, std::string>> {
          if (auto selected = co_await s.select(folder); !selected) co_return selected;
          co_return co_await job(s);
        });
    // Only a failure is reported here.
    if (!changed) fail(changed.error());
  }

  template <typename Fail>
  void send(const Send& c, const vexa::Sender<WorkerEvent>& events, Fail& fail) {
    auto credential = resolve_credential(c.config);
    if (!credential) return fail(credential.error());
    // The message is assembled after the credential is resolved and before any SMTP connection. An
    // unreadable attachment therefore fails the send without contacting the server.
    auto bytes = assemble_outgoing(c.config, c.draft);
    if (!bytes) return fail(bytes.error());
    auto sent = submit_message(c.config, *credential, c.draft, *bytes,
                               SmtpOptions{.tls = net_, .step_timeout = options_.timeout});
    if (!sent) return fail(sent.error());
    events.send(Delivered{c.request_id, *sent});
  }

  // Blocks the worker while the user is in the browser, up to the sign-in's wait limit.
  template <typename Fail>
  void oauth_sign_in(const OAuthSignIn& c, const vexa::Sender<WorkerEvent>& events, Fail& fail) {
    const auto client_id = setup::client_id(c.provider);
    if (!client_id) {
      // Without a client id, the failure names the variable the user must set.
      return fail(fmt::format("set {} to sign in", setup::client_id_variable(c.provider)));
    }
    setup::SignInOptions sign_in_options;
    // 300 seconds is five minutes, which is how long the worker stays blocked at most.
    sign_in_options.wait_limit = std::chrono::seconds(300);
    auto tokens = setup::sign_in(c.provider, *client_id, c.login_hint, sign_in_options);
    if (!tokens) return fail(tokens.error());
    auto vault = vexa::accounts::SecretVault::open();
    if (!vault) return fail(fmt::format("could not save sign-in credentials: {}", vault.error()));
    vault->put(c.account_key, setup::to_json_text(*tokens));
    // The tokens are stored under the account key. SignedIn is sent only once the vault has been
    // saved.
    if (auto saved = vault->try_save(); !saved) {
      return fail(fmt::format("could not save sign-in credentials: {}", saved.error()));
    }
    events.send(SignedIn{c.request_id, c.account_key});
  }

  ImapSettings settings() {
    // Each call makes a new strand, so sessions built from different calls do not serialise
    // against one another.
    return ImapSettings{
        .tls = &tls_, .timeout = options_.timeout, .build_executor = asio::make_strand(io_)};
  }

  // Runs one coroutine on a fresh strand of the runtime and waits for it on the worker thread.
  template <typename Make>
  auto block_on(Make make) {
    // `get` rethrows any exception escaping the coroutine on the worker thread, after waiting for
    // the coroutine to finish.
    return asio::co_spawn(asio::make_strand(io_), make(), asio::use_future).get();
  }

  LiveOptions options_;
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  vexa::net::ClientConfig net_;
  asio::ssl::context tls_;
  std::vector<std::thread> threads_;
};

}  // namespace

std::expected<std::unique_ptr<MailBackend>, std::string> make_live_backend(LiveOptions options) {
  // Construction can throw while building the TLS context or starting threads. The factory turns
  // that exception into an error string.
  try {
    return std::make_unique<LiveBackend>(options);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace mail::engine
