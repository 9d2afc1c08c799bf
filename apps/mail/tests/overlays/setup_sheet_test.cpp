/*
 * Checks the setup sheet's form handling on its own: opening for add or edit, how port texts and
 * the sign-in choice are read, and TLS toggles that rewrite ports. Also covered are Tab and Enter,
 * provider hints applied while typing, the accessibility tree, semantic actions, layout and
 * presses. Every test drives the fixture's sheet and host through its helpers (set, type, key,
 * press, place) and reads results back through text, status and the sheet's getters. The three
 * helpers below look up accessibility nodes and find a point inside a rectangle.
 */
#include "overlays/setup_sheet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "setup_sheet_fixture.h"

namespace mail::core::setup_test {
namespace {

using setup::OAuthProvider;
using vexa::ui::AccessNode;
using vexa::ui::Point;
using vexa::ui::Rect;

// Searches only the direct children of group and returns the first with the id, or null if none
// matches.
const AccessNode* child(const AccessNode& group, std::string_view id) {
  for (const AccessNode& node : group.children) {
    if (node.id == id) return &node;
  }
  return nullptr;
}

// True when the node lists the state among its state strings.
bool has_state(const AccessNode& node, std::string_view state) {
  return std::find(node.states.begin(), node.states.end(), state) != node.states.end();
}

// The midpoint of a rectangle, used to press inside a control.
Point centre(Rect r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

// --- Opening, reading the form, toggles and keys ---------------------------------------------

TEST_F(SetupSheetTest, OpeningAddsWithTheDefaultFormOrEditsTheAccount) {
  // Ports 143 and 587 and TLS off for IMAP differ from the defaults, so the edit form visibly
  // comes from the account.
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

  // The status left from earlier must be cleared by opening.
  host.state.set_status("left over");
  open_edit(0);
  EXPECT_EQ(sheet.editing(), 0u);
  // form_for_account gives the expected form. Its password is blank even though the config holds a
  // secret.
  AccountForm expected = form_for_account(config);
  EXPECT_EQ(expected.password, "") << "a stored password is never loaded back";
  EXPECT_EQ(sheet.read_form(), expected);
  EXPECT_EQ(text(F::Password), "");
  EXPECT_EQ(text(F::ImapPort), "143");
  EXPECT_FALSE(sheet.imap_tls());
  EXPECT_EQ(sheet.focused_field(), idx(F::Email));
  EXPECT_FALSE(status());

  // Neither no index nor index 1, one past this single-account list, opens an edit. Both give the
  // default form, drop the text typed before, focus the email field and clear the status.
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

// Both reopening and closing drop a running verification and a running discovery. Each call is
// captured before it is dropped, so its cancel flag can be awaited afterwards.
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

// Ports that are blank, non-numeric, over 65535 or followed by other characters fall back to 993
// and 465. A leading "+" and surrounding spaces are accepted. "0" reads as 0, which the save test
// shows validation then rejects.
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

// Under OAuth the password reads as empty and its field leaves the focus order. Focus moves from
// it to the IMAP server field, and a later attempt to focus it leaves no field focused.
TEST_F(SetupSheetTest, OAuthReadsThePasswordAsEmptyAndTakesItsFieldOutOfTheFocusOrder) {
  set(F::Password, "pw");
  sheet.focus_field(idx(F::Password));
  sheet.choose_auth(AuthMethod::OAuth);
  EXPECT_EQ(sheet.read_form().password, "");
  EXPECT_EQ(sheet.focused_field(), idx(F::ImapHost)) << "the focus leaves the hidden field";
  sheet.focus_field(idx(F::Password));
  EXPECT_FALSE(sheet.focused_field());

  // Switching back to Password restores the text typed earlier, so OAuth only hides it.
  sheet.choose_auth(AuthMethod::Password);
  EXPECT_EQ(sheet.read_form().password, "pw") << "the typed text was kept";
}

// Each toggle writes the standard port for the new state (143 and 587 without TLS, 993 and 465
// with it), replacing whatever port was typed.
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

// Fields are ordered 0 to 7 and wrap at both ends. Under OAuth the hidden password (3) is skipped,
// so Tab from 2 reaches 4 and Shift+Tab from 4 reaches 2.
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

// Enter in any of fields 0 to 6 does nothing. Only in the last field, the SMTP port, does it start
// a verification.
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
  // A newly opened sheet focuses the email field, so type() edits the address.
  ASSERT_EQ(sheet.focused_field(), idx(F::Email));
  // "gmai" matches no preset, so nothing is filled yet.
  type("ann@gmai");
  EXPECT_EQ(text(F::ImapHost), "");
  EXPECT_EQ(sheet.auth(), AuthMethod::Password);
  // The "l" completes the label "gmail" after the "@". The Gmail preset then fills the servers,
  // the username (the whole address) and the display name (the part before "@"), and selects
  // OAuth.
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
  // Typing in another field also reruns the hints, which select OAuth again for the Gmail address.
  sheet.focus_field(idx(F::DisplayName));
  type("x");
  EXPECT_EQ(text(F::DisplayName), "annx");
  EXPECT_EQ(sheet.auth(), AuthMethod::OAuth);
  EXPECT_TRUE(discovered.empty()) << "a keystroke never goes to the network";
}

// Hints run when the email is set, using the fields typed before it. A preset fills only a blank
// server side. The names are filled whenever at least one side was filled. The sign-in method
// follows the provider even when nothing is filled.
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
  // The first case shows a preset replacing the typed port 1993 because its host was blank. The
  // Outlook address is trimmed. gmx.at maps to gmx.net servers. web.example has no preset, so only
  // the default ports remain. The last case, with both servers typed, changes only the sign-in
  // method.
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
    // An empty string here means the IMAP port keeps its default.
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
    // Only the email field is focused, the focus every newly opened sheet has.
    EXPECT_EQ(has_state(*node, "focused"), i == idx(F::Email)) << i;
  }
  // Field 3 is marked protected and shows an empty value despite the typed text. Field 5, the IMAP
  // port, shows its text.
  const AccessNode& password = *child(root, "mail.setup:field:3");
  EXPECT_TRUE(has_state(password, "protected"));
  EXPECT_EQ(password.value, "");
  EXPECT_EQ(child(root, "mail.setup:field:5")->value, "993");
  EXPECT_TRUE(has_state(*child(root, "mail.setup:auth-password"), "selected"));
  EXPECT_FALSE(has_state(*child(root, "mail.setup:auth-oauth"), "selected"));
  // The sign-in button appears only under OAuth, and remove only when editing. Both are checked
  // for below.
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

  // A value set from outside counts as an edit. The Gmail hint selects OAuth, which hides the
  // password, so the password can then be neither focused nor set.
  EXPECT_TRUE(sheet.set_semantic_value("mail.setup:field:1", "ann@gmail.com", host));
  EXPECT_EQ(text(F::ImapHost), "imap.gmail.com") << "a value set from outside runs the hints";
  EXPECT_EQ(sheet.auth(), AuthMethod::OAuth);
  EXPECT_FALSE(sheet.perform_semantic_action("mail.setup:field:3", "focus", host))
      << "the password field is hidden under OAuth";
  EXPECT_FALSE(sheet.set_semantic_value("mail.setup:field:3", "pw", host));

  EXPECT_TRUE(sheet.perform_semantic_action("mail.setup:auth-password", "activate", host));
  EXPECT_EQ(sheet.auth(), AuthMethod::Password);
  // Setting the password is itself an edit, so the hints select OAuth again. Password is chosen
  // once more for what follows.
  EXPECT_TRUE(sheet.set_semantic_value("mail.setup:field:3", "pw", host));
  EXPECT_EQ(sheet.auth(), AuthMethod::OAuth) << "the edit ran the hints";
  EXPECT_TRUE(sheet.perform_semantic_action("mail.setup:auth-password", "activate", host));

  // "toggle" and "activate" both flip a TLS switch.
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
  // Refused in turn: an unknown id, field index 8 (past the eight fields), a non-numeric index, an
  // empty index, and another prefix. After those come an action a control does not take, remove
  // while adding, and sign-in while Password is chosen.
  for (const Refused& r :
       {Refused{"mail.setup:nothing", "activate"}, Refused{"mail.setup:field:8", "focus"},
        Refused{"mail.setup:field:x", "focus"}, Refused{"mail.setup:field:", "focus"},
        Refused{"mail.other:save", "activate"}, Refused{"mail.setup:save", "toggle"},
        Refused{"mail.setup:field:2", "toggle"}, Refused{"mail.setup:remove", "activate"},
        Refused{"mail.setup:oauth-sign-in", "activate"}}) {
    EXPECT_FALSE(sheet.perform_semantic_action(r.id, r.action, host)) << r.id << " " << r.action;
  }
  // None of the refused actions may save or close the sheet.
  EXPECT_FALSE(sheet.set_semantic_value("mail.setup:save", "x", host));
  EXPECT_TRUE(verified.empty());
  EXPECT_TRUE(sheet.is_open());

  EXPECT_TRUE(sheet.perform_semantic_action("mail.setup:save", "activate", host));
  EXPECT_EQ(verified.size(), 1u);
  // Once cancel closes the sheet, every action and value is refused, cancel included.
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

// The sheet is centred both ways. It is 660 wide in the 1100 window at scale 1 and 512 wide in the
// 560 window. At scale 1.5 it stays 660 in a 1280 window but stacks its fields. Wide sheets put
// the display name and email side by side, and narrow ones stack them at full content width.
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

// Tried over three windows, two scales and two modes: every control that is shown must be
// non-empty, lie within the content's left and right edges, and overlap no other control. Adding
// with Password shows the password field. Editing under OAuth hides it and adds the sign-in and
// remove buttons.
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

// In a 300-tall window the content is taller than its visible area, so placing the sheet scrolls
// until the focused SMTP port lies fully inside the content.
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
  // Neither press closed the sheet or moved the focus.
  EXPECT_TRUE(sheet.is_open());
  EXPECT_EQ(sheet.focused_field(), idx(F::SmtpPort));

  // Focusing the first field and placing again scrolls back until its label and field fit.
  sheet.focus_field(idx(F::DisplayName));
  sheet.place(window, 1.0f);
  EXPECT_GE(sheet.geometry().labels[idx(F::DisplayName)].y, content.top);
  EXPECT_LE(sheet.geometry().fields[idx(F::DisplayName)].bottom, content.bottom);
}

// Presses at control centres focus fields, flip the TLS switches, pick a sign-in side, run
// sign-in, save and cancel.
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
  // The right part of the auth choice selects OAuth and the left part Password.
  press({choice.right - 4, centre(choice).y});
  EXPECT_EQ(sheet.auth(), AuthMethod::OAuth);
  // Placed again because the layout depends on the sign-in choice, and the sign-in button exists
  // only under OAuth.
  sheet.place(window, 1.0f);
  press(centre(sheet.geometry().sign_in_button));
  // With no provider detected, sign-in stops at the address check.
  EXPECT_EQ(status(), "Enter a Gmail or Outlook address to sign in");
  press({choice.left + 4, centre(choice).y});
  EXPECT_EQ(sheet.auth(), AuthMethod::Password);
  sheet.place(window, 1.0f);

  fill_valid();
  // The save press works like Enter or the semantic action and starts one verification.
  press(centre(sheet.geometry().save));
  EXPECT_EQ(verified.size(), 1u);
  press(centre(sheet.geometry().cancel));
  EXPECT_FALSE(sheet.is_open());
}

}  // namespace
}  // namespace mail::core::setup_test
