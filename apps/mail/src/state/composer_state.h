#pragma once
// What the root knows of the composer: whether it is open, its format, the draft last captured
// from it (what a send hands over) and the stored draft it edits, if any.
#include <optional>

#include "compose/draft.h"
#include "mailbox/types.h"

namespace mail::core {

struct ComposerState {
  bool open = false;
  bool plain_text = false;
  DraftData draft;
  std::optional<MessageId> editing_draft;  // the stored draft being edited
  // Counts resets, so the composer surface notices one made elsewhere (after a delivery).
  unsigned resets = 0;
  void reset() {
    open = false;
    draft = DraftData{};
    editing_draft.reset();
    ++resets;
  }
};

}  // namespace mail::core
