/*
 * Sets up the account setup sheet for tests, with both of its background jobs (verification and
 * discovery) behind FakeNetwork instances whose tasks block until the test answers them by index.
 * That lets a test choose the order and timing of results. SetupSheetTest installs the sheet's
 * work lambdas, records the form, vault directory and email each call receives, points FakeHost at
 * a temporary directory that also holds the account store, and opens the sheet in add mode.
 * collect polls the sheet the way the frame loop does until it has no pending tasks.
 */
#pragma once
// The setup sheet under test with a scripted network behind it: a fake host that records what
// the sheet asks of the application, and a temporary account directory.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "overlays/setup_sheet.h"
#include "store/account_list.h"
#include "temp_dir.h"
#include "vexa/accounts/accounts.h"
#include "vexa/ui/persist.h"

namespace mail::core::setup_test {

using namespace std::chrono_literals;
using engine::VerificationResult;
using F = SetupField;

// Converts a SetupField into the index that set_field_text and input take.
constexpr std::size_t idx(F field) { return static_cast<std::size_t>(field); }

// Checks done before the deadline, so a condition already true returns at once. Otherwise it polls
// every millisecond and returns false after 5 seconds, leaving the failure to the caller's
// assertion.
template <typename Pred>
inline bool eventually(Pred done) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Stands in for the network behind one kind of background task: every started task waits until
// the test answers it, so the test decides what arrives and when. An answer of nullopt ends the
// thread without a result.
template <typename T>
class FakeNetwork {
 public:
  // Shared through shared_ptr by the test and the task thread. promise is declared before answer
  // so it exists when answer's initializer calls get_future. answered is touched only on the test
  // thread.
  struct Call {
    std::promise<std::optional<T>> promise;
    std::shared_future<std::optional<T>> answer = promise.get_future().share();
    std::atomic<bool> cancelled{false};
    std::atomic<bool> finished{false};
    bool answered = false;
  };

  // Answers every open call with nullopt so its waiting thread wakes, then waits up to 5 seconds
  // for each one to finish, so no task is left blocked at teardown.
  ~FakeNetwork() {
    for (auto& call : calls_) {
      if (!call->answered) call->promise.set_value(std::nullopt);
      eventually([&] { return call->finished.load(); });
    }
  }

  std::expected<vexa::BackgroundTask<T>, std::string> start() {
    // When refuse is set, the error is returned and no call is recorded, so count() does not grow.
    if (refuse) return std::unexpected(*refuse);
    auto call = std::make_shared<Call>();
    calls_.push_back(call);
    return vexa::BackgroundTask<T>::spawn(
        "test-network", [call](const std::atomic<bool>& cancel) -> std::optional<T> {
          // The wait goes on after a cancel, so an answer given later is a real late result.
          const auto deadline = std::chrono::steady_clock::now() + 20s;
          // Waits in 2 ms slices for up to 20 seconds. A cancel is recorded each time it is seen
          // but does not end the wait. After a timeout with no answer, the result is nullopt.
          while (call->answer.wait_for(2ms) != std::future_status::ready &&
                 std::chrono::steady_clock::now() < deadline) {
            if (cancel.load()) call->cancelled = true;
          }
          if (cancel.load()) call->cancelled = true;
          std::optional<T> result;
          if (call->answer.wait_for(0s) == std::future_status::ready) result = call->answer.get();
          call->finished = true;
          return result;
        });
  }

  // i is the order in which start was called. A second answer to the same call makes the promise
  // throw std::future_error.
  void answer(std::size_t i, std::optional<T> value) {
    calls_.at(i)->answered = true;
    calls_.at(i)->promise.set_value(std::move(value));
  }
  std::size_t count() const { return calls_.size(); }
  Call& call(std::size_t i) { return *calls_.at(i); }

  std::optional<std::string> refuse;

 private:
  std::vector<std::shared_ptr<Call>> calls_;
};

class FakeHost : public SetupHost {
 public:
  MailState& mail_state() override { return state; }
  // worker defaults to true. dir is set by the fixture constructor to the temporary directory.
  bool has_worker() const override { return worker; }
  std::optional<std::filesystem::path> account_dir() const override { return dir; }
  void account_saved(std::size_t index) override { saved.push_back(index); }
  void account_removed() override { ++removed; }
  void submit_sign_in(std::string email, setup::OAuthProvider provider) override {
    sign_ins.emplace_back(std::move(email), provider);
  }

  MailState state;
  bool worker = true;
  std::optional<std::filesystem::path> dir;
  std::vector<std::size_t> saved;
  int removed = 0;
  std::vector<std::pair<std::string, setup::OAuthProvider>> sign_ins;
};

inline store::AccountEntry entry_for(std::string email, std::string secret) {
  StoredConfig config{.display_name = "",
                      .email = email,
                      .imap_host = "imap.example.com",
                      .smtp_host = "smtp.example.com",
                      .username = email,
                      .secret = std::move(secret)};
  // The account id is derived from the email, and the secret travels inside the config with fixed
  // IMAP and SMTP hosts.
  return store::AccountEntry{store::account_id_for(email), std::move(config), true, false};
}

// Public, so the steps kept in test tables can reach it.
class SetupSheetTest : public ::testing::Test {
 public:
  // The work lambdas are installed before open_add, so anything the sheet starts goes through the
  // fakes. Each call is recorded before its task starts, including when the network refuses.
  SetupSheetTest() {
    host.dir = temp.path();
    SetupWork work;
    work.verify = [this](AccountForm form, engine::VerificationOptions options) {
      verified.push_back(std::move(form));
      vault_dirs.push_back(options.vault_dir);
      return verify_net.start();
    };
    work.discover = [this](std::string email) {
      discovered.push_back(std::move(email));
      return discover_net.start();
    };
    sheet.set_work(std::move(work));
    open_add();
  }

  void open_add() { sheet.open(std::nullopt, host.state.accounts, host.state); }
  void open_edit(std::size_t i) { sheet.open(i, host.state.accounts, host.state); }
  void set(F field, std::string text) { sheet.set_field_text(idx(field), text, host.state); }
  std::string text(F field) const { return sheet.input(idx(field)).text(); }

  // A complete form at a domain without a preset, so saving goes straight to verification.
  void fill_valid(std::string email = "ann@example.com", std::string password = "pw") {
    set(F::DisplayName, "Ann");
    set(F::Email, std::move(email));
    set(F::Username, "ann");
    set(F::Password, std::move(password));
    set(F::ImapHost, "imap.example.com");
    set(F::SmtpHost, "smtp.example.com");
  }
  // Accounts already in the store and in memory.
  void seed(std::vector<store::AccountEntry> entries) {
    // Writes the entries to the on-disk store, then replaces the in-memory slots with the same
    // entries. A failed save makes ASSERT return from seed early.
    ASSERT_TRUE(store::save_accounts(entries, 0, temp.path()));
    host.state.accounts.clear();
    for (auto& entry : entries) host.state.accounts.push_back(AccountSlot{std::move(entry)});
  }

  void key(std::string name, bool shift = false) {
    vexa::ui::KeyEvent event;
    event.key = std::move(name);
    event.modifiers.shift = shift;
    sheet.handle_event(event, *doc, host);
  }
  // Sends each character as its own key event with key and text both set, instead of one text
  // event.
  void type(std::string_view chars) {
    for (char c : chars) {
      vexa::ui::KeyEvent event;
      event.key = std::string(1, c);
      event.text = std::string(1, c);
      sheet.handle_event(event, *doc, host);
    }
  }
  void press(vexa::ui::Point p) {
    vexa::ui::PointerEvent event;
    event.type = vexa::ui::PointerEvent::Type::Press;
    event.button = vexa::ui::PointerButton::Primary;
    event.x = p.x;
    event.y = p.y;
    sheet.handle_event(event, *doc, host);
  }
  // Polls as the frame loop does until both tasks were collected.
  bool collect() {
    // poll runs before each check, so finished results reach the sheet before the check that no
    // tasks remain.
    return eventually([&] {
      sheet.poll(host);
      return !sheet.has_pending_tasks();
    });
  }
  store::LoadedAccounts stored() const {
    // Reads accounts and the vault fresh from the temporary directory, so the result shows what
    // the sheet wrote to disk, not what it holds in memory.
    auto accounts = vexa::accounts::AccountStore::load_in(temp.path());
    auto vault = vexa::accounts::SecretVault::open_in(temp.path());
    EXPECT_TRUE(accounts && vault);
    return store::load_accounts(*accounts, &*vault);
  }
  std::optional<std::string> vault_entry(const std::string& key) const {
    return vexa::accounts::SecretVault::open_in(temp.path())->get(key);
  }
  const std::optional<std::string>& status() const { return host.state.status; }

  // Declared first so temp.path() is valid in the constructor and the directory outlives
  // everything else. sheet is declared last, so it is destroyed first, before the fake networks
  // release their still-waiting calls.
  vexa::testing::TempDir temp{"mail-setup-sheet"};
  FakeHost host;
  FakeNetwork<VerificationResult> verify_net;
  FakeNetwork<DiscoveryOutcome> discover_net;
  std::vector<AccountForm> verified;
  std::vector<std::optional<std::filesystem::path>> vault_dirs;
  std::vector<std::string> discovered;
  std::unique_ptr<vexa::persist::Document> doc = vexa::persist::open_memory();
  SetupSheet sheet;
};

}  // namespace mail::core::setup_test
