/*
 * Tests a rich-text editor through a compact text notation. `make` parses a notation string into a
 * focused RichEditor: it loads the block texts as plain text, presses into each block to set its
 * kind, then presses the anchor and the caret. `render` walks the blocks back into the same
 * notation. Each test builds an editor with `make` and drives it through key, text, press,
 * toggle_style, set_block_kind or insert_link. It then compares render, to_html or to_plain_text
 * output. The round-trip test checks that `make` and `render` agree, because the other tests rely
 * on both.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compose/rich_document.h"
#include "compose/rich_html.h"
#include "compose/rich_plain.h"
#include "vexa/ui/event.h"
#include "vexa/utf8.h"

namespace mail::compose {
namespace {

using vexa::ui::KeyEvent;
using vexa::ui::Modifiers;

// Documents are written compactly: each block opens with its kind ([p], [h1], [h2], [h3], [ul],
// [ol], [q]); "|" is the caret and "^" the anchor when it differs from the caret.
struct Tag {
  const char* text;
  BlockKind kind;
  std::uint8_t level;
};
// Shared by render and make. Heading entries differ only in level, and every other kind is matched
// with level 0.
constexpr Tag kTags[] = {
    {"[p]", BlockKind::Paragraph, 0}, {"[h1]", BlockKind::Heading, 1},
    {"[h2]", BlockKind::Heading, 2},  {"[h3]", BlockKind::Heading, 3},
    {"[ul]", BlockKind::Bullet, 0},   {"[ol]", BlockKind::Numbered, 0},
    {"[q]", BlockKind::Quote, 0},
};

// Writes each block's tag, then visits every position from 0 to the block length. At each one it
// emits "|" for the caret, "^" for a distinct anchor, and then the character at that index. A
// block kind or heading level with no entry in kTags renders as "[?]".
std::string render(const RichEditor& editor) {
  std::string out;
  const auto anchor = editor.anchor();
  // A collapsed selection, or no anchor at all, renders only the caret, so "[p]a|" and an anchor
  // sitting on the caret look the same.
  const bool show_anchor = anchor && *anchor != editor.caret();
  for (std::size_t b = 0; b < editor.blocks().size(); ++b) {
    const Block& block = editor.blocks()[b];
    std::string tag = "[?]";
    for (const Tag& t : kTags) {
      // Headings must also match the level, so a heading whose level is not 1 to 3 falls back to
      // "[?]".
      if (t.kind == block.kind && (t.kind != BlockKind::Heading || t.level == block.level)) {
        tag = t.text;
      }
    }
    out += tag;
    // The loop runs one past the last character so that a caret or anchor at the block's end, as
    // in "[p]abc|", is still printed.
    for (std::size_t i = 0; i <= block.chars.size(); ++i) {
      const EditorPosition at{b, i};
      if (editor.caret() == at) out += '|';
      if (show_anchor && *anchor == at) out += '^';
      if (i < block.chars.size()) vexa::utf8::append_code_point(out, block.chars[i].ch);
    }
  }
  return out;
}

// A focused editor holding the document `doc` describes, with the changed flag taken.
RichEditor make(std::string_view doc) {
  struct Parsed {
    BlockKind kind;
    std::uint8_t level;
    std::string text;
  };
  std::vector<Parsed> parsed;
  std::optional<EditorPosition> caret;
  std::optional<EditorPosition> anchor;
  // Scans the notation byte by byte. A tag opens a new parsed block, and "|" and "^" record
  // positions without adding text. The notation must begin with a tag, because parsed.back() needs
  // a block to exist.
  for (std::size_t i = 0; i < doc.size();) {
    bool tagged = false;
    for (const Tag& t : kTags) {
      if (doc.substr(i).starts_with(t.text)) {
        parsed.push_back({t.kind, t.level, ""});
        i += std::string_view(t.text).size();
        tagged = true;
      }
    }
    if (tagged) continue;
    // The column is counted in scalars of the text gathered so far, not bytes, so multibyte text
    // before a marker still gives the editor's character index.
    const EditorPosition here{parsed.size() - 1, scalars_of(parsed.back().text).size()};
    if (doc[i] == '|') {
      caret = here;
    } else if (doc[i] == '^') {
      anchor = here;
    } else {
      parsed.back().text += doc[i];
    }
    ++i;
  }
  std::string lines;
  // One line per parsed block, so loading the joined text yields the same number of paragraphs, in
  // order.
  for (std::size_t b = 0; b < parsed.size(); ++b) lines += (b ? "\n" : "") + parsed[b].text;
  RichEditor editor;
  editor.load_plain_text(lines);
  for (std::size_t b = 0; b < parsed.size(); ++b) {
    // Pressing at the start of block b puts the caret there, and set_block_kind then acts on that
    // block. Paragraphs are left alone since loading already produced them.
    editor.press({b, 0}, false);
    if (parsed[b].kind != BlockKind::Paragraph) {
      editor.set_block_kind(parsed[b].kind, parsed[b].level);
    }
  }
  // Pressing the anchor without extending and then the caret with extending builds the selection.
  // For "[p]a^b|c" that is press {0,1}, then extend to {0,2}. With no "^", both presses hit the
  // caret, so the selection stays collapsed.
  editor.press(anchor.value_or(caret.value_or(EditorPosition{})), false);
  editor.press(caret.value_or(EditorPosition{}), true);
  // Clears the changed flag set by loading and pressing, so each test's take_changed reflects only
  // its own edits.
  editor.take_changed();
  return editor;
}

// A one-character key name types itself unless text is given. Names like "Left" or "Enter" carry
// no text. The last field marks the event as a press.
KeyEvent key(std::string name, Modifiers mods = {}, std::string text = {}) {
  if (text.empty() && name.size() == 1) text = name;
  return KeyEvent{std::move(name), std::move(text), mods, true};
}

constexpr Modifiers kShift{.shift = true};
constexpr Modifiers kCtrl{.ctrl = true};
constexpr Modifiers kCmd{.cmd = true};

// Round-trip check of the fixture across every tag, a selection across blocks and an empty
// trailing heading.
TEST(RichEditorFixture, RendersWhatItParses) {
  for (const char* doc : {"[p]|", "[p]ab|c", "[h1]a^b[ul]c|d", "[ol]x[q]y|[h2]", "[h3]|z"}) {
    EXPECT_EQ(render(make(doc)), doc);
  }
}

// Also fixes the empty-document exports: one empty paragraph in HTML and an empty plain string.
TEST(RichEditor, StartsAsOneEmptyUnfocusedParagraph) {
  RichEditor editor;
  EXPECT_EQ(render(editor), "[p]|");
  EXPECT_FALSE(editor.anchor());
  EXPECT_FALSE(editor.focused());
  EXPECT_EQ(editor.current_style(), CharStyle{});
  EXPECT_TRUE(editor.is_empty());
  EXPECT_EQ(editor.to_html(), "<p></p>");
  EXPECT_EQ(editor.to_plain_text(), "");
}

struct KeyCase {
  const char* start;
  KeyEvent event;
  bool handled;
  const char* expected;
};

// Each case starts from fresh notation, sends one key and checks both the handled result and the
// resulting document. Unhandled keys must leave the document untouched.
TEST(RichEditorKeys, EditAndMoveAsDocumented) {
  const std::vector<KeyCase> cases = {
      // Left and Right, across block edges, stopping at the document's ends.
      {"[p]ab|c", key("Left"), true, "[p]a|bc"},
      {"[p]|abc", key("Left"), true, "[p]|abc"},
      {"[p]ab[p]|cd", key("Left"), true, "[p]ab|[p]cd"},
      {"[p]ab|[p]cd", key("Right"), true, "[p]ab[p]|cd"},
      {"[p]abc|", key("Right"), true, "[p]abc|"},
      {"[p]a|bc", key("Right", kShift), true, "[p]a^b|c"},
      {"[p]a^b|c", key("Right", kShift), true, "[p]a^bc|"},
      {"[p]a^b|[p]c", key("Right", kShift), true, "[p]a^b[p]|c"},
      {"[p]a^b|c", key("Right"), true, "[p]abc|"},
      {"[p]ab|c", key("Home"), true, "[p]|abc"},
      {"[p]x[p]ab|c", key("End", kShift), true, "[p]x[p]ab^c|"},
      // Backspace.
      {"[p]ab|c", key("Backspace"), true, "[p]a|c"},
      {"[h1]ab[p]|cd", key("Backspace"), true, "[h1]ab|cd"},
      {"[p]|ab", key("Backspace"), true, "[p]|ab"},
      {"[p]a^bc|", key("Backspace"), true, "[p]a|"},
      {"[p]a^b[ul]x[q]c|d", key("Backspace"), true, "[p]a|d"},
      // Delete.
      {"[p]a|bc", key("Delete"), true, "[p]a|c"},
      {"[p]ab|[ol]cd", key("Delete"), true, "[p]ab|cd"},
      {"[p]ab|", key("Delete"), true, "[p]ab|"},
      {"[p]c|d[p]a^b", key("Delete"), true, "[p]c|b"},
      // Enter: lists continue, headings and quotes go on as paragraphs, an empty item ends the
      // list.
      {"[p]ab|c", key("Enter"), true, "[p]ab[p]|c"},
      {"[h1]ab|", key("Enter"), true, "[h1]ab[p]|"},
      {"[h2]|ab", key("Enter"), true, "[h2][p]|ab"},
      {"[q]ab|", key("Enter"), true, "[q]ab[p]|"},
      {"[ul]ab|", key("Enter"), true, "[ul]ab[ul]|"},
      {"[ol]a|b", key("Enter"), true, "[ol]a[ol]|b"},
      {"[ul]a[ul]|", key("Enter"), true, "[ul]a[p]|"},
      {"[p]a^bc|", key("Enter"), true, "[p]a[p]|"},
      {"[ul]^ab|", key("Enter"), true, "[p]|"},
      // Typing.
      {"[p]a|", key("Space"), true, "[p]a |"},
      {"[p]a|", key("x"), true, "[p]ax|"},
      {"[p]a|", key("e", {}, "\xC3\xA9"), true, "[p]a\xC3\xA9|"},
      {"[p]^ab|", key("z"), true, "[p]z|"},
      {"[p]a|", key("Tab", {}, "\t"), false, "[p]a|"},
      {"[p]a|", key("Escape"), false, "[p]a|"},
      {"[p]a|", key("Up"), false, "[p]a|"},
      {"[p]a|", key("x", {}, "x\x7F"), false, "[p]a|"},
      // Command keys never type their character.
      {"[h1]ab[ul]c|d", key("a", kCtrl), true, "[h1]^ab[ul]cd|"},
      {"[p]a|", key("A", kCmd), true, "[p]^a|"},
      {"[p]a|", key("x", kCtrl), false, "[p]a|"},
  };
  // The failure messages carry the start notation and key name, because many cases share the same
  // expected text.
  for (const KeyCase& c : cases) {
    RichEditor editor = make(c.start);
    EXPECT_EQ(editor.key(c.event), c.handled) << c.start << " " << c.event.key;
    EXPECT_EQ(render(editor), c.expected) << c.start << " " << c.event.key;
  }
}

// Keys and text are ignored while the editor is unfocused. A key release is refused even once
// focus returns.
TEST(RichEditorKeys, NeedFocusAndPress) {
  RichEditor editor = make("[p]ab|");
  editor.set_focused(false);
  EXPECT_FALSE(editor.key(key("x")));
  EXPECT_FALSE(editor.key(key("Backspace")));
  editor.text("y");
  EXPECT_EQ(render(editor), "[p]ab|");
  KeyEvent release = key("x");
  release.pressed = false;
  editor.set_focused(true);
  EXPECT_FALSE(editor.key(release));
  EXPECT_EQ(render(editor), "[p]ab|");
}

// The control characters shown, tab included, are dropped. CR LF counts as one break and a lone CR
// as another. Each new line continues the bullet list, giving three items.
TEST(RichEditorText, SplitsLinesAndDropsControls) {
  RichEditor editor = make("[ul]a|");
  editor.text("b\x01\tc\r\nd\re");
  EXPECT_EQ(render(editor), "[ul]abc[ul]d[ul]e|");
}

TEST(RichEditor, SelectAllThenTypingReplacesEverything) {
  RichEditor editor = make("[h1]ab[ul]c|d[q]ef");
  editor.key(key("a", kCtrl));
  editor.text("z");
  EXPECT_EQ(render(editor), "[h1]z|");
}

// Pressing focuses the editor and sets the changed flag. Positions past the end clamp: {7,99}
// lands at the end of the last block, and {0,99} at the end of block 0.
TEST(RichEditorPointer, PressPlacesDragExtendsAndOutOfRangeClamps) {
  RichEditor editor;
  editor.load_plain_text("ab\ncd");
  editor.take_changed();
  editor.press({0, 1}, false);
  EXPECT_TRUE(editor.focused());
  EXPECT_TRUE(editor.take_changed());
  EXPECT_EQ(render(editor), "[p]a|b[p]cd");
  editor.press({1, 1}, true);
  EXPECT_EQ(render(editor), "[p]a^b[p]c|d");
  editor.press({7, 99}, true);
  EXPECT_EQ(render(editor), "[p]a^b[p]cd|");
  editor.press({0, 99}, false);
  EXPECT_EQ(render(editor), "[p]ab|[p]cd");
  editor.text("x");  // a plain press leaves no selection behind to be replaced
  EXPECT_EQ(render(editor), "[p]abx|[p]cd");
}

// The first toggle makes the unstyled "bc" bold. Selecting "abc" then reports not bold because "a"
// is plain. The next toggle bolds all three, and the one after clears them all.
TEST(RichEditorStyle, ToggleOnPartlyStyledSelectionSetsAllThenClearsAll) {
  RichEditor editor = make("[p]a^bc|d");
  editor.toggle_style(kBold);
  EXPECT_EQ(editor.to_html(), "<p>a<b>bc</b>d</p>");
  editor.press({0, 0}, false);
  editor.press({0, 3}, true);
  EXPECT_FALSE(editor.current_style().bold);
  editor.toggle_style(kBold);
  EXPECT_EQ(editor.to_html(), "<p><b>abc</b>d</p>");
  EXPECT_TRUE(editor.current_style().bold);
  editor.toggle_style(kBold);
  EXPECT_EQ(editor.to_html(), "<p>abcd</p>");
}

// Shift does not stop Ctrl+B, and Cmd works like Ctrl. The styles land on both halves of the
// cross-block selection, nested with underline outermost, then italic, then bold.
TEST(RichEditorStyle, CommandKeysAndSelectionAcrossBlocks) {
  RichEditor editor = make("[p]a^b[p]c|d");
  EXPECT_TRUE(editor.key(key("B", Modifiers{.shift = true, .ctrl = true})));
  EXPECT_TRUE(editor.key(key("i", kCmd)));
  EXPECT_TRUE(editor.key(key("u", kCtrl)));
  EXPECT_EQ(editor.current_style(), (CharStyle{true, true, true}));
  EXPECT_EQ(editor.to_html(), "<p>a<u><i><b>b</b></i></u></p><p><u><i><b>c</b></i></u>d</p>");
}

// With a collapsed caret, toggling sets a pending style, which counts as a change, and typed text
// takes it on. Moving the caret with Left, or splitting with Enter, drops the pending style.
TEST(RichEditorStyle, PendingStyleAppliesToTypingUntilTheCaretMoves) {
  RichEditor editor = make("[p]a|");
  editor.toggle_style(kItalic);
  EXPECT_TRUE(editor.take_changed());
  EXPECT_TRUE(editor.current_style().italic);
  editor.text("bc");
  EXPECT_EQ(editor.to_html(), "<p>a<i>bc</i></p>");
  editor.key(key("Left"));
  EXPECT_FALSE(editor.current_style().italic);
  editor.toggle_style(kBold);
  editor.key(key("Enter"));
  EXPECT_EQ(editor.current_style(), CharStyle{});
  editor.toggle_style(7);  // not a style
  EXPECT_EQ(editor.current_style(), CharStyle{});
}

// A kind is cleared back to paragraph only when every selected block already has it. A mixed
// heading-and-paragraph selection becomes all h1, while an all-bullet selection becomes
// paragraphs.
TEST(RichEditorBlockKind, TogglesBackToParagraphOnlyWhenAllMatch) {
  struct Case {
    const char* start;
    BlockKind kind;
    std::uint8_t level;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"[p]a|", BlockKind::Heading, 1, "[h1]a|"},
      {"[h1]a|", BlockKind::Heading, 1, "[p]a|"},
      {"[h1]a|", BlockKind::Heading, 2, "[h2]a|"},
      {"[ul]a|", BlockKind::Numbered, 0, "[ol]a|"},
      {"[q]a|", BlockKind::Quote, 0, "[p]a|"},
      {"[p]x[h1]^a[p]b|[p]y", BlockKind::Heading, 1, "[p]x[h1]^a[h1]b|[p]y"},
      {"[p]x[ul]^a[ul]b|[p]y", BlockKind::Bullet, 0, "[p]x[p]^a[p]b|[p]y"},
  };
  for (const Case& c : cases) {
    RichEditor editor = make(c.start);
    editor.set_block_kind(c.kind, c.level);
    EXPECT_EQ(render(editor), c.expected) << c.start;
    EXPECT_TRUE(editor.take_changed());
  }
  RichEditor editor = make("[h2]a|");
  // Reports the caret block's kind together with its heading level.
  EXPECT_EQ(editor.caret_block_kind(), std::pair(BlockKind::Heading, std::uint8_t{2}));
}

// With no selection, the trimmed address is inserted as the link text and left selected. It is
// underlined and also takes the pending bold. Plain text export keeps only the text.
TEST(RichEditorLink, WithoutSelectionInsertsTheTrimmedAddressAsLinkText) {
  RichEditor editor = make("[p]see |");
  editor.toggle_style(kBold);
  editor.insert_link("  https://a.example/  ");
  EXPECT_EQ(render(editor), "[p]see ^https://a.example/|");
  EXPECT_EQ(editor.to_html(),
            "<p>see <a href=\"https://a.example/\"><u><b>https://a.example/</b></u></a></p>");
  EXPECT_EQ(editor.to_plain_text(), "see https://a.example/");
  editor.key(key("End"));
  // End collapses the selection at the link's end, so the typed "!" is outside the anchor and not
  // bold.
  editor.text("!");  // after End, neither the link nor the pending bold goes on
  EXPECT_EQ(editor.to_html(),
            "<p>see <a href=\"https://a.example/\"><u><b>https://a.example/</b></u></a>!</p>");
}

// An address made only of the whitespace bytes shown counts as blank: nothing changes, not even
// the changed flag.
TEST(RichEditorLink, BlankAddressDoesNothing) {
  RichEditor editor = make("[p]a^b|");
  editor.insert_link(" \t\xC2\xA0");
  EXPECT_FALSE(editor.take_changed());
  EXPECT_EQ(editor.to_html(), "<p>ab</p>");
}

// Each block in the selection gets its own anchor with the same href. Splitting a linked word with
// Enter copies the link to both halves, and Backspace joining them yields one anchor again.
TEST(RichEditorLink, SelectionOverBlocksLinksEachAndSplitsAndJoinsKeepIt) {
  RichEditor editor = make("[p]a^b[ul]c|d");
  editor.insert_link("mailto:x@y");
  EXPECT_EQ(editor.to_html(),
            "<p>a<a href=\"mailto:x@y\"><u>b</u></a></p>"
            "<ul><li><a href=\"mailto:x@y\"><u>c</u></a>d</li></ul>");
  RichEditor word = make("[p]ab|");
  word.key(key("a", kCtrl));
  word.insert_link("L");
  word.press({0, 1}, false);
  word.key(key("Enter"));
  EXPECT_EQ(word.to_html(), "<p><a href=\"L\"><u>a</u></a></p><p><a href=\"L\"><u>b</u></a></p>");
  word.key(key("Backspace"));
  EXPECT_EQ(word.to_html(), "<p><a href=\"L\"><u>ab</u></a></p>");
}

// Nesting order from the outside in is anchor, underline, italic, bold, and plain text export
// drops all markup.
TEST(RichEditorHtml, BoldItalicLinkNestsAUIBFromOutside) {
  RichEditor editor = make("[p]^x|");
  editor.toggle_style(kBold);
  editor.toggle_style(kItalic);
  editor.insert_link("https://e.example");
  EXPECT_EQ(editor.to_html(), "<p><a href=\"https://e.example\"><u><i><b>x</b></i></u></a></p>");
  EXPECT_EQ(editor.to_plain_text(), "x");
}

// Text content escapes only "<", "&" and ">", leaving both quotes as they are. Attribute values
// also escape the double quote as &quot; and the apostrophe as &#39;.
TEST(RichEditorHtml, EscapesTextAndAttributeValues) {
  RichEditor editor = make("[p]a<b&c>'\"|");
  EXPECT_EQ(editor.to_html(), "<p>a&lt;b&amp;c&gt;'\"</p>");
  RichEditor link = make("[p]^x|");
  link.insert_link("http://h/\"><script>&'");
  EXPECT_EQ(link.to_html(),
            "<p><a href=\"http://h/&quot;&gt;&lt;script&gt;&amp;&#39;\"><u>x</u></a></p>");
}

// Consecutive blocks of one list kind share a list, and any other block, including the other list
// kind, closes it and restarts numbering. Each quote block is its own blockquote. Headings lose
// their level in plain text.
TEST(RichEditorRender, ListsQuotesAndHeadingsInHtmlAndPlain) {
  struct Case {
    const char* doc;
    const char* html;
    const char* plain;
  };
  const std::vector<Case> cases = {
      {"[ol]a[ol]b[ol]c[p]d[ol]e[ol]f|",
       "<ol><li>a</li><li>b</li><li>c</li></ol><p>d</p><ol><li>e</li><li>f</li></ol>",
       "1. a\n2. b\n3. c\nd\n1. e\n2. f"},
      {"[ul]a[ul]b[ol]c[q]d[q]e|",
       "<ul><li>a</li><li>b</li></ul><ol><li>c</li></ol><blockquote>d</blockquote>"
       "<blockquote>e</blockquote>",
       "\xE2\x80\xA2 a\n\xE2\x80\xA2 b\n1. c\n> d\n> e"},
      {"[h1]a[h2]b[h3]c[p]|", "<h1>a</h1><h2>b</h2><h3>c</h3><p></p>", "a\nb\nc\n"},
      {"[ol]a[ul]b[ol]c|", "<ol><li>a</li></ol><ul><li>b</li></ul><ol><li>c</li></ol>",
       "1. a\n\xE2\x80\xA2 b\n1. c"},
  };
  for (const Case& c : cases) {
    const RichEditor editor = make(c.doc);
    EXPECT_EQ(editor.to_html(), c.html) << c.doc;
    EXPECT_EQ(editor.to_plain_text(), c.plain) << c.doc;
  }
  const RichEditor numbered = make("[ol]a[ol]b[p]c[ol]d|");
  // list_number is the 1-based position in a run of numbered blocks and 0 otherwise. Index 4 lies
  // past the four blocks and also yields 0.
  const std::vector<std::size_t> numbers = {1, 2, 0, 1, 0};
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    EXPECT_EQ(list_number(numbered.blocks(), i), numbers[i]) << i;
  }
}

// Loading replaces the document and its selection: the caret goes to the end and the changed flag
// is set.
TEST(RichEditorPlain, LoadMakesQuotesAndParagraphs) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"> a\nb", "[q]a[p]b|"},
      {"", "[p]|"},
      {"a\n", "[p]a[p]|"},
      {">a\n> ", "[p]>a[q]|"},
      {"\xE2\x80\xA2 x\n1. y", "[p]\xE2\x80\xA2 x[p]1. y|"},
      {"a\r\nb\x01\tc", "[p]a[p]b\tc|"},
      {"\xFF", "[p]\xEF\xBF\xBD|"},
  };
  for (const Case& c : cases) {
    RichEditor editor = make("[h1]^old|");
    editor.load_plain_text(c.text);
    EXPECT_EQ(render(editor), c.expected) << c.text;
    EXPECT_FALSE(editor.anchor());
    EXPECT_TRUE(editor.take_changed());
  }
  // A quote survives a trip through plain text because to_plain_text writes the same "> " prefix
  // that loading reads.
  RichEditor quote = make("[q]a[p]b|");
  quote.load_plain_text(quote.to_plain_text());
  EXPECT_EQ(render(quote), "[q]a[p]b|");
}

// Each scalar is one entry: a combining accent and an emoji are single steps for the caret and
// for Backspace, and the byte mapping for the layout follows their encoded lengths.
TEST(RichEditorUnicode, CaretStepsOneScalarAtATime) {
  // The four scalars take 1, 2, 4 and 1 bytes. So byte_offset(2) = 3, byte_offset(3) = 3 + 4 = 7,
  // and any index past the end clamps to 8.
  RichEditor editor = make("[p]|");
  editor.text("e\xCC\x81\xF0\x9F\x91\x8D!");  // e, U+0301, U+1F44D, !
  ASSERT_EQ(editor.blocks()[0].chars.size(), 4u);
  EXPECT_EQ(editor.blocks()[0].chars[2].ch, U'\U0001F44D');
  editor.key(key("Left"));
  editor.key(key("Left"));
  EXPECT_EQ(editor.caret(), (EditorPosition{0, 2}));
  const Block& block = editor.blocks()[0];
  EXPECT_EQ(block.byte_offset(2), 3u);
  EXPECT_EQ(block.byte_offset(3), 7u);
  EXPECT_EQ(block.byte_offset(99), 8u);
  // Byte 5 lies inside the 4-byte scalar at bytes 3 to 6 and maps to its index, 2, while byte 8
  // maps to the end index, 4.
  EXPECT_EQ(block.index_at_byte(5), 2u);
  EXPECT_EQ(block.index_at_byte(8), 4u);
  // Delete removes the scalar after the caret (index 2), and Backspace the one before it (index
  // 1), leaving "e!".
  editor.key(key("Delete"));
  editor.key(key("Backspace"));
  EXPECT_EQ(render(editor), "[p]e|!");
  EXPECT_EQ(editor.to_html(), "<p>e!</p>");
}

// Invalid input from text, key and insert_link is stored as U+FFFD rather than dropped, so both
// exports stay valid UTF-8. An invalid link address is still inserted as text.
TEST(RichEditorUnicode, InvalidInputIsStoredAsReplacementCharacters) {
  RichEditor editor = make("[p]|");
  editor.text("a\xED\xA0\x80");                  // an encoded surrogate
  editor.key(key("x", {}, "\xF4\x90\x80\x80"));  // above U+10FFFF
  editor.insert_link("\xC0");
  for (const StyledChar& c : editor.blocks()[0].chars) {
    EXPECT_FALSE(c.ch >= 0xD800 && c.ch <= 0xDFFF);
    EXPECT_LE(c.ch, 0x10FFFFu);
  }
  EXPECT_TRUE(vexa::utf8::is_valid(editor.to_html()));
  EXPECT_TRUE(vexa::utf8::is_valid(editor.to_plain_text()));
  EXPECT_EQ(editor.blocks()[0].chars.front().ch, U'a');
  EXPECT_EQ(editor.blocks()[0].chars.back().ch, U'\uFFFD');
}

TEST(RichEditor, EmptinessCaretToEndAndChangedFlag) {
  // Empty blocks of any kind still count as empty.
  RichEditor editor = make("[p][ul]|[p]");
  EXPECT_TRUE(editor.is_empty());
  editor.text("a");
  EXPECT_FALSE(editor.is_empty());
  EXPECT_TRUE(editor.take_changed());
  // take_changed reports the flag and clears it, so a second call without edits returns false.
  EXPECT_FALSE(editor.take_changed());
  editor.press({0, 0}, false);
  editor.press({1, 1}, true);
  // Collapses the selection to the end of the last block, even though it is empty.
  editor.caret_to_end();
  EXPECT_EQ(render(editor), "[p][ul]a[p]|");
}

}  // namespace
}  // namespace mail::compose
