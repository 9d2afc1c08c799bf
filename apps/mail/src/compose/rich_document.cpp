/*
 * Implements a rich-text editor over a list of blocks, each holding styled code points and its own
 * table of link addresses. RichEditor keeps a caret, an optional selection anchor and a pending
 * style for newly typed characters. Editing calls first remove any selection through
 * delete_selection, then change blocks_ and set changed_, which take_changed reports once. Byte
 * offsets are mapped to character indices by each code point's UTF-8 length.
 */
#include "compose/rich_document.h"

#include <algorithm>

#include "compose/utf8_text.h"
#include "vexa/utf8.h"

namespace mail::compose {
namespace {

// Gives the UTF-8 length of a code point, e.g. 2 bytes for U+00E9 and 4 for U+1F600.
std::size_t encoded_length(char32_t ch) {
  if (ch < 0x80) return 1;
  if (ch < 0x800) return 2;
  if (ch < 0x10000 || ch > 0x10FFFF) return 3;  // U+FFFD stands in above the range
  return 4;
}

// Appends from.chars[begin, end) to `to`. Link tables belong to their block, so the addresses
// the moved characters refer to are carried into `to`'s table (reusing an equal address).
void append_chars(Block& to, const Block& from, std::size_t begin, std::size_t end) {
  // remap caches each old link index's new one, so characters that share a link resolve it once. A
  // link index outside the source table becomes no link.
  std::vector<std::optional<std::size_t>> remap(from.links.size());
  const auto target = [&](std::size_t old) -> std::optional<std::size_t> {
    if (old >= from.links.size()) return std::nullopt;
    if (!remap[old]) {
      const auto found = std::find(to.links.begin(), to.links.end(), from.links[old]);
      remap[old] = static_cast<std::size_t>(found - to.links.begin());
      if (found == to.links.end()) to.links.push_back(from.links[old]);
    }
    return remap[old];
  };
  for (std::size_t i = begin; i < end; ++i) {
    StyledChar c = from.chars[i];
    if (c.link) c.link = target(*c.link);
    to.chars.push_back(c);
  }
}

bool& flag(CharStyle& style, int which) {
  if (which == kBold) return style.bold;
  if (which == kItalic) return style.italic;
  return style.underline;
}

bool is_list(BlockKind kind) { return kind == BlockKind::Bullet || kind == BlockKind::Numbered; }

}  // namespace

std::string Block::text_utf8() const {
  std::string out;
  out.reserve(chars.size());
  for (const StyledChar& c : chars) vexa::utf8::append_code_point(out, c.ch);
  return out;
}

std::size_t Block::byte_offset(std::size_t index) const {
  std::size_t offset = 0;
  // Indices past the end count only the existing characters, so byte_offset(chars.size()) is the
  // block's full encoded length.
  for (std::size_t i = 0; i < index && i < chars.size(); ++i) offset += encoded_length(chars[i].ch);
  return offset;
}

std::size_t Block::index_at_byte(std::size_t offset) const {
  std::size_t start = 0;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    start += encoded_length(chars[i].ch);
    // Returns the character whose bytes contain the offset. With "aé" (1 + 2 bytes), offset 0
    // gives 0, offsets 1 and 2 give 1, and 3 or more give 2, the end.
    if (offset < start) return i;
  }
  return chars.size();
}

// Counts Numbered blocks from index back to the nearest block of another kind, index included. The
// third item of a run therefore gets 3, and an out-of-range or non-Numbered index gives 0.
std::size_t list_number(const std::vector<Block>& blocks, std::size_t index) {
  std::size_t n = 0;
  while (index < blocks.size() && blocks[index].kind == BlockKind::Numbered) {
    ++n;
    if (index == 0) break;
    --index;
  }
  return n;
}

std::u32string scalars_of(std::string_view utf8) {
  // Invalid UTF-8 is repaired first so decode_at walks only valid sequences; the byte count is an
  // upper bound on the number of code points, so it serves for reserve.
  const std::string repaired = vexa::utf8::repair(utf8);
  std::u32string out;
  out.reserve(repaired.size());
  for (std::size_t i = 0; i < repaired.size();) {
    const CodePoint cp = decode_at(repaired, i);
    out.push_back(cp.value);
    i += cp.length;
  }
  return out;
}

// The editor starts with one empty block. No edit removes the last remaining block, which
// end_position and clamp rely on when they use blocks_.size() - 1.
RichEditor::RichEditor() : blocks_(1) {}

std::optional<std::pair<EditorPosition, EditorPosition>> RichEditor::selection() const {
  // An anchor equal to the caret counts as no selection, and minmax returns the two positions with
  // the start first.
  if (!anchor_ || *anchor_ == caret_) return std::nullopt;
  return std::minmax(*anchor_, caret_);
}

std::vector<RichEditor::Range> RichEditor::selected_ranges() const {
  std::vector<Range> ranges;
  const auto sel = selection();
  if (!sel) return ranges;
  const auto [start, end] = *sel;
  for (std::size_t b = start.block; b <= end.block; ++b) {
    const std::size_t begin = b == start.block ? start.index : 0;
    // Ranges cover every block the selection touches, including whole middle blocks. A range can
    // be empty, e.g. when the selection starts at a block's end.
    const std::size_t stop = b == end.block ? end.index : blocks_[b].chars.size();
    ranges.push_back({b, begin, stop});
  }
  return ranges;
}

// A selection that holds no characters (from a block's end to the next one's start) has no
// style of its own; it behaves like the caret.
CharStyle RichEditor::current_style() const {
  CharStyle all{true, true, true};
  bool any = false;
  for (const Range& r : selected_ranges()) {
    for (std::size_t i = r.begin; i < r.end; ++i) {
      const CharStyle& s = blocks_[r.block].chars[i].style;
      any = true;
      all.bold = all.bold && s.bold;
      all.italic = all.italic && s.italic;
      all.underline = all.underline && s.underline;
    }
  }
  // all starts true and is ANDed per character, so selecting bold "ab" and plain "c" reports bold
  // as false.
  return any ? all : pending_;
}

std::pair<BlockKind, std::uint8_t> RichEditor::caret_block_kind() const {
  const Block& b = blocks_[caret_.block];
  return {b.kind, b.level};
}

void RichEditor::toggle_style(int style) {
  if (style < kBold || style > kUnderline) return;
  const std::vector<Range> ranges = selected_ranges();
  bool any = false;
  bool every = true;
  for (const Range& r : ranges) {
    for (std::size_t i = r.begin; i < r.end; ++i) {
      any = true;
      every = every && flag(blocks_[r.block].chars[i].style, style);
    }
  }
  // If every selected character already has the flag, it is cleared everywhere; otherwise it is
  // set everywhere. With no selected characters, the pending style for the next typed character is
  // flipped instead.
  if (!any) {
    flag(pending_, style) = !flag(pending_, style);
  } else {
    for (const Range& r : ranges) {
      for (std::size_t i = r.begin; i < r.end; ++i) {
        flag(blocks_[r.block].chars[i].style, style) = !every;
      }
    }
  }
  changed_ = true;
}

void RichEditor::set_block_kind(BlockKind kind, std::uint8_t level) {
  // Only headings keep a level. Applying the kind and level that every covered block already has
  // turns those blocks back into paragraphs, so the call acts as a toggle.
  if (kind != BlockKind::Heading) level = 0;
  const auto sel = selection();
  const std::size_t first = sel ? sel->first.block : caret_.block;
  const std::size_t last = sel ? sel->second.block : caret_.block;
  bool all_same = true;
  for (std::size_t b = first; b <= last; ++b) {
    all_same = all_same && blocks_[b].kind == kind && blocks_[b].level == level;
  }
  for (std::size_t b = first; b <= last; ++b) {
    blocks_[b].kind = all_same ? BlockKind::Paragraph : kind;
    blocks_[b].level = level;
  }
  changed_ = true;
}

EditorPosition RichEditor::end_position() const {
  return {blocks_.size() - 1, blocks_.back().chars.size()};
}

EditorPosition RichEditor::clamp(EditorPosition at) const {
  at.block = std::min(at.block, blocks_.size() - 1);
  at.index = std::min(at.index, blocks_[at.block].chars.size());
  return at;
}

EditorPosition RichEditor::step(EditorPosition at, bool forward) const {
  if (forward) {
    if (at.index < blocks_[at.block].chars.size()) return {at.block, at.index + 1};
    if (at.block + 1 < blocks_.size()) return {at.block + 1, 0};
  } else {
    if (at.index > 0) return {at.block, at.index - 1};
    if (at.block > 0) return {at.block - 1, blocks_[at.block - 1].chars.size()};
  }
  return at;
}

// The anchor goes with the selection even when it equals the caret, so that typing after a
// press never leaves a stale anchor that the next character would turn into a selection.
bool RichEditor::delete_selection() {
  const auto sel = selection();
  anchor_.reset();
  if (!sel) return false;
  const auto [start, end] = *sel;
  Block& first = blocks_[start.block];
  if (start.block == end.block) {
    // Across blocks, the first block keeps its head and takes the last block's tail, with links
    // remapped. The blocks after the first, up to and including the last, are then erased, and the
    // caret lands at the selection's start.
    first.chars.erase(first.chars.begin() + static_cast<std::ptrdiff_t>(start.index),
                      first.chars.begin() + static_cast<std::ptrdiff_t>(end.index));
  } else {
    const Block& last = blocks_[end.block];
    first.chars.resize(start.index);
    append_chars(first, last, end.index, last.chars.size());
    blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(start.block + 1),
                  blocks_.begin() + static_cast<std::ptrdiff_t>(end.block + 1));
  }
  caret_ = start;
  changed_ = true;
  return true;
}

void RichEditor::insert_char(char32_t ch) {
  delete_selection();
  Block& b = caret_block();
  b.chars.insert(b.chars.begin() + static_cast<std::ptrdiff_t>(caret_.index),
                 StyledChar{ch, pending_, std::nullopt});
  ++caret_.index;
  changed_ = true;
}

void RichEditor::insert_text(std::u32string_view text) {
  for (char32_t ch : text) insert_char(ch);
}

void RichEditor::enter() {
  delete_selection();
  Block& b = caret_block();
  changed_ = true;
  // Enter in an empty list item turns it into a paragraph to leave the list, instead of adding
  // another item.
  if (is_list(b.kind) && b.chars.empty()) {
    b.kind = BlockKind::Paragraph;
    return;
  }
  Block next;
  // Lists continue into the new block, while every other kind becomes a paragraph; the level is
  // copied either way.
  next.kind = is_list(b.kind) ? b.kind : BlockKind::Paragraph;
  next.level = b.level;
  append_chars(next, b, caret_.index, b.chars.size());
  b.chars.resize(caret_.index);
  blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(caret_.block + 1), std::move(next));
  caret_ = {caret_.block + 1, 0};
  pending_ = {};
}

void RichEditor::move(bool forward, bool extend) {
  if (!extend) anchor_.reset();
  if (extend && !anchor_) anchor_ = caret_;
  caret_ = step(caret_, forward);
  pending_ = {};
  changed_ = true;
}

void RichEditor::move_to_edge(bool to_end, bool extend) {
  if (!extend) anchor_.reset();
  if (extend && !anchor_) anchor_ = caret_;
  caret_.index = to_end ? caret_block().chars.size() : 0;
  pending_ = {};
  changed_ = true;
}

void RichEditor::backspace() {
  if (delete_selection()) return;
  Block& b = caret_block();
  if (caret_.index > 0) {
    b.chars.erase(b.chars.begin() + static_cast<std::ptrdiff_t>(caret_.index - 1));
    --caret_.index;
    changed_ = true;
  } else if (caret_.block > 0) {
    Block& previous = blocks_[caret_.block - 1];
    const std::size_t join = previous.chars.size();
    // At a block's start, the block is merged into the previous one and the caret is placed at the
    // join. At the very first position nothing happens and changed_ stays unset.
    append_chars(previous, b, 0, b.chars.size());
    blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(caret_.block));
    caret_ = {caret_.block - 1, join};
    changed_ = true;
  }
}

void RichEditor::delete_forward() {
  if (delete_selection()) return;
  // Deletes by selecting one step ahead and reusing delete_selection. At the document's end, step
  // returns the caret itself, so the selection is empty and nothing is deleted.
  anchor_ = caret_;
  caret_ = step(caret_, true);
  delete_selection();
}

void RichEditor::press(EditorPosition at, bool extend) {
  at = clamp(at);
  focused_ = true;
  if (!extend) {
    // A plain press puts both the anchor and the caret at the point, so a later extending press
    // selects from there.
    anchor_ = at;
  } else if (!anchor_) {
    anchor_ = caret_;
  }
  caret_ = at;
  changed_ = true;
}

void RichEditor::insert_link(std::string_view address) {
  const std::string clean = remove_controls(vexa::utf8::repair(address), false);
  const std::string_view trimmed = vexa::utf8::trim_space(clean);
  if (trimmed.empty()) return;
  // With no selection, the address itself is inserted as the link text and then selected, so the
  // loop below links it.
  if (!selection()) {
    const EditorPosition start = caret_;
    insert_text(scalars_of(trimmed));
    anchor_ = start;
  }
  for (const Range& r : selected_ranges()) {
    Block& b = blocks_[r.block];
    // Each block gets its own table entry, appended even when an equal address is already present.
    b.links.emplace_back(trimmed);
    for (std::size_t i = r.begin; i < r.end; ++i) {
      b.chars[i].link = b.links.size() - 1;
      b.chars[i].style.underline = true;
    }
  }
  changed_ = true;
}

bool RichEditor::is_empty() const {
  return std::all_of(blocks_.begin(), blocks_.end(),
                     [](const Block& b) { return b.chars.empty(); });
}

void RichEditor::caret_to_end() {
  caret_ = end_position();
  anchor_.reset();
  changed_ = true;
}

void RichEditor::select_all() {
  anchor_ = EditorPosition{};
  caret_ = end_position();
  changed_ = true;
}

void RichEditor::set_focused(bool focused) {
  if (focused_ == focused) return;
  focused_ = focused;
  changed_ = true;
}

// Reports whether anything changed since the last call, and clears the flag.
bool RichEditor::take_changed() { return std::exchange(changed_, false); }

}  // namespace mail::compose
