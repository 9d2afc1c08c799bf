#pragma once
// The HTML body sent for a rich-text document: one element per block (list items grouped into
// <ul>/<ol>), runs of equally styled characters in <b>, <i>, <u> and an outermost <a href>.
// Fragment only: no document wrapper.
#include <string>
#include <vector>

#include "compose/rich_document.h"

namespace mail::compose {

std::string blocks_to_html(const std::vector<Block>& blocks);

}  // namespace mail::compose
