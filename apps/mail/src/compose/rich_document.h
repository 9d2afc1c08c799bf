#pragma once
// The document model of the composer's rich-text body: blocks of styled characters, a caret and
// an optional anchor, and the editing operations behind the keys and the formatting toolbar.
// Pure logic: the drawing layer shapes each block, hit-tests presses into EditorPositions and
// maps character indices to byte offsets of Block::text_utf8() with Block::byte_offset.
//
// Every character entry is one Unicode scalar value, so the caret moves by scalar; text from
// outside (keys, text input, links, loaded plain text) is repaired UTF-8 before it is stored.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vexa::ui {
struct KeyEvent;
}

namespace mail::compose {

enum class BlockKind : std::uint8_t {
  Paragraph = 0,
  Heading = 1,
  Bullet = 2,
  Numbered = 3,
  Quote = 4
};

// Style indices for RichEditor::toggle_style.
inline constexpr int kBold = 0;
inline constexpr int kItalic = 1;
inline constexpr int kUnderline = 2;

struct CharStyle {
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool operator==(const CharStyle&) const = default;
};

struct StyledChar {
  char32_t ch = 0;
  CharStyle style;
  std::optional<std::size_t> link;  // index into the block's link table
  bool operator==(const StyledChar&) const = default;
};

struct Block {
  std::vector<StyledChar> chars;
  std::vector<std::string> links;  // link addresses added to this block
  BlockKind kind = BlockKind::Paragraph;
  std::uint8_t level = 0;  // heading level (1 or 2 from the toolbar)

  std::string text_utf8() const;
  // The byte offset in text_utf8() of character `index` (clamped to the end).
  std::size_t byte_offset(std::size_t index) const;
  // The character index whose bytes hold `offset` (chars.size() at or past the end).
  std::size_t index_at_byte(std::size_t offset) const;
};

// The 1-based number of a numbered item among the numbered items directly before it; 0 for a
// block of another kind or outside `blocks`.
std::size_t list_number(const std::vector<Block>& blocks, std::size_t index);

// The Unicode scalar values of `utf8`, invalid sequences repaired to U+FFFD.
std::u32string scalars_of(std::string_view utf8);

struct EditorPosition {
  std::size_t block = 0;
  std::size_t index = 0;  // 0 .. chars.size() of that block
  auto operator<=>(const EditorPosition&) const = default;
};

class RichEditor {
 public:
  RichEditor();  // one empty paragraph, caret at its start

  const std::vector<Block>& blocks() const { return blocks_; }
  EditorPosition caret() const { return caret_; }
  std::optional<EditorPosition> anchor() const { return anchor_; }
  // Start and end of the selection in document order, only when anchor and caret differ.
  std::optional<std::pair<EditorPosition, EditorPosition>> selection() const;

  // The toolbar's active states. With selected characters a flag is on when all of them have
  // it; otherwise the style that typing will use.
  CharStyle current_style() const;
  std::pair<BlockKind, std::uint8_t> caret_block_kind() const;

  // kBold, kItalic or kUnderline, over the selection or for what is typed next.
  void toggle_style(int style);
  // For the selected blocks (or the caret's): back to paragraphs when all of them already have
  // this kind and level, this kind otherwise. Lists and quotes take level 0.
  void set_block_kind(BlockKind kind, std::uint8_t level);

  // Editing keys, arrows, Home/End and Ctrl/Cmd+B/I/U/A; true when handled. Ignored while
  // unfocused.
  bool key(const vexa::ui::KeyEvent& key);
  // Committed text (typing, input methods, paste): line breaks split blocks as Enter does,
  // other control characters are dropped. Ignored while unfocused.
  void text(std::string_view utf8);
  // A press or drag at a position from the layout's hit test (clamped to the document);
  // `extend` keeps the anchor so the selection runs from it to `at`. Focuses the editor.
  void press(EditorPosition at, bool extend);

  // Links the selection to `address`; with nothing selected the address is typed first and
  // becomes the linked text. An address of only white space does nothing.
  void insert_link(std::string_view address);

  std::string to_html() const;
  std::string to_plain_text() const;
  // Replaces the document; a line starting "> " becomes a quote. The caret goes to the end.
  void load_plain_text(std::string_view text);

  bool is_empty() const;  // no characters in any block
  void caret_to_end();
  void select_all();

  bool focused() const { return focused_; }
  void set_focused(bool focused);
  // Whether anything the drawing depends on changed since the last call; clears the flag.
  bool take_changed();

 private:
  Block& caret_block() { return blocks_[caret_.block]; }
  EditorPosition end_position() const;
  EditorPosition clamp(EditorPosition at) const;
  // One character on, or across a block edge; `at` itself at either end of the document.
  EditorPosition step(EditorPosition at, bool forward) const;
  struct Range {
    std::size_t block, begin, end;
  };
  // The selected characters of every block the selection touches; empty without a selection.
  std::vector<Range> selected_ranges() const;

  bool delete_selection();
  void insert_char(char32_t ch);
  void insert_text(std::u32string_view text);
  void enter();
  void move(bool forward, bool extend);
  void move_to_edge(bool to_end, bool extend);
  void backspace();
  void delete_forward();

  std::vector<Block> blocks_;
  EditorPosition caret_;
  std::optional<EditorPosition> anchor_;
  CharStyle pending_;
  bool focused_ = false;
  bool changed_ = false;
};

}  // namespace mail::compose
