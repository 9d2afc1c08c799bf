// Keyboard and text input into the rich-text document.
#include <algorithm>

#include "compose/rich_document.h"
#include "compose/utf8_text.h"
#include "vexa/ui/event.h"

namespace mail::compose {

bool RichEditor::key(const vexa::ui::KeyEvent& event) {
  // Key releases and any key while unfocused are returned unhandled, so the event goes on
  // elsewhere.
  if (!focused_ || !event.pressed) return false;
  const vexa::ui::Modifiers& mods = event.modifiers;
  const std::string& name = event.key;

  // Only a key name of exactly one scalar is matched as a shortcut, in either case. A named key
  // with Ctrl or Cmd, such as "Left", falls through to the checks below.
  if (mods.ctrl || mods.cmd) {
    const std::u32string key_chars = scalars_of(name);
    if (key_chars.size() == 1) {
      char32_t c = key_chars[0];
      if (c >= U'A' && c <= U'Z') c += U'a' - U'A';
      switch (c) {
        case U'b':
          toggle_style(kBold);
          return true;
        case U'i':
          toggle_style(kItalic);
          return true;
        case U'u':
          toggle_style(kUnderline);
          return true;
        case U'a':
          select_all();
          return true;
        default:
          // Shortcuts belong to the window; the character must not be typed either.
          return false;
      }
    }
  }

  if (name == "Enter") {
    enter();
  } else if (name == "Space") {
    insert_char(U' ');
  } else if (name == "Left" || name == "Right") {
    move(name == "Right", mods.shift);
  } else if (name == "Home" || name == "End") {
    move_to_edge(name == "End", mods.shift);
  } else if (name == "Backspace") {
    backspace();
  } else if (name == "Delete") {
    delete_forward();
  } else {
    // A key without a name here is typed from its committed text. Empty text, or text holding any
    // control character, leaves the key unhandled.
    if (event.text.empty()) return false;
    const std::u32string chars = scalars_of(event.text);
    if (std::any_of(chars.begin(), chars.end(), is_control)) return false;
    insert_text(chars);
  }
  return true;
}

void RichEditor::text(std::string_view utf8) {
  if (!focused_) return;
  const std::u32string chars = scalars_of(utf8);
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const char32_t c = chars[i];
    // "\r\n" counts as one break: the \r is skipped and the \n calls enter(). A lone \r also
    // splits the block. For example, "a\r\nb" gives a, a split, then b.
    if (c == U'\r' && i + 1 < chars.size() && chars[i + 1] == U'\n') continue;
    if (c == U'\n' || c == U'\r') {
      enter();
    } else if (!is_control(c)) {
      insert_char(c);
    }
  }
}

}  // namespace mail::compose
