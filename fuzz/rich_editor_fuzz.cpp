// Bytes as a script of editing operations on the composer's rich-text document: keys, text and
// link addresses with arbitrary bytes, presses anywhere (inside the document or far outside),
// formatting commands and loading plain text. After every step the document must still be one
// the drawing layer and the sender can use as it stands.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "compose/rich_document.h"
#include "vexa/ui/event.h"
#include "vexa/utf8.h"

namespace {

using mail::compose::BlockKind;
using mail::compose::RichEditor;

// Aborts rather than returning, so the fuzzing engine records the input as a crash, and the
// message on stderr names the broken rule.
void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "rich_editor_fuzz: %s\n", what);
  std::abort();
}

class Script {
 public:
  Script(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool done() const { return at_ >= size_; }
  // Past the end this yields 0 instead of failing, so a step whose operands run off the end of the
  // input still runs, with zeros.
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::string bytes() {
    // The length is one script byte modulo 24, so at most 23 bytes, taken verbatim with no UTF-8
    // or control-character filtering.
    const std::size_t n = std::min<std::size_t>(byte() % 24, size_ - at_);
    std::string out(reinterpret_cast<const char*>(data_ + at_), n);
    at_ += n;
    return out;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// Entries of at most two bytes (the single letters and the final two-byte entry) also get typed
// text in `step`; the named keys carry none.
constexpr std::array<const char*, 18> kKeys = {
    "Enter", "Space",  "Left", "Right", "Home", "End", "Backspace", "Delete", "Up",
    "Tab",   "Escape", "b",    "i",     "u",    "a",   "x",         "B",      "\xC3\xA9"};

// Runs after every step and on the fresh editor: positions in bounds, stored characters limited to
// scalar values with no controls but tab, link indices inside their block's table, and UTF-8
// output.
void check_state(const RichEditor& editor) {
  const auto& blocks = editor.blocks();
  check(!blocks.empty(), "no blocks");
  const auto in_bounds = [&](mail::compose::EditorPosition p) {
    return p.block < blocks.size() && p.index <= blocks[p.block].chars.size();
  };
  check(in_bounds(editor.caret()), "caret outside the document");
  if (editor.anchor()) check(in_bounds(*editor.anchor()), "anchor outside the document");
  if (const auto sel = editor.selection()) check(sel->first < sel->second, "selection unordered");
  for (const auto& block : blocks) {
    // Five kinds are accepted (0 to 4), matching the `kind % 5` that `set_block_kind` is fed in
    // `step`.
    check(static_cast<unsigned>(block.kind) <= 4, "unknown block kind");
    for (const auto& c : block.chars) {
      check(c.ch <= 0x10FFFF && (c.ch < 0xD800 || c.ch > 0xDFFF), "not a scalar value");
      check(c.ch == U'\t' || c.ch >= 32, "control character stored");
      if (c.link) check(*c.link < block.links.size(), "link reference outside the table");
    }
    for (const auto& link : block.links) check(vexa::utf8::is_valid(link), "link not UTF-8");
  }
  check(vexa::utf8::is_valid(editor.to_html()), "HTML is not UTF-8");
  const std::string plain = editor.to_plain_text();
  check(vexa::utf8::is_valid(plain), "plain text is not UTF-8");
  // Reloading the exported plain text must reproduce the same number of blocks and byte-identical
  // text.
  RichEditor reloaded;
  reloaded.load_plain_text(plain);
  check(reloaded.blocks().size() == blocks.size(), "reloading changed the number of lines");
  check(reloaded.to_plain_text() == plain, "plain text does not survive reloading");
}

void step(RichEditor& editor, Script& script) {
  // Ten cases, with 0 and 1 both sending a table key, so keys come about twice as often as any
  // other operation.
  switch (script.byte() % 10) {
    case 0:
    case 1: {
      const std::uint8_t which = script.byte();
      const std::uint8_t mods = script.byte();
      vexa::ui::KeyEvent event;
      event.key = kKeys[which % kKeys.size()];
      // Bits of `mods`: 1 shift, 2 ctrl, 4 cmd, 8 marks a release, 16 swaps the text for script
      // bytes; e.g. 0x13 is a shift+ctrl press carrying arbitrary text.
      event.modifiers = {.shift = (mods & 1) != 0, .ctrl = (mods & 2) != 0, .cmd = (mods & 4) != 0};
      event.pressed = (mods & 8) == 0;
      if (event.key.size() <= 2) event.text = (mods & 16) ? script.bytes() : event.key;
      editor.key(event);
      break;
    }
    case 2: {
      vexa::ui::KeyEvent event;
      event.key = script.bytes();
      event.text = script.bytes();
      editor.key(event);
      break;
    }
    case 3:
      editor.text(script.bytes());
      break;
    case 4: {
      // Inside the document, at small raw positions, or as far out as a position goes.
      const std::uint8_t mode = script.byte();
      std::size_t b = script.byte();
      std::size_t i = script.byte();
      const auto& blocks = editor.blocks();
      // Mode 0 clamps into the document, mode 1 keeps the raw bytes (0 to 255), mode 2 uses
      // SIZE_MAX; e.g. mode 5 gives SIZE_MAX with bit 4 set.
      if (mode % 3 == 0) {
        // Cannot divide by zero: `check_state` has already required at least one block.
        b %= blocks.size();
        // The +1 lets the position after a block's last character be chosen.
        i %= blocks[b].chars.size() + 1;
      } else if (mode % 3 == 2) {
        b = SIZE_MAX;
        i = SIZE_MAX;
      }
      editor.press({b, i}, (mode & 4) != 0);
      break;
    }
    case 5:
      editor.toggle_style(script.byte() % 4);
      break;
    case 6: {
      const std::uint8_t kind = script.byte();
      // The byte gives both the kind and the second argument; e.g. 17 gives kind 2 and 3.
      editor.set_block_kind(static_cast<BlockKind>(kind % 5), static_cast<std::uint8_t>(kind / 5));
      break;
    }
    case 7:
      editor.insert_link(script.bytes());
      break;
    case 8:
      editor.load_plain_text(script.bytes());
      break;
    default: {
      const std::uint8_t which = script.byte() % 4;
      if (which == 0) editor.select_all();
      if (which == 1) editor.caret_to_end();
      if (which == 2) editor.set_focused(!editor.focused());
      if (which == 3) editor.take_changed();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Script script(data, size);
  RichEditor editor;
  editor.set_focused(true);
  check_state(editor);
  // Each step consumes at least its selector byte, so the loop ends once the input is used up.
  while (!script.done()) {
    step(editor, script);
    check_state(editor);
  }
  return 0;
}

#include "fuzz_replay.h"
