#pragma once
// The shaping context that every text shaper of this thread shares with the text renderer, so
// rich text and plain text use the same fonts, options and metrics.
#include <pango/pango.h>

namespace vexa::ui::detail {

inline constexpr const char* kTextFamily = "Inter, sans-serif";
// Paragraphs read better with more air than a single line's box gives.
inline constexpr float kParagraphLineSpacing = 1.3f;

// Owned by the thread; callers that keep it take their own reference.
PangoContext* text_context();

}  // namespace vexa::ui::detail
