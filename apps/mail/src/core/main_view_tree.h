#pragma once
// The main view as assistive technology reads it: the status, the folders, the message list and
// the reader, each while it is visible, with the identifiers that drive them.
#include <string_view>
#include <vector>

#include "mailbox/conversations.h"
#include "state/mail_state.h"
#include "vexa/ui/widget.h"

namespace mail::core {

vexa::ui::AccessNode main_view_tree(const MailState& state,
                                    const std::vector<VisibleEntry>& visible, bool busy,
                                    std::string_view current_view);

}  // namespace mail::core
