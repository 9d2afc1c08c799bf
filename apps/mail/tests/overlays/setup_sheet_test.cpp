#include "overlays/setup_sheet.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "store/account_list.h"
#include "temp_dir.h"
#include "vexa/accounts/accounts.h"
#include "vexa/ui/persist.h"

namespace mail::core {
namespace {

using namespace std::chrono_literals;
using engine::VerificationResult;
using setup::OAuthProvider;
using vexa::ui::AccessNode;
using vexa::ui::Point;
using vexa::ui::Rect;
using F = SetupField;

constexpr std::size_t idx(F field) { return static_cast<std::size_t>(field); }

template <typename Pred>
bool eventually(Pred done) {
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
  struct Call {
    std::promise<std::optional<T>> promise;
    std::shared_future<std::optional<T>> answer = promise.get_future().share();
    std::atomic<bool> cancelled{false};
    std::atomic<bool> finished{false};
    bool answered = false;
  };

  ~FakeNetwork() {
    for (auto& call : calls_) {
      if (!call->answered) call->promise.set_value(std::nullopt);
      eventually([&] { return call->finished.load(); });
    }
  }

  std::expected<vexa::BackgroundTask<T>, std::string> start() {
    if (refuse) return std::unexpected(*refuse);
    auto call = std::make_shared<Call>();
    calls_.push_back(call);
    return vexa::BackgroundTask<T>::spawn(
        "test-network", [call](const std::atomic<bool>& cancel) -> std::optional<T> {
          // The wait goes on after a cancel, so an answer given later is a real late result.
          const auto deadline = std::chrono::steady_clock::now() + 20s;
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
  bool has_worker() const override { return worker; }
  std::optional<std::filesystem::path> account_dir() const override { return dir; }
  void account_saved(std::size_t index) override { saved.push_back(index); }
  void account_removed() override { ++removed; }
  void submit_sign_in(std::string email, OAuthProvider provider) override {
    sign_ins.emplace_back(std::move(email), provider);
  }

  MailState state;
  bool worker = true;
  std::optional<std::filesystem::path> dir;
  std::vector<std::size_t> saved;
  int removed = 0;
  std::vector<std::pair<std::string, OAuthProvider>> sign_ins;
};

// Sets an environment variable for the scope, restoring what was there.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

store::AccountEntry entry_for(std::string email, std::string secret) {
  StoredConfig config{.display_name = "",
                      .email = email,
                      .imap_host = "imap.example.com",
                      .smtp_host = "smtp.example.com",
                      .username = email,
                      .secret = std::move(secret)};
  return store::AccountEntry{store::account_id_for(email), std::move(config), true, false};
}

const AccessNode* child(const AccessNode& group, std::string_view id) {
  for (const AccessNode& node : group.children) {
    if (node.id == id) return &node;
  }
  return nullptr;
}

bool has_state(const AccessNode& node, std::string_view state) {
  return std::find(node.states.begin(), node.states.end(), state) != node.states.end();
}

Point centre(Rect r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

// Public, so the steps in the tables below can reach it.
class SetupSheetTest : public ::testing::Test {
 public:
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
  void type(std::string_view chars) {
    for (char c : chars) {
      vexa::ui::KeyEvent event;
      event.key = std::string(1, c);
      event.text = std::string(1, c);
      sheet.handle_event(event, *doc, host);
    }
  }
  void press(Point p) {
    vexa::ui::PointerEvent event;
    event.type = vexa::ui::PointerEvent::Type::Press;
    event.button = vexa::ui::PointerButton::Primary;
    event.x = p.x;
    event.y = p.y;
    sheet.handle_event(event, *doc, host);
  }
  // Polls as the frame loop does until both tasks were collected.
  bool collect() {
    return eventually([&] {
      sheet.poll(host);
      return !sheet.has_pending_tasks();
    });
  }
  store::LoadedAccounts stored() const {
    auto accounts = vexa::accounts::AccountStore::load_in(temp.path());
    auto vault = vexa::accounts::SecretVault::open_in(temp.path());
    EXPECT_TRUE(accounts && vault);
    return store::load_accounts(*accounts, &*vault);
  }
  std::optional<std::string> vault_entry(const std::string& key) const {
    return vexa::accounts::SecretVault::open_in(temp.path())->get(key);
  }
  const std::optional<std::string>& status() const { return host.state.status; }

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

// --- Opening, reading the form, toggles and keys ---------------------------------------------

TEST_F(SetupSheetTest, OpeningAddsWithTheDefaultFormOrEditsTheAccount) {
  const StoredConfig config{.display_name = "Ann",
                            .email = "ann@example.com",
                            .imap_host = "imap.example.com",
                            .imap_port = 143,
                            .imap_tls = false,
                            .smtp_host = "smtp.example.com",
                            .smtp_port = 587,
                            .username = "ann",
                            .secret = "stored-secret"};
  host.state.accounts = {AccountSlot{store::AccountEntry{"ann@example.com", config, true, false}}};

  host.state.set_status("left over");
  open_edit(0);
  EXPECT_EQ(sheet.editing(), 0u);
  AccountForm expected = form_for_account(config);
  EXPECT_EQ(expected.password, "") << "a stored password is never loaded back";
  EXPECT_EQ(sheet.read_form(), expected);
  EXPECT_EQ(text(F::Password), "");
  EXPECT_EQ(text(F::ImapPort), "143");
  EXPECT_FALSE(sheet.imap_tls());
  EXPECT_EQ(sheet.focused_field(), idx(F::Email));
  EXPECT_FALSE(status());

  for (std::optional<std::size_t> target :
       {std::optional<std::size_t>(), std::optional<std::size_t>(1)}) {
    set(F::DisplayName, "typed before");
    host.state.set_status("left over");
    sheet.open(target, host.state.accounts, host.state);
    EXPECT_FALSE(sheet.editing()) << "an index past the list adds";
    EXPECT_EQ(sheet.read_form(), AccountForm{});
    EXPECT_EQ(sheet.focused_field(), idx(F::Email));
    EXPECT_FALSE(status());
  }
}

TEST_F(SetupSheetTest, ReopeningOrClosingDropsRunningTasks) {
  for (const bool reopen : {true, false}) {
    SCOPED_TRACE(reopen ? "reopen" : "close");
    open_add();
    fill_valid();
    sheet.save_and_verify(host);
    ASSERT_TRUE(sheet.verifying());
    auto& verification = verify_net.call(verify_net.count() - 1);
    reopen ? open_add() : sheet.close(host.state);
    EXPECT_FALSE(sheet.has_pending_tasks());
    EXPECT_TRUE(eventually([&] { return verification.cancelled.load(); }));

    open_add();
    set(F::Email, "ann@corp.example");
    sheet.save_and_verify(host);
    ASSERT_TRUE(sheet.discovering());
    auto& discovery = discover_net.call(discover_net.count() - 1);
    reopen ? open_add() : sheet.close(host.state);
    EXPECT_FALSE(sheet.has_pending_tasks());
    EXPECT_TRUE(eventually([&] { return discovery.cancelled.load(); }));
  }
}

TEST_F(SetupSheetTest, PortTextsReadAsNumbersOrTheDefaults) {
  struct Case {
    const char* text;
    std::uint16_t imap, smtp;
  };
  const Case cases[] = {
      {"", 993, 465},  {"abc", 993, 465},   {"70000", 993, 465}, {"12a", 993, 465},
      {"+25", 25, 25}, {" 993 ", 993, 993}, {"0", 0, 0},         {"65535", 65535, 65535},
  };
  for (const Case& c : cases) {
    set(F::ImapPort, c.text);
    set(F::SmtpPort, c.text);
    const AccountForm form = sheet.read_form();
    EXPECT_EQ(form.imap_port, c.imap) << '"' << c.text << '"';
    EXPECT_EQ(form.smtp_port, c.smtp) << '"' << c.text << '"';
  }
}

TEST_F(SetupSheetTest, OAuthReadsThePasswordAsEmptyAndTakesItsFieldOutOfTheFocusOrder) {
  set(F::Password, "pw");
  sheet.focus_field(idx(F::Password));
  sheet.choose_auth(AuthMethod::OAuth);
  EXPECT_EQ(sheet.read_form().password, "");
  EXPECT_EQ(sheet.focused_field(), idx(F::ImapHost)) << "the focus leaves the hidden field";
  sheet.focus_field(idx(F::Password));
  EXPECT_FALSE(sheet.focused_field());

  sheet.choose_auth(AuthMethod::Password);
  EXPECT_EQ(sheet.read_form().password, "pw") << "the typed text was kept";
}

TEST_F(SetupSheetTest, TlsTogglesRewriteThePortWhateverWasTyped) {
  set(F::ImapPort, "2525");
  set(F::SmtpPort, "2526");
  sheet.toggle_imap_tls();
  sheet.toggle_smtp_tls();
  EXPECT_FALSE(sheet.imap_tls());
  EXPECT_FALSE(sheet.smtp_tls());
  EXPECT_EQ(text(F::ImapPort), "143");
  EXPECT_EQ(text(F::SmtpPort), "587");
  set(F::ImapPort, "1234");
  set(F::SmtpPort, "1235");
  sheet.toggle_imap_tls();
  sheet.toggle_smtp_tls();
  EXPECT_TRUE(sheet.imap_tls());
  EXPECT_TRUE(sheet.smtp_tls());
  EXPECT_EQ(text(F::ImapPort), "993");
  EXPECT_EQ(text(F::SmtpPort), "465");
}

TEST_F(SetupSheetTest, TabAndShiftTabFollowTheFocusOrderAndWrap) {
  struct Case {
    AuthMethod auth;
    std::size_t from;
    bool shift;
    std::size_t to;
  };
  const Case cases[] = {
      {AuthMethod::Password, 2, false, 3}, {AuthMethod::Password, 4, true, 3},
      {AuthMethod::Password, 7, false, 0}, {AuthMethod::Password, 0, true, 7},
      {AuthMethod::OAuth, 2, false, 4},    {AuthMethod::OAuth, 4, true, 2},
      {AuthMethod::OAuth, 7, false, 0},    {AuthMethod::OAuth, 0, true, 7},
  };
  for (const Case& c : cases) {
    sheet.choose_auth(c.auth);
    sheet.focus_field(c.from);
    key("Tab", c.shift);
    EXPECT_EQ(sheet.focused_field(), c.to) << (c.auth == AuthMethod::OAuth ? "OAuth " : "Password ")
                                           << c.from << (c.shift ? " Shift+Tab" : " Tab");
  }
}

TEST_F(SetupSheetTest, EnterSavesOnlyFromTheLastField) {
  fill_valid();
  for (std::size_t i = 0; i + 1 < kSetupFieldCount; ++i) {
    sheet.focus_field(i);
    key("Enter");
    EXPECT_TRUE(verified.empty()) << "Enter in field " << i;
  }
  sheet.focus_field(idx(F::SmtpPort));
  key("Enter");
  EXPECT_EQ(verified.size(), 1u);
  EXPECT_TRUE(sheet.verifying());
}

// --- Provider hints ---------------------------------------------------------------------------

TEST_F(SetupSheetTest, AGoogleAddressFillsItsRowOnTheKeystrokeCompletingTheFirstLabel) {
  ASSERT_EQ(sheet.focused_field(), idx(F::Email));
  type("ann@gmai");
  EXPECT_EQ(text(F::ImapHost), "");
  EXPECT_EQ(sheet.auth(), AuthMethod::Password);
  type("l");
  EXPECT_EQ(text(F::Email), "ann@gmail");
  EXPECT_EQ(text(F::ImapHost), "imap.gmail.com");
  EXPECT_EQ(text(F::ImapPort), "993");
  EXPECT_EQ(text(F::SmtpHost), "smtp.gmail.com");
  EXPECT_EQ(text(F::SmtpPort), "465");
  EXPECT_EQ(text(F::Username), "ann@gmail");
  EXPECT_EQ(text(F::DisplayName), "ann");
  EXPECT_EQ(sheet.auth(), AuthMethod::OAuth);
  type(".com");
  EXPECT_EQ(sheet.provider(), OAuthProvider::Google);

  // Password is a choice of the moment: the next edit of any field selects OAuth again.
  sheet.choose_auth(AuthMethod::Password);
  sheet.focus_field(idx(F::DisplayName));
  type("x");
  EXPECT_EQ(text(F::DisplayName), "annx");
  EXPECT_EQ(sheet.auth(), AuthMethod::OAuth);
  EXPECT_TRUE(discovered.empty()) << "a keystroke never goes to the network";
}

TEST_F(SetupSheetTest, HintsFillBlankFieldsFromThePresetTable) {
  struct Case {
    const char* email;
    const char* typed_imap_host;
    const char* typed_smtp_host;
    const char* typed_imap_port;
    const char* imap_host;
    const char* imap_port;
    const char* smtp_host;
    const char* smtp_port;
    const char* username;
    const char* display_name;
    AuthMethod auth;
  };
  const Case cases[] = {
      // The port typed while the host was blank goes with the preset's host.
      {"bo@yahoo.com", "", "", "1993", "imap.mail.yahoo.com", "993", "smtp.mail.yahoo.com", "465",
       "bo@yahoo.com", "bo", AuthMethod::Password},
      {" ann@outlook.com ", "", "", "", "outlook.office365.com", "993", "smtp.office365.com", "587",
       "ann@outlook.com", "ann", AuthMethod::OAuth},
      {"x@gmx.at", "", "", "", "imap.gmx.net", "993", "mail.gmx.net", "587", "x@gmx.at", "x",
       AuthMethod::Password},
      {"x@web.de", "", "", "", "imap.web.de", "993", "smtp.web.de", "587", "x@web.de", "x",
       AuthMethod::Password},
      {"x@web.example", "", "", "", "", "993", "", "465", "", "", AuthMethod::Password},
      // Only the blank side is filled; the names still are.
      {"bo@yahoo.com", "in.example.net", "", "1993", "in.example.net", "1993",
       "smtp.mail.yahoo.com", "465", "bo@yahoo.com", "bo", AuthMethod::Password},
      // Both servers typed: nothing changes, not even the blank names; OAuth still follows.
      {"ann@gmail.com", "in.example.net", "out.example.net", "", "in.example.net", "993",
       "out.example.net", "465", "", "", AuthMethod::OAuth},
  };
  for (const Case& c : cases) {
    open_add();
    set(F::ImapHost, c.typed_imap_host);
    set(F::SmtpHost, c.typed_smtp_host);
    if (*c.typed_imap_port) set(F::ImapPort, c.typed_imap_port);
    set(F::Email, c.email);
    SCOPED_TRACE(c.email);
    EXPECT_EQ(text(F::ImapHost), c.imap_host);
    EXPECT_EQ(text(F::ImapPort), c.imap_port);
    EXPECT_EQ(text(F::SmtpHost), c.smtp_host);
    EXPECT_EQ(text(F::SmtpPort), c.smtp_port);
    EXPECT_EQ(text(F::Username), c.username);
    EXPECT_EQ(text(F::DisplayName), c.display_name);
    EXPECT_EQ(sheet.auth(), c.auth);
  }
  EXPECT_TRUE(discovered.empty());
}

// --- Save and verify --------------------------------------------------------------------------

TEST_F(SetupSheetTest, ValidationErrorsAreShownAndNothingIsStored) {
  struct Case {
    const char* name;
    std::function<void(SetupSheetTest&)> change;
    const char* message;
  };
  const Case cases[] = {
      {"no @", [](SetupSheetTest& t) { t.set(F::Email, "ann.example.com"); },
       "Enter a valid email address"},
      {"IMAP port 0", [](SetupSheetTest& t) { t.set(F::ImapPort, "0"); }, "Port must be 1-65535"},
      {"SMTP port 0", [](SetupSheetTest& t) { t.set(F::SmtpPort, "0"); }, "Port must be 1-65535"},
      {"blank user name", [](SetupSheetTest& t) { t.set(F::Username, "   "); },
       "Username is required"},
  };
  for (const Case& c : cases) {
    open_add();
    fill_valid();
    c.change(*this);
    sheet.save_and_verify(host);
    EXPECT_EQ(status(), c.message) << c.name;
    EXPECT_TRUE(sheet.is_open()) << c.name;
  }
  EXPECT_TRUE(verified.empty());
  EXPECT_TRUE(discovered.empty());
  EXPECT_FALSE(std::filesystem::exists(temp / "accounts.json"));
}

TEST_F(SetupSheetTest, SavingWhileATaskRunsStartsNothing) {
  fill_valid();
  sheet.save_and_verify(host);
  EXPECT_EQ(sheet.save_label(), "Verifying…");
  sheet.save_and_verify(host);
  EXPECT_EQ(verified.size(), 1u);

  open_add();
  set(F::Email, "ann@corp.example");
  set(F::Password, "pw");
  sheet.save_and_verify(host);
  EXPECT_EQ(discovered, std::vector<std::string>{"ann@corp.example"});
  EXPECT_EQ(sheet.save_label(), "Finding provider…");
  sheet.save_and_verify(host);
  EXPECT_EQ(discovered.size(), 1u);
  EXPECT_EQ(verified.size(), 1u);
}

TEST_F(SetupSheetTest, AVerificationThatCannotStartIsReported) {
  verify_net.refuse = "no threads left";
  fill_valid();
  sheet.save_and_verify(host);
  EXPECT_EQ(status(), "Couldn’t start account verification: no threads left");
  EXPECT_FALSE(sheet.verifying());
  EXPECT_EQ(sheet.save_label(), "Save & verify");
}

TEST_F(SetupSheetTest, AVerifiedAccountIsStoredAndTheSheetCloses) {
  fill_valid();
  sheet.save_and_verify(host);
  ASSERT_EQ(verified.size(), 1u);
  const AccountForm form = sheet.read_form();
  EXPECT_EQ(verified[0], form);
  EXPECT_EQ(vault_dirs[0], temp.path()) << "the probes read tokens from the account directory";
  EXPECT_FALSE(status());

  verify_net.answer(0, VerificationResult{});
  ASSERT_TRUE(collect());
  EXPECT_EQ(status(), "Account saved");
  EXPECT_FALSE(sheet.is_open());
  EXPECT_EQ(host.saved, std::vector<std::size_t>{0});
  ASSERT_EQ(host.state.accounts.size(), 1u);
  EXPECT_EQ(host.state.accounts[0].entry.id, "ann@example.com");

  const auto loaded = stored();
  ASSERT_EQ(loaded.entries.size(), 1u);
  EXPECT_EQ(loaded.entries[0].id, "ann@example.com");
  EXPECT_EQ(loaded.entries[0].config, config_from_form(form));
  EXPECT_EQ(vault_entry("ann@example.com"), "pw");
}

TEST_F(SetupSheetTest, EditingKeepsTheEntrysIdentity) {
  seed({entry_for("ann@example.com", "a"), entry_for("bo@example.com", "b")});
  open_edit(1);
  set(F::Email, "bob@example.com");
  set(F::Password, "b2");
  sheet.save_and_verify(host);
  ASSERT_EQ(verified.size(), 1u);
  verify_net.answer(0, VerificationResult{});
  ASSERT_TRUE(collect());
  EXPECT_EQ(status(), "Account saved");
  EXPECT_EQ(host.saved, std::vector<std::size_t>{1});

  const auto loaded = stored();
  ASSERT_EQ(loaded.entries.size(), 2u);
  EXPECT_EQ(loaded.entries[0], entry_for("ann@example.com", "a"));
  EXPECT_EQ(loaded.entries[1].id, "bo@example.com");
  EXPECT_EQ(loaded.entries[1].config.email, "bob@example.com");
  EXPECT_EQ(vault_entry("bo@example.com"), "b2");
  EXPECT_EQ(host.state.accounts[1].entry.id, "bo@example.com");
}

TEST_F(SetupSheetTest, AddingAnAddressThatAlreadyHasAnAccountIsRefused) {
  seed({entry_for("ann@example.com", "old")});
  const auto before = host.state.accounts[0].entry;
  open_add();
  fill_valid("ann@example.com", "new");
  sheet.save_and_verify(host);
  verify_net.answer(0, VerificationResult{});
  ASSERT_TRUE(collect());
  ASSERT_TRUE(status());
  EXPECT_TRUE(status()->starts_with("Couldn’t save account: ")) << *status();
  EXPECT_TRUE(sheet.is_open());
  EXPECT_TRUE(host.saved.empty());
  ASSERT_EQ(host.state.accounts.size(), 1u);
  EXPECT_EQ(host.state.accounts[0].entry, before);
  EXPECT_EQ(vault_entry("ann@example.com"), "old");
  EXPECT_EQ(stored().entries.size(), 1u);
}

TEST_F(SetupSheetTest, AStoreThatCannotBeWrittenKeepsTheListAndTheSheet) {
  std::ofstream(temp / "blocker") << "a file, not a directory";
  host.dir = temp / "blocker" / "accounts";
  fill_valid();
  sheet.save_and_verify(host);
  verify_net.answer(0, VerificationResult{});
  ASSERT_TRUE(collect());
  ASSERT_TRUE(status());
  const std::string prefix = "Couldn’t save account: ";
  EXPECT_TRUE(status()->starts_with(prefix)) << *status();
  EXPECT_GT(status()->size(), prefix.size()) << "the store's reason follows";
  EXPECT_TRUE(sheet.is_open());
  EXPECT_TRUE(host.state.accounts.empty());
  EXPECT_TRUE(host.saved.empty());
}

// --- Collecting a verification ----------------------------------------------------------------

TEST_F(SetupSheetTest, AResultIsAppliedOnlyToTheSettingsThatWereVerified) {
  struct Case {
    const char* name;
    std::function<void(SetupSheetTest&)> change;
    bool stored;
  };
  const Case cases[] = {
      {"display name", [](SetupSheetTest& t) { t.set(F::DisplayName, "Other"); }, false},
      {"password", [](SetupSheetTest& t) { t.set(F::Password, "pw2"); }, false},
      {"IMAP TLS", [](SetupSheetTest& t) { t.sheet.toggle_imap_tls(); }, false},
      {"sign-in choice", [](SetupSheetTest& t) { t.sheet.choose_auth(AuthMethod::OAuth); }, false},
      // The same number written differently is the same form.
      {"port spacing", [](SetupSheetTest& t) { t.set(F::ImapPort, " 993 "); }, true},
  };
  std::size_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open_add();
    fill_valid("user" + std::to_string(n) + "@example.com");
    sheet.save_and_verify(host);
    ASSERT_EQ(verify_net.count(), n + 1);
    c.change(*this);
    verify_net.answer(n++, VerificationResult{});
    ASSERT_TRUE(collect());
    if (c.stored) {
      EXPECT_EQ(status(), "Account saved");
      EXPECT_EQ(host.state.accounts.size(), 1u);
    } else {
      EXPECT_EQ(status(), kSettingsChanged);
      EXPECT_TRUE(sheet.is_open());
      EXPECT_TRUE(host.state.accounts.empty());
      EXPECT_FALSE(std::filesystem::exists(temp / "accounts.json"));
    }
  }
}

TEST_F(SetupSheetTest, AFailedOrEmptyVerificationEndsAsItsMessage) {
  struct Case {
    std::optional<VerificationResult> answer;
    std::string_view status;
  };
  const Case cases[] = {
      {VerificationResult(std::unexpected("IMAP login failed: enter a password to verify the "
                                          "account")),
       "IMAP login failed: enter a password to verify the account"},
      {std::nullopt, kVerificationEnded},
  };
  std::size_t n = 0;
  for (const Case& c : cases) {
    fill_valid();
    const AccountForm form = sheet.read_form();
    sheet.save_and_verify(host);
    verify_net.answer(n++, c.answer);
    ASSERT_TRUE(collect());
    EXPECT_EQ(status(), c.status);
    EXPECT_TRUE(sheet.is_open());
    EXPECT_EQ(sheet.read_form(), form) << "the entries stay as they were";
  }
  EXPECT_TRUE(host.state.accounts.empty());
  EXPECT_FALSE(std::filesystem::exists(temp / "accounts.json"));
}

TEST_F(SetupSheetTest, ClosingDuringVerificationDiscardsTheLateResult) {
  fill_valid();
  sheet.save_and_verify(host);
  sheet.close(host.state);
  EXPECT_TRUE(eventually([&] { return verify_net.call(0).cancelled.load(); }));
  verify_net.answer(0, VerificationResult{});
  EXPECT_TRUE(eventually([&] { return verify_net.call(0).finished.load(); }));
  std::this_thread::sleep_for(5ms);
  sheet.poll(host);
  EXPECT_FALSE(status());
  EXPECT_TRUE(host.state.accounts.empty());
  EXPECT_TRUE(host.saved.empty());
  EXPECT_FALSE(std::filesystem::exists(temp / "accounts.json"));
}

// --- Collecting a discovery -------------------------------------------------------------------

setup::ProviderSettings corp_settings(bool oauth) {
  return {.imap_host = "mail.corp.example",
          .smtp_host = "out.corp.example",
          .display_name = "Corp Mail",
          .imap_port = 143,
          .smtp_port = 587,
          .imap_tls = false,
          .smtp_tls = true,
          .oauth = oauth};
}

TEST_F(SetupSheetTest, DiscoveredSettingsFillOnlyWhatTheUserLeftAlone) {
  using Step = std::function<void(SetupSheetTest&)>;
  const Step nothing = [](SetupSheetTest&) {};
  struct Case {
    const char* name;
    Step before_save, after_save;
    bool imap_filled, smtp_filled;
    const char* imap_port;  // the text the IMAP port ends with
    bool imap_tls;
    const char* display_name;
    AuthMethod auth;
  };
  const Case cases[] = {
      {"untouched", nothing, nothing, true, true, "143", false, "Corp Mail", AuthMethod::OAuth},
      {"IMAP port changed", nothing, [](SetupSheetTest& t) { t.set(F::ImapPort, "1143"); }, false,
       true, "1143", true, "Corp Mail", AuthMethod::OAuth},
      {"IMAP TLS toggled", nothing, [](SetupSheetTest& t) { t.sheet.toggle_imap_tls(); }, false,
       true, "143", false, "Corp Mail", AuthMethod::OAuth},
      {"SMTP port changed", nothing, [](SetupSheetTest& t) { t.set(F::SmtpPort, "2525"); }, true,
       false, "143", false, "Corp Mail", AuthMethod::OAuth},
      {"display name typed", nothing, [](SetupSheetTest& t) { t.set(F::DisplayName, "Ann"); }, true,
       true, "143", false, "Ann", AuthMethod::OAuth},
      {"sign-in chosen after save",
       [](SetupSheetTest& t) { t.sheet.choose_auth(AuthMethod::OAuth); },
       [](SetupSheetTest& t) { t.sheet.choose_auth(AuthMethod::Password); }, true, true, "143",
       false, "Corp Mail", AuthMethod::Password},
  };
  std::size_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open_add();
    set(F::Email, "ann@corp.example");
    c.before_save(*this);
    sheet.save_and_verify(host);
    ASSERT_EQ(discover_net.count(), n + 1);
    c.after_save(*this);
    discover_net.answer(n++, DiscoveryOutcome{corp_settings(true)});
    ASSERT_TRUE(collect());
    EXPECT_EQ(text(F::ImapHost), c.imap_filled ? "mail.corp.example" : "");
    EXPECT_EQ(text(F::ImapPort), c.imap_port);
    EXPECT_EQ(sheet.imap_tls(), c.imap_tls);
    EXPECT_EQ(text(F::SmtpHost), c.smtp_filled ? "out.corp.example" : "");
    EXPECT_EQ(text(F::SmtpPort), c.smtp_filled ? "587" : "2525");
    EXPECT_EQ(text(F::Username), "ann@corp.example");
    EXPECT_EQ(text(F::DisplayName), c.display_name);
    EXPECT_EQ(sheet.auth(), c.auth);
    EXPECT_FALSE(status());
  }
  EXPECT_TRUE(verified.empty()) << "the user presses save again to verify what was found";
}

TEST_F(SetupSheetTest, NothingFoundFallsBackToAGuessFromTheDomain) {
  set(F::Email, "Ann@Corp.Example");
  sheet.toggle_smtp_tls();  // before save: the guess replaces it
  sheet.save_and_verify(host);
  discover_net.answer(0, DiscoveryOutcome{});
  ASSERT_TRUE(collect());
  EXPECT_EQ(text(F::ImapHost), "imap.corp.example");
  EXPECT_EQ(text(F::ImapPort), "993");
  EXPECT_EQ(text(F::SmtpHost), "smtp.corp.example");
  EXPECT_EQ(text(F::SmtpPort), "465");
  EXPECT_TRUE(sheet.imap_tls());
  EXPECT_TRUE(sheet.smtp_tls());
  EXPECT_EQ(text(F::Username), "Ann@Corp.Example");
  EXPECT_EQ(text(F::DisplayName), "Ann");
  EXPECT_EQ(sheet.auth(), AuthMethod::Password);

  // With the servers filled in, the next save verifies.
  set(F::Password, "pw");
  sheet.save_and_verify(host);
  EXPECT_EQ(verified.size(), 1u);
  EXPECT_EQ(discovered.size(), 1u);
}

TEST_F(SetupSheetTest, ChangingTheAddressDropsARunningDiscovery) {
  set(F::Email, "ann@corp.example");
  sheet.save_and_verify(host);
  ASSERT_TRUE(sheet.discovering());
  set(F::Email, "ann@corp.example.org");
  EXPECT_FALSE(sheet.discovering());
  EXPECT_TRUE(eventually([&] { return discover_net.call(0).cancelled.load(); }));
  discover_net.answer(0, DiscoveryOutcome{corp_settings(false)});
  EXPECT_TRUE(eventually([&] { return discover_net.call(0).finished.load(); }));
  std::this_thread::sleep_for(5ms);
  sheet.poll(host);
  EXPECT_EQ(text(F::ImapHost), "");
  EXPECT_EQ(text(F::SmtpHost), "");
  EXPECT_EQ(text(F::DisplayName), "");
}

TEST_F(SetupSheetTest, ADiscoveryEndingWithoutAResultIsReported) {
  set(F::Email, "ann@corp.example");
  sheet.save_and_verify(host);
  discover_net.answer(0, std::nullopt);
  ASSERT_TRUE(collect());
  EXPECT_EQ(status(), kDiscoveryEnded);
  EXPECT_EQ(text(F::ImapHost), "");
  EXPECT_EQ(sheet.save_label(), "Save & verify");
}

// --- Remove -----------------------------------------------------------------------------------

TEST_F(SetupSheetTest, RemovingDeletesOnlyThatAccountAndItsSecret) {
  seed({entry_for("ann@example.com", "a"), entry_for("bo@example.com", "b")});
  host.state.selected_account = 1;

  open_add();
  sheet.remove_account(host);
  EXPECT_EQ(host.removed, 0) << "nothing to remove while adding";
  EXPECT_EQ(host.state.accounts.size(), 2u);

  open_edit(0);
  sheet.remove_account(host);
  EXPECT_EQ(status(), "Account removed");
  EXPECT_EQ(host.removed, 1);
  EXPECT_FALSE(sheet.is_open());
  ASSERT_EQ(host.state.accounts.size(), 1u);
  EXPECT_EQ(host.state.accounts[0].entry.id, "bo@example.com");
  EXPECT_EQ(host.state.selected_account, 0u) << "the selection stays on the account it was on";

  const auto loaded = stored();
  ASSERT_EQ(loaded.entries.size(), 1u);
  EXPECT_EQ(loaded.entries[0], entry_for("bo@example.com", "b"));
  EXPECT_FALSE(vault_entry("ann@example.com"));
  EXPECT_EQ(vault_entry("bo@example.com"), "b");
}

TEST_F(SetupSheetTest, ARemovalThatCannotBeStoredChangesNothing) {
  host.state.accounts = {AccountSlot{entry_for("ann@example.com", "a")}};
  std::ofstream(temp / "blocker") << "a file, not a directory";
  host.dir = temp / "blocker" / "accounts";
  open_edit(0);
  sheet.remove_account(host);
  ASSERT_TRUE(status());
  EXPECT_TRUE(status()->starts_with("Couldn’t remove account: ")) << *status();
  EXPECT_EQ(host.state.accounts.size(), 1u);
  EXPECT_TRUE(sheet.is_open());
  EXPECT_EQ(host.removed, 0);
}

// --- Provider sign-in -------------------------------------------------------------------------

TEST_F(SetupSheetTest, ProviderSignInChecksRunInOrder) {
  struct Case {
    const char* email;
    const char* google_client_id;
    bool worker;
    const char* status;
    bool submitted;
  };
  const Case cases[] = {
      {"ann@example.com", "client", true, "Enter a Gmail or Outlook address to sign in", false},
      {"ann@gmail.com", nullptr, true,
       "Google sign-in isn’t available here yet. Choose Password to continue with an app "
       "password.",
       false},
      {"ann@gmail.com", "", true,
       "Google sign-in isn’t available here yet. Choose Password to continue with an app "
       "password.",
       false},
      {"ann@outlook.com", "client", true,
       "Microsoft sign-in isn’t available here yet. Choose Password to continue with an app "
       "password.",
       false},
      {"ann@gmail.com", "client", false, "Sign-in isn't available in this mode", false},
      {"ann@gmail.com", "client", true, "Opening Google sign-in in your browser…", true},
  };
  const ScopedEnv microsoft("VEXA_MAIL_MICROSOFT_CLIENT_ID", nullptr);
  for (const Case& c : cases) {
    const ScopedEnv google("VEXA_MAIL_GOOGLE_CLIENT_ID", c.google_client_id);
    host.worker = c.worker;
    host.sign_ins.clear();
    open_add();
    set(F::Email, c.email);
    sheet.choose_auth(AuthMethod::OAuth);
    EXPECT_TRUE(sheet.perform_semantic_action("mail.setup:oauth-sign-in", "activate", host));
    EXPECT_EQ(status(), c.status) << c.email;
    EXPECT_EQ(host.sign_ins.size(), c.submitted ? 1u : 0u) << c.email;
  }
  ASSERT_EQ(host.sign_ins.size(), 1u);
  EXPECT_EQ(host.sign_ins[0].first, "ann@gmail.com");
  EXPECT_EQ(host.sign_ins[0].second, OAuthProvider::Google);

  // A cleared address keeps the provider detected before (no "@", no new detection).
  const ScopedEnv google("VEXA_MAIL_GOOGLE_CLIENT_ID", "client");
  host.sign_ins.clear();
  set(F::Email, "");
  ASSERT_EQ(sheet.provider(), OAuthProvider::Google);
  sheet.provider_sign_in(host);
  EXPECT_EQ(status(), "Enter your email address first");
  EXPECT_TRUE(host.sign_ins.empty());
}

// --- Accessibility and semantic actions -------------------------------------------------------

TEST_F(SetupSheetTest, TheAccessibleTreeNamesEveryControl) {
  set(F::Password, "hunter2");
  AccessNode root = sheet.accessibility();
  EXPECT_EQ(root.role, "group");
  EXPECT_EQ(root.name, "Mail account setup");
  const char* names[] = {"Display name", "Email address", "Username",    "Password",
                         "IMAP server",  "IMAP port",     "SMTP server", "SMTP port"};
  for (std::size_t i = 0; i < kSetupFieldCount; ++i) {
    const AccessNode* node = child(root, "mail.setup:field:" + std::to_string(i));
    ASSERT_NE(node, nullptr) << i;
    EXPECT_EQ(node->name, names[i]);
    EXPECT_EQ(has_state(*node, "focused"), i == idx(F::Email)) << i;
  }
  const AccessNode& password = *child(root, "mail.setup:field:3");
  EXPECT_TRUE(has_state(password, "protected"));
  EXPECT_EQ(password.value, "");
  EXPECT_EQ(child(root, "mail.setup:field:5")->value, "993");
  EXPECT_TRUE(has_state(*child(root, "mail.setup:auth-password"), "selected"));
  EXPECT_FALSE(has_state(*child(root, "mail.setup:auth-oauth"), "selected"));
  EXPECT_EQ(child(root, "mail.setup:oauth-sign-in"), nullptr);
  EXPECT_EQ(child(root, "mail.setup:remove"), nullptr);
  for (const char* id :
       {"mail.setup:imap-tls", "mail.setup:smtp-tls", "mail.setup:save", "mail.setup:cancel"}) {
    EXPECT_NE(child(root, id), nullptr) << id;
  }
  EXPECT_EQ(child(root, "mail.setup:save")->name, "Save and verify");

  sheet.choose_auth(AuthMethod::OAuth);
  root = sheet.accessibility();
  ASSERT_NE(child(root, "mail.setup:oauth-sign-in"), nullptr);
  EXPECT_EQ(child(root, "mail.setup:oauth-sign-in")->name, "Sign in with provider");
  EXPECT_TRUE(has_state(*child(root, "mail.setup:auth-oauth"), "selected"));

  host.state.accounts = {AccountSlot{entry_for("ann@example.com", "a")}};
  open_edit(0);
  root = sheet.accessibility();
  ASSERT_NE(child(root, "mail.setup:remove"), nullptr);
  EXPECT_EQ(child(root, "mail.setup:remove")->name, "Remove account");
}

TEST_F(SetupSheetTest, SemanticActionsDriveTheControls) {
  EXPECT_TRUE(sheet.perform_semantic_action("mail.setup:field:4", "focus", host));
  EXPECT_EQ(sheet.focused_field(), idx(F::ImapHost));

  EXPECT_TRUE(sheet.set_semantic_value("mail.setup:field:1", "ann@gmail.com", host));
  EXPECT_EQ(text(F::ImapHost), "imap.gmail.com") << "a value set from outside runs the hints";
  EXPECT_EQ(sheet.auth(), AuthMethod::OAuth);
  EXPECT_FALSE(sheet.perform_semantic_action("mail.setup:field:3", "focus", host))
      << "the password field is hidden under OAuth";
  EXPECT_FALSE(sheet.set_semantic_value("mail.setup:field:3", "pw", host));

  EXPECT_TRUE(sheet.perform_semantic_action("mail.setup:auth-password", "activate", host));
  EXPECT_EQ(sheet.auth(), AuthMethod::Password);
  EXPECT_TRUE(sheet.set_semantic_value("mail.setup:field:3", "pw", host));
  EXPECT_EQ(sheet.auth(), AuthMethod::OAuth) << "the edit ran the hints";
  EXPECT_TRUE(sheet.perform_semantic_action("mail.setup:auth-password", "activate", host));

  EXPECT_TRUE(sheet.perform_semantic_action("mail.setup:imap-tls", "toggle", host));
  EXPECT_FALSE(sheet.imap_tls());
  EXPECT_TRUE(sheet.perform_semantic_action("mail.setup:imap-tls", "activate", host));
  EXPECT_TRUE(sheet.imap_tls());
  EXPECT_TRUE(sheet.perform_semantic_action("mail.setup:smtp-tls", "activate", host));
  EXPECT_FALSE(sheet.smtp_tls());

  struct Refused {
    const char* id;
    const char* action;
  };
  for (const Refused& r :
       {Refused{"mail.setup:nothing", "activate"}, Refused{"mail.setup:field:8", "focus"},
        Refused{"mail.setup:field:x", "focus"}, Refused{"mail.setup:field:", "focus"},
        Refused{"mail.other:save", "activate"}, Refused{"mail.setup:save", "toggle"},
        Refused{"mail.setup:field:2", "toggle"}, Refused{"mail.setup:remove", "activate"},
        Refused{"mail.setup:oauth-sign-in", "activate"}}) {
    EXPECT_FALSE(sheet.perform_semantic_action(r.id, r.action, host)) << r.id << " " << r.action;
  }
  EXPECT_FALSE(sheet.set_semantic_value("mail.setup:save", "x", host));
  EXPECT_TRUE(verified.empty());
  EXPECT_TRUE(sheet.is_open());

  EXPECT_TRUE(sheet.perform_semantic_action("mail.setup:save", "activate", host));
  EXPECT_EQ(verified.size(), 1u);
  EXPECT_TRUE(sheet.perform_semantic_action("mail.setup:cancel", "activate", host));
  EXPECT_FALSE(sheet.is_open());
  EXPECT_FALSE(sheet.perform_semantic_action("mail.setup:cancel", "activate", host));
  EXPECT_FALSE(sheet.perform_semantic_action("mail.setup:field:1", "focus", host));
  EXPECT_FALSE(sheet.set_semantic_value("mail.setup:field:1", "bo@example.com", host));
}

// --- Layout and pointer -----------------------------------------------------------------------

bool overlap(Rect a, Rect b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

TEST_F(SetupSheetTest, TheSheetIsCentredAndStacksItsFieldsWhenNarrow) {
  struct Case {
    Rect window;
    float scale;
    double width;
    bool wide;
  };
  const Case cases[] = {
      {{0, 0, 1100, 780}, 1.0f, 660, true},
      {{0, 0, 560, 860}, 1.0f, 512, false},
      {{0, 0, 1280, 800}, 1.5f, 660, false},  // the width does not grow with the text
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.window.right);
    sheet.place(c.window, c.scale);
    const Rect s = sheet.modal_layout().sheet;
    EXPECT_DOUBLE_EQ(s.width(), c.width);
    EXPECT_DOUBLE_EQ(s.left - c.window.left, c.window.right - s.right);
    EXPECT_DOUBLE_EQ(s.top - c.window.top, c.window.bottom - s.bottom);
    const SetupGeometry& g = sheet.geometry();
    EXPECT_EQ(g.wide, c.wide);
    const Rect name = g.fields[idx(F::DisplayName)];
    const Rect email = g.fields[idx(F::Email)];
    if (c.wide) {
      EXPECT_DOUBLE_EQ(name.top, email.top);
      EXPECT_GT(email.left, name.right);
    } else {
      EXPECT_DOUBLE_EQ(name.left, email.left);
      EXPECT_GT(email.top, name.bottom);
      EXPECT_DOUBLE_EQ(name.width(), sheet.modal_layout().content.width());
    }
  }
}

TEST_F(SetupSheetTest, NoTwoControlsOverlapAndAllStayInsideTheContent) {
  host.state.accounts = {AccountSlot{entry_for("ann@example.com", "a")}};
  const Rect windows[] = {{0, 0, 1100, 780}, {0, 0, 560, 860}, {0, 0, 1280, 800}};
  for (const bool editing_oauth : {false, true}) {
    if (editing_oauth) {
      open_edit(0);
      sheet.choose_auth(AuthMethod::OAuth);
    } else {
      open_add();
    }
    for (const Rect& window : windows) {
      for (const float scale : {1.0f, 1.5f}) {
        SCOPED_TRACE(::testing::Message() << window.right << "x" << window.bottom << " @" << scale
                                          << (editing_oauth ? " editing, OAuth" : " adding"));
        sheet.place(window, scale);
        const SetupGeometry& g = sheet.geometry();
        std::vector<std::pair<std::string, Rect>> rects;
        for (std::size_t i = 0; i < kSetupFieldCount; ++i) {
          if (editing_oauth && i == idx(F::Password)) continue;
          rects.emplace_back("field " + std::to_string(i), g.fields[i]);
        }
        rects.emplace_back("auth choice", g.auth_choice);
        if (editing_oauth) {
          rects.emplace_back("sign-in", g.sign_in_button);
          rects.emplace_back("remove", g.remove);
        }
        rects.emplace_back("IMAP TLS", g.imap_tls);
        rects.emplace_back("SMTP TLS", g.smtp_tls);
        rects.emplace_back("save", g.save);
        rects.emplace_back("cancel", g.cancel);
        const Rect content = sheet.modal_layout().content;
        for (std::size_t a = 0; a < rects.size(); ++a) {
          EXPECT_FALSE(rects[a].second.empty()) << rects[a].first;
          EXPECT_GE(rects[a].second.left, content.left) << rects[a].first;
          EXPECT_LE(rects[a].second.right, content.right) << rects[a].first;
          for (std::size_t b = a + 1; b < rects.size(); ++b) {
            EXPECT_FALSE(overlap(rects[a].second, rects[b].second))
                << rects[a].first << " and " << rects[b].first;
          }
        }
      }
    }
  }
}

TEST_F(SetupSheetTest, AShortWindowScrollsTheFocusedFieldIntoView) {
  const Rect window{0, 0, 800, 300};
  sheet.focus_field(idx(F::SmtpPort));
  sheet.place(window, 1.0f);
  const Rect content = sheet.modal_layout().content;
  ASSERT_GT(sheet.geometry().content_height, content.height()) << "the window must be short";
  const Rect port = sheet.geometry().fields[idx(F::SmtpPort)];
  EXPECT_GE(port.top, content.top);
  EXPECT_LE(port.bottom, content.bottom);

  // Field 0 is scrolled up under the header: a press there, or on the backdrop, does nothing.
  const Rect name = sheet.geometry().fields[idx(F::DisplayName)];
  ASSERT_LT(name.bottom, content.top);
  press(centre(name));
  press({4, 4});
  EXPECT_TRUE(sheet.is_open());
  EXPECT_EQ(sheet.focused_field(), idx(F::SmtpPort));

  sheet.focus_field(idx(F::DisplayName));
  sheet.place(window, 1.0f);
  EXPECT_GE(sheet.geometry().labels[idx(F::DisplayName)].y, content.top);
  EXPECT_LE(sheet.geometry().fields[idx(F::DisplayName)].bottom, content.bottom);
}

TEST_F(SetupSheetTest, PressesReachTheControlUnderThem) {
  const Rect window{0, 0, 1100, 780};
  sheet.place(window, 1.0f);
  press(centre(sheet.geometry().fields[idx(F::ImapHost)]));
  EXPECT_EQ(sheet.focused_field(), idx(F::ImapHost));
  type("imap.example.com");
  EXPECT_EQ(text(F::ImapHost), "imap.example.com");

  press(centre(sheet.geometry().imap_tls));
  EXPECT_FALSE(sheet.imap_tls());
  press(centre(sheet.geometry().smtp_tls));
  EXPECT_FALSE(sheet.smtp_tls());

  const Rect choice = sheet.geometry().auth_choice;
  press({choice.right - 4, centre(choice).y});
  EXPECT_EQ(sheet.auth(), AuthMethod::OAuth);
  sheet.place(window, 1.0f);
  press(centre(sheet.geometry().sign_in_button));
  EXPECT_EQ(status(), "Enter a Gmail or Outlook address to sign in");
  press({choice.left + 4, centre(choice).y});
  EXPECT_EQ(sheet.auth(), AuthMethod::Password);
  sheet.place(window, 1.0f);

  fill_valid();
  press(centre(sheet.geometry().save));
  EXPECT_EQ(verified.size(), 1u);
  press(centre(sheet.geometry().cancel));
  EXPECT_FALSE(sheet.is_open());
}

}  // namespace
}  // namespace mail::core
