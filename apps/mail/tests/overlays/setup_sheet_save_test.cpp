// Saving, verifying, discovering, removing and signing in, against a network the test scripts.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "setup_sheet_fixture.h"

namespace mail::core::setup_test {
namespace {

using setup::OAuthProvider;

// Sets an environment variable for the scope, restoring what was there.
class ScopedEnv {
 public:
  // Saves the current value before changing it, so the destructor can put it back; a null value
  // unsets the variable. Only the name pointer is kept, so the string it points to must outlive
  // the object.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // An unset variable leaves old_ empty, which the destructor reads as "unset it again".
    if (const char* old = ::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  // Restores from old_, which holds a copy, because the getenv pointer need not survive the setenv
  // call in the constructor.
  ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }
  // Copying is deleted so that no two objects restore the same variable.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// --- Save and verify --------------------------------------------------------------------------

TEST_F(SetupSheetTest, ValidationErrorsAreShownAndNothingIsStored) {
  // Each case starts from a valid form and breaks one field. message is the exact status the save
  // must show.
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
  // Each case reopens the add form and refills it, so no change carries over into the next case.
  for (const Case& c : cases) {
    open_add();
    fill_valid();
    c.change(*this);
    sheet.save_and_verify(host);
    EXPECT_EQ(status(), c.message) << c.name;
    EXPECT_TRUE(sheet.is_open()) << c.name;
  }
  // After all the cases, validation must have stopped every save before any network task or store
  // write.
  EXPECT_TRUE(verified.empty());
  EXPECT_TRUE(discovered.empty());
  EXPECT_FALSE(std::filesystem::exists(temp / "accounts.json"));
}

// A second save while a task runs is ignored. The check holds for both kinds of task: a
// verification, started because fill_valid supplies servers, and a discovery, started when only an
// address and password are given. The button label names whichever task is running.
TEST_F(SetupSheetTest, SavingWhileATaskRunsStartsNothing) {
  fill_valid();
  sheet.save_and_verify(host);
  EXPECT_EQ(sheet.save_label(), "Verifying…");
  sheet.save_and_verify(host);
  EXPECT_EQ(verified.size(), 1u);

  // Reopening the add form drops the running verification, so this save can start a discovery. The
  // verification count stays at one.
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

// verify_net.refuse makes the start fail. The reason is appended after a fixed prefix, and the
// sheet goes back to idle with its normal label.
TEST_F(SetupSheetTest, AVerificationThatCannotStartIsReported) {
  verify_net.refuse = "no threads left";
  fill_valid();
  sheet.save_and_verify(host);
  EXPECT_EQ(status(), "Couldn’t start account verification: no threads left");
  EXPECT_FALSE(sheet.verifying());
  EXPECT_EQ(sheet.save_label(), "Save & verify");
}

// The whole success path: the form goes to the probe, an empty result counts as success, collect
// applies it, and the entry, config and password land in the store and the vault.
TEST_F(SetupSheetTest, AVerifiedAccountIsStoredAndTheSheetCloses) {
  fill_valid();
  sheet.save_and_verify(host);
  ASSERT_EQ(verified.size(), 1u);
  // The form is read after the save, so it can be compared with exactly what the probe was given.
  const AccountForm form = sheet.read_form();
  EXPECT_EQ(verified[0], form);
  EXPECT_EQ(vault_dirs[0], temp.path()) << "the probes read tokens from the account directory";
  // No status is shown while the verification is still pending.
  EXPECT_FALSE(status());

  // A default VerificationResult is the successful answer to call 0. Nothing is stored until
  // collect picks it up.
  verify_net.answer(0, VerificationResult{});
  ASSERT_TRUE(collect());
  EXPECT_EQ(status(), "Account saved");
  EXPECT_FALSE(sheet.is_open());
  // host.saved records the index of each account the host was told about, here the new slot 0.
  EXPECT_EQ(host.saved, std::vector<std::size_t>{0});
  ASSERT_EQ(host.state.accounts.size(), 1u);
  EXPECT_EQ(host.state.accounts[0].entry.id, "ann@example.com");

  const auto loaded = stored();
  ASSERT_EQ(loaded.entries.size(), 1u);
  EXPECT_EQ(loaded.entries[0].id, "ann@example.com");
  // The stored entry holds the config derived from the form. The password is checked separately in
  // the vault, keyed by the entry id.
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

// Verification succeeds, but storing a second account for the same address fails. Nothing changes:
// the sheet stays open, the host list and entry are as before, the vault keeps "old", and the
// store still has one entry.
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

// A regular file named "blocker" means "blocker/accounts" can never be created as a directory, so
// the store write fails after a successful verification.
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
  // The status must be longer than the prefix, proving the store's own reason was appended.
  EXPECT_GT(status()->size(), prefix.size()) << "the store's reason follows";
  EXPECT_TRUE(sheet.is_open());
  EXPECT_TRUE(host.state.accounts.empty());
  EXPECT_TRUE(host.saved.empty());
}

// --- Collecting a verification ----------------------------------------------------------------

TEST_F(SetupSheetTest, AResultIsAppliedOnlyToTheSettingsThatWereVerified) {
  // Each case changes one thing between the save and the answer. The result is stored only if the
  // form then still equals the verified one. " 993 " parses to 993, so that form is unchanged and
  // it is the only case stored, which is why the account count can be one.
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
    // Each case gets its own address, so the last, stored case never meets an earlier account.
    fill_valid("user" + std::to_string(n) + "@example.com");
    sheet.save_and_verify(host);
    // verify_net counts calls across all cases. n is both the count before this save and the index
    // of the call it starts.
    ASSERT_EQ(verify_net.count(), n + 1);
    c.change(*this);
    verify_net.answer(n++, VerificationResult{});
    ASSERT_TRUE(collect());
    if (c.stored) {
      EXPECT_EQ(status(), "Account saved");
      EXPECT_EQ(host.state.accounts.size(), 1u);
    } else {
      // A changed form is not stored. The status reports the change and the sheet stays open for
      // another save.
      EXPECT_EQ(status(), kSettingsChanged);
      EXPECT_TRUE(sheet.is_open());
      EXPECT_TRUE(host.state.accounts.empty());
      EXPECT_FALSE(std::filesystem::exists(temp / "accounts.json"));
    }
  }
}

// An error result becomes the status word for word, and an answer of nullopt, an ended task
// without a result, becomes kVerificationEnded. In both cases the form is left as typed.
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
    // No open_add is needed: a failed verification leaves the sheet open with the same form, so
    // the next case fills it again.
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

// After close, the fixture's call must see its cancel flag. It is then answered and allowed to
// finish, with a short sleep before poll so a late result has had time to arrive. The poll must
// apply nothing.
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
  // Every value differs from the sheet's defaults (ports 143 and 587, IMAP without TLS, a display
  // name), so each field can be traced to discovery.
  return {.imap_host = "mail.corp.example",
          .smtp_host = "out.corp.example",
          .display_name = "Corp Mail",
          .imap_port = 143,
          .smtp_port = 587,
          .imap_tls = false,
          .smtp_tls = true,
          .oauth = oauth};
}

// The discovered IMAP group (host, port, TLS) fills only if the user left all three alone after
// saving, and the same goes for SMTP. The display name fills only while blank. The username always
// becomes the address. The OAuth flag decides the sign-in method unless the user chose one after
// the save.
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
    // Edits made here happen while the discovery is in flight, the window the table is about.
    c.after_save(*this);
    discover_net.answer(n++, DiscoveryOutcome{corp_settings(true)});
    ASSERT_TRUE(collect());
    EXPECT_EQ(text(F::ImapHost), c.imap_filled ? "mail.corp.example" : "");
    EXPECT_EQ(text(F::ImapPort), c.imap_port);
    EXPECT_EQ(sheet.imap_tls(), c.imap_tls);
    EXPECT_EQ(text(F::SmtpHost), c.smtp_filled ? "out.corp.example" : "");
    // When SMTP is left alone its port becomes 587 from discovery. Otherwise the typed 2525 stays.
    EXPECT_EQ(text(F::SmtpPort), c.smtp_filled ? "587" : "2525");
    EXPECT_EQ(text(F::Username), "ann@corp.example");
    EXPECT_EQ(text(F::DisplayName), c.display_name);
    EXPECT_EQ(sheet.auth(), c.auth);
    EXPECT_FALSE(status());
  }
  EXPECT_TRUE(verified.empty()) << "the user presses save again to verify what was found";
}

// With no settings found, hosts are guessed as "imap." and "smtp." plus the lower-cased domain,
// with ports 993 and 465, both with TLS. The username keeps the typed case, and the display name
// is the part before "@".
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
  // This save now has servers, so it starts a verification, not a second discovery.
  sheet.save_and_verify(host);
  EXPECT_EQ(verified.size(), 1u);
  EXPECT_EQ(discovered.size(), 1u);
}

// Changing the address to a different one stops the discovery at once and cancels its call. Its
// answer, delivered and finished afterwards, must fill nothing on the next poll.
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

// A discovery that ends with nullopt reports kDiscoveryEnded, leaves the servers blank and
// restores the save label.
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
  // The selection is on slot 1 ("bo"). Removing slot 0 shifts "bo" to slot 0, and the selection
  // must follow it there.
  seed({entry_for("ann@example.com", "a"), entry_for("bo@example.com", "b")});
  host.state.selected_account = 1;

  // In add mode remove_account does nothing: host.removed stays 0 and both accounts remain.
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

  // Only ann's entry and vault secret are gone. bo's entry is stored unchanged and keeps its
  // secret.
  const auto loaded = stored();
  ASSERT_EQ(loaded.entries.size(), 1u);
  EXPECT_EQ(loaded.entries[0], entry_for("bo@example.com", "b"));
  EXPECT_FALSE(vault_entry("ann@example.com"));
  EXPECT_EQ(vault_entry("bo@example.com"), "b");
}

// The unwritable store path makes the removal fail. The list keeps its account, the sheet stays
// open and the host is not told of a removal.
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
  // The cases are ordered so each passes the earlier checks and fails the next. First the address
  // must be Gmail or Outlook, even with a client id and a worker present. Next the provider's
  // client id must be set and non-empty. Then a worker must be present. Only the last case
  // submits.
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
  // The Microsoft client id stays unset for the whole loop, so the Outlook case reaches its
  // not-available message whatever environment the test runs in.
  const ScopedEnv microsoft("VEXA_MAIL_MICROSOFT_CLIENT_ID", nullptr);
  for (const Case& c : cases) {
    // Scoped per iteration, so each case's Google client id is restored before the next case sets
    // its own.
    const ScopedEnv google("VEXA_MAIL_GOOGLE_CLIENT_ID", c.google_client_id);
    host.worker = c.worker;
    host.sign_ins.clear();
    open_add();
    set(F::Email, c.email);
    sheet.choose_auth(AuthMethod::OAuth);
    // The action itself always reports handled. Each check's outcome shows only in the status and
    // in host.sign_ins.
    EXPECT_TRUE(sheet.perform_semantic_action("mail.setup:oauth-sign-in", "activate", host));
    EXPECT_EQ(status(), c.status) << c.email;
    EXPECT_EQ(host.sign_ins.size(), c.submitted ? 1u : 0u) << c.email;
  }
  ASSERT_EQ(host.sign_ins.size(), 1u);
  EXPECT_EQ(host.sign_ins[0].first, "ann@gmail.com");
  EXPECT_EQ(host.sign_ins[0].second, OAuthProvider::Google);

  // A cleared address keeps the provider detected before (no "@", no new detection).
  const ScopedEnv google("VEXA_MAIL_GOOGLE_CLIENT_ID", "client");
  // After the loop the sheet still has the Gmail address and Google detected from the last case.
  host.sign_ins.clear();
  set(F::Email, "");
  ASSERT_EQ(sheet.provider(), OAuthProvider::Google);
  sheet.provider_sign_in(host);
  EXPECT_EQ(status(), "Enter your email address first");
  EXPECT_TRUE(host.sign_ins.empty());

  // An address that lost its "@" is not the detected provider's: nothing is submitted for it.
  set(F::Email, "ann@gmail.com");
  set(F::Email, "ann");
  sheet.provider_sign_in(host);
  EXPECT_EQ(status(), "Enter a Gmail or Outlook address to sign in");
  EXPECT_TRUE(host.sign_ins.empty());
}

// When discovery cannot start, its message stays as the status and no verification is started
// instead.
TEST_F(SetupSheetTest, ADiscoveryThatCannotStartKeepsItsMessage) {
  discover_net.refuse = "no threads left";
  set(F::Email, "ann@corp.example");
  sheet.save_and_verify(host);
  EXPECT_EQ(status(), "Couldn’t start provider discovery: no threads left");
  EXPECT_EQ(verify_net.count(), 0u);
}

// A trailing space leaves the trimmed address unchanged, so the running discovery is kept and its
// result still fills the servers.
TEST_F(SetupSheetTest, ASpaceTypedAfterTheAddressKeepsTheDiscoveredSettings) {
  set(F::Email, "ann@corp.example");
  sheet.save_and_verify(host);
  ASSERT_TRUE(sheet.discovering());
  set(F::Email, "ann@corp.example ");
  ASSERT_TRUE(sheet.discovering());
  discover_net.answer(0, DiscoveryOutcome{corp_settings(false)});
  ASSERT_TRUE(collect());
  EXPECT_EQ(text(F::ImapHost), corp_settings(false).imap_host);
}

}  // namespace
}  // namespace mail::core::setup_test
