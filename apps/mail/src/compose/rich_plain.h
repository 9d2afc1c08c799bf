#pragma once
// The plain-text form of a rich-text document (sent beside the HTML, and kept when the composer
// switches to plain format), and the blocks made from plain text.
#include <string>
#include <string_view>
#include <vector>

#include "compose/rich_document.h"

namespace mail::compose {

// Lines joined with "\n"; bullets "• ", quotes "> ", numbered items "{n}. ". Styles and link
// addresses are dropped, the linked text stays.
std::string blocks_to_plain_text(const std::vector<Block>& blocks);

// A paragraph per line, or a quote for a line starting "> " (without it). Never empty. Invalid
// UTF-8 is repaired; a carriage return before a line break and other control characters except
// tab are dropped, as keys cannot type them either.
std::vector<Block> blocks_from_plain_text(std::string_view text);

}  // namespace mail::compose
