// The composer surface on its own: what it captures in each format, the fields a reply or a
// stored draft opens with, the keyboard, the link prompt, attachment chips, the identifiers an
// assistive tool or the automation uses, and where its parts go in small and usual windows.
#include "overlays/composer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vexa/ui/persist.h"

namespace mail::core {
namespace {

using vexa::ui::KeyEvent;
using vexa::ui::Rect;
using vexa::ui::TextEvent;

// Builds an attachment whose reference repeats one hex digit 64 times, so different digits give
// different references, while type and size (1200) are shared. The layout test picks digits from
// "0123456789abcdef", so it can make at most 16 distinct chips.
DraftAttachment attachment(char digit, std::string name) {
  return {"mail-attachment:blake3:" + std::string(64, digit), std::move(name),
          "application/octet-stream", 1200};
}

// Each TEST_F gets a fresh Composer and an in-memory persist document that every handle_event call
// needs. open_new reopens the same composer with empty fields and places it in a 560 by 460 area
// at scale 1, and tests call it again to start over in the middle of a test.
struct ComposerFixture : ::testing::Test {
  void open_new(bool plain = false) {
    composer.open(compose::ComposeFields{}, plain);
    composer.place({0, 0, 560, 460}, 1.0f);
  }
  // Returns the composer's action, so a test can see what a key asks the caller to do, such as
  // Close or Send.
  ComposerAction key(std::string name, bool shift = false, bool ctrl = false) {
    KeyEvent k;
    k.key = std::move(name);
    k.modifiers.shift = shift;
    k.modifiers.ctrl = ctrl;
    return composer.handle_event(k, *doc);
  }
  // A TextEvent inserts text into whichever field has focus; the returned action is ignored.
  void type(std::string text) { composer.handle_event(TextEvent{std::move(text)}, *doc); }
  // "Hello world" in the body with "world" selected.
  void body_with_last_word_selected() {
    composer.set_focus(ComposerFocus::Body);
    type("Hello world");
    // The caret ends after "Hello world"; five Shift+Left presses select its last five characters,
    // "world".
    for (int i = 0; i < 5; ++i) key("Left", true);
  }
  // Prefixes "mail.compose:" to form the semantic id. A result of nullopt means the id or action
  // was refused in the current state, while ComposerAction::None means it was handled and the
  // caller has nothing to do.
  std::optional<ComposerAction> semantic(std::string_view suffix,
                                         std::string_view action = "activate") {
    return composer.perform_semantic_action("mail.compose:" + std::string(suffix), action);
  }

  Composer composer;
  std::unique_ptr<vexa::persist::Document> doc = vexa::persist::open_memory();
};

TEST_F(ComposerFixture, CapturesTheBodyInTheCurrentFormat) {
  open_new(/*plain=*/true);
  body_with_last_word_selected();
  // In plain text the bold tool is refused, and the Ctrl+B below leaves no trace: the capture
  // holds the text and no HTML body.
  EXPECT_EQ(semantic("bold"), std::nullopt) << "no formatting in plain text";
  key("b", false, true);
  DraftData plain = composer.capture();
  EXPECT_EQ(plain.body, "Hello world");
  EXPECT_FALSE(plain.html_body.has_value());

  // In rich text, bolding the selected word shows up as <b>world</b> in html_body, while body
  // keeps the unformatted text.
  open_new(/*plain=*/false);
  body_with_last_word_selected();
  EXPECT_EQ(semantic("bold"), ComposerAction::None);
  const DraftData html = composer.capture();
  EXPECT_EQ(html.body, "Hello world");
  ASSERT_TRUE(html.html_body.has_value());
  EXPECT_NE(html.html_body->find("<b>world</b>"), std::string::npos) << *html.html_body;
}

TEST_F(ComposerFixture, SwitchingTheFormatCarriesTheTextAndDropsTheFormatting) {
  open_new(false);
  body_with_last_word_selected();
  semantic("bold");
  // From rich text, "format" switches to plain and returns FormatChanged. Switching back with
  // set_plain(false) rebuilds HTML from the plain text, so the earlier bold is gone.
  EXPECT_EQ(semantic("format"), ComposerAction::FormatChanged);
  EXPECT_TRUE(composer.plain());
  DraftData d = composer.capture();
  EXPECT_EQ(d.body, "Hello world");
  EXPECT_FALSE(d.html_body.has_value());

  composer.set_plain(false);
  d = composer.capture();
  EXPECT_EQ(d.body, "Hello world");
  ASSERT_TRUE(d.html_body.has_value());
  EXPECT_NE(d.html_body->find("Hello world"), std::string::npos) << *d.html_body;
  EXPECT_EQ(d.html_body->find("<b>"), std::string::npos) << *d.html_body;
}

TEST_F(ComposerFixture, OpensOnReplyFieldsAndOnStoredDrafts) {
  // The four values land as to, cc, subject and body, as the captures below confirm; a non-empty
  // cc opens with the Cc/Bcc pair shown.
  composer.open({"ann@example.org", "bo@example.org", "Re: Plans", "\n\nOn …:\n> See you"}, false);
  EXPECT_TRUE(composer.cc_bcc_shown());
  EXPECT_EQ(composer.focus(), ComposerFocus::Body) << "a reply starts in the body";
  DraftData d = composer.capture();
  EXPECT_EQ(d.to, "ann@example.org");
  EXPECT_EQ(d.cc, "bo@example.org");
  EXPECT_EQ(d.subject, "Re: Plans");
  EXPECT_EQ(d.body, "\n\nOn …:\n> See you");

  // An empty cc keeps the pair hidden.
  composer.open({"ann@example.org", "", "Re: Plans", ""}, false);
  EXPECT_FALSE(composer.cc_bcc_shown());

  DraftData stored;
  stored.to = "cy@example.org";
  stored.bcc = "hidden@example.org";
  stored.subject = "Draft";
  stored.body = "Text";
  stored.html_body = "<p><b>Text</b></p>";
  stored.attachments = {attachment('a', "one.bin"), attachment('b', "two.pdf")};
  stored.in_reply_to = "<m1@example.org>";
  stored.references = "<m0@example.org> <m1@example.org>";
  // open_draft restores attachments and the In-Reply-To and References values along with the
  // fields, all of which capture returns unchanged.
  composer.open_draft(stored, false);
  EXPECT_TRUE(composer.cc_bcc_shown()) << "a Bcc alone shows the pair";
  d = composer.capture();
  EXPECT_EQ(d.to, stored.to);
  EXPECT_EQ(d.bcc, stored.bcc);
  EXPECT_EQ(d.subject, stored.subject);
  EXPECT_EQ(d.body, "Text");
  EXPECT_EQ(d.attachments, stored.attachments);
  EXPECT_EQ(d.in_reply_to, stored.in_reply_to);
  EXPECT_EQ(d.references, stored.references);
  // The stored HTML is not read back: the plain body is what the editor holds.
  ASSERT_TRUE(d.html_body.has_value());
  EXPECT_EQ(d.html_body->find("<b>"), std::string::npos);

  // Opening again starts from nothing: no leftover attachments or threading.
  composer.open({}, false);
  // After a plain open, no attachments or threading values carry over from the draft opened
  // before.
  d = composer.capture();
  EXPECT_TRUE(d.attachments.empty());
  EXPECT_FALSE(d.in_reply_to.has_value());
  EXPECT_FALSE(d.references.has_value());
}

TEST_F(ComposerFixture, TabVisitsTheShownFieldsInOrder) {
  using F = ComposerFocus;
  struct Case {
    const char* name;
    bool cc_shown;
    std::vector<F> order;
  };
  const Case cases[] = {
      {"Cc and Bcc hidden", false, {F::To, F::Subject, F::Body, F::To}},
      {"Cc and Bcc shown", true, {F::To, F::Cc, F::Bcc, F::Subject, F::Body, F::To}},
  };
  for (const Case& c : cases) {
    // A non-empty second value (cc) opens with Cc and Bcc shown. Index 0 of each order is the
    // opening focus, so the loop starts at 1; the trailing To checks that Tab wraps from Body.
    composer.open({"", c.cc_shown ? "cc@example.org" : "", "", ""}, false);
    ASSERT_EQ(composer.focus(), F::To) << c.name;
    for (std::size_t i = 1; i < c.order.size(); ++i) {
      key("Tab");
      EXPECT_EQ(composer.focus(), c.order[i]) << c.name << " step " << i;
    }
    // Focus is back on To after the wrap, so Shift+Tab wraps backwards to Body.
    key("Tab", /*shift=*/true);
    EXPECT_EQ(composer.focus(), F::Body) << c.name << ": Shift+Tab goes back";
  }
}

TEST_F(ComposerFixture, TypingGoesToTheFocusedField) {
  // A new composer starts on To, and with Cc hidden, Tab goes to Subject and then Body, matching
  // the order checked above.
  open_new();
  type("ann@example.org");
  key("Tab");
  type("Hi");
  key("Tab");
  type("Body");
  const DraftData d = composer.capture();
  EXPECT_EQ(d.to, "ann@example.org");
  EXPECT_EQ(d.subject, "Hi");
  EXPECT_EQ(d.body, "Body");
}

TEST_F(ComposerFixture, EscapeClosesTheComposerButFirstTheLinkPrompt) {
  open_new();
  // With no prompt open, Escape returns Close and Ctrl+Enter returns Send.
  EXPECT_EQ(key("Escape"), ComposerAction::Close);
  EXPECT_EQ(key("Enter", false, true), ComposerAction::Send);

  body_with_last_word_selected();
  ASSERT_EQ(semantic("link"), ComposerAction::None);
  ASSERT_TRUE(composer.prompt_open());
  // With the link prompt open, Escape closes only the prompt and returns None; focus stays in the
  // body and no link is added.
  EXPECT_EQ(key("Escape"), ComposerAction::None);
  EXPECT_FALSE(composer.prompt_open());
  EXPECT_EQ(composer.focus(), ComposerFocus::Body);
  EXPECT_EQ(composer.capture().html_body->find("<a "), std::string::npos);
}

TEST_F(ComposerFixture, EnterInTheLinkPromptLinksTheSelectionWithTheAddressEscaped) {
  open_new();
  body_with_last_word_selected();
  ASSERT_EQ(semantic("link"), ComposerAction::None);
  composer.place({0, 0, 560, 460}, 1.0f);
  // Typed text goes into the open prompt, not the body. The quotes and ampersand show escaping in
  // the href: " becomes &quot; and & becomes &amp;.
  type("https://example.org/?q=\"x\"&y");
  EXPECT_EQ(composer.capture().body, "Hello world") << "the address went to the prompt";
  EXPECT_EQ(key("Enter"), ComposerAction::None);
  EXPECT_FALSE(composer.prompt_open());
  const std::string html = *composer.capture().html_body;
  EXPECT_NE(html.find("<a href=\"https://example.org/?q=&quot;x&quot;&amp;y\">"), std::string::npos)
      << html;
  // The link wraps the underlined selection, so the HTML ends the word as world</u></a>.
  EXPECT_NE(html.find("world</u></a>"), std::string::npos) << html;

  // The automation's way: the address set by value, then "link-add".
  open_new();
  body_with_last_word_selected();
  // link-add is refused while no prompt is open. Once "link" opens it, setting link-address by
  // value and then link-add applies the address without typing.
  EXPECT_EQ(semantic("link-add"), std::nullopt) << "no prompt open";
  semantic("link");
  EXPECT_TRUE(composer.set_semantic_value("mail.compose:link-address", "https://a.example/"));
  EXPECT_EQ(semantic("link-add"), ComposerAction::None);
  EXPECT_NE(composer.capture().html_body->find("<a href=\"https://a.example/\"><u>world</u></a>"),
            std::string::npos);
}

TEST_F(ComposerFixture, RemovingAnAttachmentTakesExactlyThatChip) {
  DraftData stored;
  stored.attachments = {attachment('a', "one.bin"), attachment('b', "two.bin"),
                        attachment('c', "three.bin")};
  composer.open_draft(stored, false);
  // Indexes are zero-based: "3" is one past the last of three chips, and "-1", "1x", "" and "+1"
  // are malformed. Each is refused and removes nothing.
  for (const char* bad : {"3", "-1", "1x", "", "+1"}) {
    EXPECT_EQ(semantic(std::string("remove-attachment:") + bad), std::nullopt) << bad;
  }
  EXPECT_EQ(composer.attachments().size(), 3u);
  // Removing index 1 takes two.bin, keeps the others in order, and leaves index 2 out of range.
  EXPECT_EQ(semantic("remove-attachment:1"), ComposerAction::None);
  ASSERT_EQ(composer.attachments().size(), 2u);
  EXPECT_EQ(composer.attachments()[0].filename, "one.bin");
  EXPECT_EQ(composer.attachments()[1].filename, "three.bin");
  EXPECT_EQ(semantic("remove-attachment:2"), std::nullopt);

  // By pointer: the remove control of the second chip.
  composer.place({0, 0, 560, 460}, 1.0f);
  // place fills geometry().removes with one rect per chip. Pressing the centre of the second
  // (three.bin) removes it and leaves only one.bin.
  const Rect r = composer.geometry().removes.at(1);
  vexa::ui::PointerEvent press;
  press.type = vexa::ui::PointerEvent::Type::Press;
  press.x = (r.left + r.right) / 2;
  press.y = (r.top + r.bottom) / 2;
  composer.handle_event(press, *doc);
  ASSERT_EQ(composer.attachments().size(), 1u);
  EXPECT_EQ(composer.attachments()[0].filename, "one.bin");
}

TEST_F(ComposerFixture, SemanticIdentifiers) {
  // Before any open, semantic actions and value sets are both refused.
  EXPECT_EQ(semantic("send"), std::nullopt) << "closed";
  EXPECT_FALSE(composer.set_semantic_value("mail.compose:field:to", "x@example.org"));
  open_new();
  struct Case {
    const char* id;
    const char* action;
    std::optional<ComposerAction> result;
  };
  // Buttons accept only "activate" and fields only "focus"; unknown suffixes and ids outside the
  // mail.compose: prefix give nullopt.
  const Case cases[] = {
      {"mail.compose:send", "activate", ComposerAction::Send},
      {"mail.compose:save", "activate", ComposerAction::SaveDraft},
      {"mail.compose:discard", "activate", ComposerAction::Discard},
      {"mail.compose:attach", "activate", ComposerAction::Attach},
      {"mail.compose:italic", "activate", ComposerAction::None},
      {"mail.compose:field:subject", "focus", ComposerAction::None},
      {"mail.compose:send", "focus", std::nullopt},
      {"mail.compose:field:subject", "increment", std::nullopt},
      {"mail.compose:field:nope", "focus", std::nullopt},
      {"mail.compose:nope", "activate", std::nullopt},
      {"mail.reader:send", "activate", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(composer.perform_semantic_action(c.id, c.action), c.result)
        << c.id << " " << c.action;
  }
  EXPECT_FALSE(composer.cc_bcc_shown());
  // Focusing Bcc while it is hidden shows the Cc/Bcc pair and moves focus there.
  EXPECT_EQ(semantic("field:bcc", "focus"), ComposerAction::None);
  EXPECT_TRUE(composer.cc_bcc_shown()) << "focusing a hidden field shows it";
  EXPECT_EQ(composer.focus(), ComposerFocus::Bcc);

  composer.set_plain(true);
  // In plain text every formatting tool is refused, so the link prompt never opens, but "format"
  // still works and switches back to rich text.
  for (const char* tool : {"bold", "italic", "underline", "heading-1", "bullet", "link"}) {
    EXPECT_EQ(semantic(tool), std::nullopt) << tool << " in plain text";
  }
  EXPECT_FALSE(composer.prompt_open());
  EXPECT_EQ(semantic("format"), ComposerAction::FormatChanged);
  EXPECT_FALSE(composer.plain());
}

TEST_F(ComposerFixture, ValuesSetByTheAutomation) {
  open_new();
  EXPECT_TRUE(composer.set_semantic_value("mail.compose:field:to", "ann@example.org"));
  // A line starting with "> " in a body set by value becomes a blockquote in the HTML body.
  EXPECT_TRUE(composer.set_semantic_value("mail.compose:field:body", "Line one\n> quoted"));
  EXPECT_FALSE(composer.set_semantic_value("mail.compose:field:nope", "x"));
  EXPECT_FALSE(composer.set_semantic_value("mail.compose:link-address", "x")) << "no prompt";
  const DraftData d = composer.capture();
  EXPECT_EQ(d.to, "ann@example.org");
  EXPECT_EQ(d.body, "Line one\n> quoted");
  EXPECT_NE(d.html_body->find("<blockquote"), std::string::npos) << *d.html_body;
}

TEST_F(ComposerFixture, AccessibleGroupNamesItsFieldsAndBody) {
  open_new();
  // Rebuilds the list on each call, so it reflects the accessibility tree after later state
  // changes.
  const auto ids = [&] {
    std::vector<std::string> out;
    for (const auto& child : composer.accessibility().children) out.push_back(child.id);
    return out;
  };
  const auto has = [](const std::vector<std::string>& v, std::string_view id) {
    return std::find(v.begin(), v.end(), id) != v.end();
  };
  const vexa::ui::AccessNode group = composer.accessibility();
  EXPECT_EQ(group.role, "group");
  EXPECT_EQ(group.name, "Compose email");
  std::vector<std::string> shown = ids();
  for (const char* id :
       {"mail.compose:field:to", "mail.compose:field:subject", "mail.compose:field:body",
        "mail.compose:send", "mail.compose:cc-bcc", "mail.compose:bold", "mail.compose:format"}) {
    EXPECT_TRUE(has(shown, id)) << id;
  }
  EXPECT_FALSE(has(shown, "mail.compose:field:cc")) << "hidden until shown";
  const auto body = std::find_if(group.children.begin(), group.children.end(),
                                 [](const auto& n) { return n.id == "mail.compose:field:body"; });
  ASSERT_NE(body, group.children.end());
  EXPECT_EQ(body->name, "Message body");

  // Once Cc/Bcc are shown their toggle leaves the tree, and plain text removes toolbar entries
  // such as bold.
  semantic("cc-bcc");
  composer.set_plain(true);
  shown = ids();
  EXPECT_TRUE(has(shown, "mail.compose:field:cc"));
  EXPECT_TRUE(has(shown, "mail.compose:field:bcc"));
  EXPECT_FALSE(has(shown, "mail.compose:cc-bcc"));
  EXPECT_FALSE(has(shown, "mail.compose:bold")) << "no toolbar in plain text";
}

// Strict comparisons, so rects that only share an edge do not count as overlapping.
bool overlap(const Rect& a, const Rect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// For each window size and content mix, every shown part must be non-empty, lie inside the window
// below the title bar, and not overlap any other part.
TEST_F(ComposerFixture, PartsFitTheWindowWithoutOverlapping) {
  struct Case {
    const char* name;
    Rect window;
    bool plain;
    bool cc_shown;
    std::size_t attachments;
    bool prompt;
    bool body_room = true;  // false: the smallest window has no height left for the body
  };
  const Case cases[] = {
      {"usual, bare", {100, 50, 660, 510}, false, false, 0, false},
      {"usual, everything", {100, 50, 660, 510}, false, true, 3, true},
      // Chips once stacked over the toolbar and left the body no height.
      {"usual, the most attachments", {100, 50, 660, 510}, false, true, 16, true},
      {"smallest, bare", {0, 0, 380, 340}, false, false, 0, false},
      {"smallest, plain with Cc", {0, 0, 380, 340}, true, true, 1, false},
      {"smallest, prompt and two chips", {0, 0, 380, 340}, false, false, 2, true},
      {"smallest, five chips", {0, 0, 380, 340}, false, false, 5, false},
      {"smallest, everything", {0, 0, 380, 340}, false, true, 16, true, false},
  };
  for (const Case& c : cases) {
    DraftData d;
    d.cc = c.cc_shown ? "cc@example.org" : "";
    for (std::size_t i = 0; i < c.attachments; ++i) {
      d.attachments.push_back(attachment("0123456789abcdef"[i], "file.bin"));
    }
    composer.open_draft(d, c.plain);
    if (c.prompt) semantic("link");
    composer.place(c.window, 1.0f);
    const ComposerGeometry& g = composer.geometry();
    std::vector<std::pair<std::string, Rect>> parts = {
        {"format", g.format}, {"body", g.body},       {"send", g.send},
        {"save", g.save},     {"discard", g.discard}, {"attach", g.attach}};
    const char* field_names[] = {"to", "cc", "bcc", "subject"};
    for (std::size_t i = 0; i < 4; ++i) {
      // To (0) and Subject (3) are always shown; Cc and Bcc only when the pair is shown, and the
      // cc-bcc toggle only when it is hidden.
      if (i == 0 || i == 3 || c.cc_shown) parts.emplace_back(field_names[i], g.fields[i]);
    }
    if (!c.cc_shown) parts.emplace_back("cc-bcc", g.cc_bcc);
    for (std::size_t i = 0; i < g.tools.size(); ++i) {
      parts.emplace_back("tool " + std::to_string(i), g.tools[i]);
    }
    // The toolbar has tools exactly when the format is rich.
    EXPECT_EQ(g.tools.empty(), c.plain) << c.name;
    EXPECT_EQ(g.chips.size(), c.attachments) << c.name;
    for (std::size_t i = 0; i < g.chips.size(); ++i) {
      parts.emplace_back("chip " + std::to_string(i), g.chips[i]);
      const Rect& x = g.removes.at(i);
      // Each remove control must lie horizontally inside its own chip.
      EXPECT_TRUE(x.left >= g.chips[i].left && x.right <= g.chips[i].right)
          << c.name << ": remove " << i << " outside its chip";
    }
    if (c.prompt) parts.emplace_back("prompt", g.prompt);
    const Rect& w = c.window;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const auto& [name, r] = parts[i];
      // The body may be empty only in cases marked without body room. Empty rects skip the bounds
      // and overlap checks, and the inner check also ignores empty partners.
      if (name != "body" || c.body_room) EXPECT_FALSE(r.empty()) << c.name << ": " << name;
      if (r.empty()) continue;
      EXPECT_TRUE(r.left >= w.left && r.right <= w.right && r.top >= g.title_bar.bottom &&
                  r.bottom <= w.bottom)
          << c.name << ": " << name << " outside";
      for (std::size_t j = i + 1; j < parts.size(); ++j) {
        EXPECT_FALSE(overlap(r, parts[j].second) && !parts[j].second.empty())
            << c.name << ": " << name << " overlaps " << parts[j].first;
      }
    }
  }
}

}  // namespace
}  // namespace mail::core
