/*
 * Turns editor blocks into an HTML fragment. blocks_to_html walks the blocks and groups each run
 * of consecutive Bullet or Numbered blocks into one list with an item per block; other blocks get
 * the element chosen by block_tag. append_content cuts each block's characters into runs of equal
 * style and link, encodes and escapes them, and wraps them in formatting and link tags.
 * RichEditor::to_html only forwards to it.
 */
#include "compose/rich_html.h"

#include <fmt/format.h>

#include "vexa/utf8.h"
#include "vexa/xml_escape.h"

namespace mail::compose {
namespace {

// Level 1 gives h1 and level 2 gives h2; any other heading level, 0 included, gives h3. Paragraphs
// take the default, and list blocks never get here from blocks_to_html.
const char* block_tag(const Block& b) {
  switch (b.kind) {
    case BlockKind::Heading:
      return b.level == 1 ? "h1" : b.level == 2 ? "h2" : "h3";
    case BlockKind::Quote:
      return "blockquote";
    default:
      return "p";
  }
}

void append_content(std::string& out, const Block& b) {
  // A run ends at the first character whose style or link differs. Example: "ab" bold, then "c"
  // plain, gives "<b>ab</b>c". An empty block adds nothing, so its element stays empty, as in
  // "<p></p>".
  for (std::size_t begin = 0; begin < b.chars.size();) {
    const StyledChar& first = b.chars[begin];
    std::size_t end = begin + 1;
    while (end < b.chars.size() && b.chars[end].style == first.style &&
           b.chars[end].link == first.link) {
      ++end;
    }
    std::string run;
    for (std::size_t i = begin; i < end; ++i) vexa::utf8::append_code_point(run, b.chars[i].ch);
    // The text is escaped before the tags are added, so only the characters are escaped and the
    // tags stay markup.
    run = vexa::xml_escape::escape_text(run);
    // The order of wrapping nests bold innermost: bold, italic and underline together give
    // <u><i><b>x</b></i></u>.
    if (first.style.bold) run = fmt::format("<b>{}</b>", run);
    if (first.style.italic) run = fmt::format("<i>{}</i>", run);
    if (first.style.underline) run = fmt::format("<u>{}</u>", run);
    // A link index past the block's link table keeps the text but emits no anchor.
    if (first.link && *first.link < b.links.size()) {
      run = fmt::format("<a href=\"{}\">{}</a>",
                        vexa::xml_escape::escape_attr(b.links[*first.link]), run);
    }
    out += run;
    begin = end;
  }
}

}  // namespace

std::string blocks_to_html(const std::vector<Block>& blocks) {
  std::string out;
  // The list branch advances i itself and continues without the ++i below. Example: Bullet,
  // Bullet, Numbered gives one <ul> with two items, then a separate <ol>.
  for (std::size_t i = 0; i < blocks.size();) {
    const BlockKind kind = blocks[i].kind;
    if (kind == BlockKind::Bullet || kind == BlockKind::Numbered) {
      const char* list = kind == BlockKind::Bullet ? "ul" : "ol";
      out += fmt::format("<{}>", list);
      for (; i < blocks.size() && blocks[i].kind == kind; ++i) {
        out += "<li>";
        append_content(out, blocks[i]);
        out += "</li>";
      }
      out += fmt::format("</{}>", list);
      continue;
    }
    const char* tag = block_tag(blocks[i]);
    out += fmt::format("<{}>", tag);
    append_content(out, blocks[i]);
    out += fmt::format("</{}>", tag);
    ++i;
  }
  return out;
}

std::string RichEditor::to_html() const { return blocks_to_html(blocks_); }

}  // namespace mail::compose
