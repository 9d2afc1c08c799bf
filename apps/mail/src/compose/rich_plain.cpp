/*
 * Converts between blocks and plain text. Output lines carry list and quote markers. Input is
 * split on line feeds into paragraphs or quotes, and only tab survives among the control
 * characters. load_plain_text swaps in the new blocks, clears the selection and marks the editor
 * changed.
 */
#include "compose/rich_plain.h"

#include <fmt/format.h>

#include "compose/utf8_text.h"
#include "vexa/utf8.h"

namespace mail::compose {

std::string blocks_to_plain_text(const std::vector<Block>& blocks) {
  std::string out;
  std::size_t number = 0;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const Block& b = blocks[i];
    if (i > 0) out += '\n';
    // Any block that is not numbered resets the counter, so Numbered, Numbered, Paragraph,
    // Numbered gives "1. ", "2. ", nothing, "1. ".
    number = b.kind == BlockKind::Numbered ? number + 1 : 0;
    if (b.kind == BlockKind::Bullet) out += "• ";
    if (b.kind == BlockKind::Quote) out += "> ";
    if (b.kind == BlockKind::Numbered) out += fmt::format("{}. ", number);
    out += b.text_utf8();
  }
  return out;
}

std::vector<Block> blocks_from_plain_text(std::string_view text) {
  const std::u32string chars = scalars_of(text);
  const std::u32string_view all(chars);
  std::vector<Block> blocks;
  for (std::size_t start = 0;;) {
    // With no break left, find returns npos and min clamps it to the end, which ends the loop
    // after this line. So "a\n" gives two blocks, the second empty, and empty text gives one empty
    // paragraph.
    const std::size_t stop = std::min(all.find(U'\n', start), all.size());
    std::u32string_view line = all.substr(start, stop - start);
    Block& b = blocks.emplace_back();
    if (line.starts_with(U"> ")) {
      b.kind = BlockKind::Quote;
      line.remove_prefix(2);
    }
    for (char32_t c : line) {
      if (c == U'\t' || !is_control(c)) b.chars.push_back({c, {}, std::nullopt});
    }
    if (stop == all.size()) break;
    start = stop + 1;
  }
  return blocks;
}

std::string RichEditor::to_plain_text() const { return blocks_to_plain_text(blocks_); }

void RichEditor::load_plain_text(std::string_view text) {
  blocks_ = blocks_from_plain_text(text);
  caret_ = end_position();
  anchor_.reset();
  changed_ = true;
}

}  // namespace mail::compose
