/*
 * Each request type holds only the data the dispatcher needs to act on it, and ViewIntent holds
 * any one of them; kind gives the position of the held type in that list.
 */
#pragma once
// Requests that panes, scenes and handlers queue for the root's dispatcher.
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "compose/reply_fields.h"
#include "engine/worker_protocol.h"
#include "mailbox/types.h"

namespace mail::core {

namespace intent {
struct ShowReader {};
struct ShowList {};
struct CloseDrawer {};
// A new message, empty or filled from a mailto: link.
struct ComposeNew {
  compose::ComposeFields fields;
};
struct Reply {
  MessageId id;
};
struct ReplyAll {
  MessageId id;
};
struct Forward {
  MessageId id;
};
struct EditDraft {
  MessageId id;
};
struct OpenContextMenu {
  MessageId id;
  double x;
  double y;
};
struct OpenAccountSetup {
  bool edit;
  std::size_t account_index;
};
struct SaveAttachment {
  MessageId id;
  std::size_t index;
};
struct Command {
  engine::WorkerCommand command;
};
struct SetStatus {
  std::string text;
};
struct ConfirmBulkPurge {};
}  // namespace intent

using ViewIntent =
    std::variant<intent::ShowReader, intent::ShowList, intent::CloseDrawer, intent::ComposeNew,
                 intent::Reply, intent::ReplyAll, intent::Forward, intent::EditDraft,
                 intent::OpenContextMenu, intent::OpenAccountSetup, intent::SaveAttachment,
                 intent::Command, intent::SetStatus, intent::ConfirmBulkPurge>;

// The value is the position in the variant's list, from 0 to 13, so reordering the alternatives
// changes what each kind number means.
inline std::uint8_t kind(const ViewIntent& i) { return static_cast<std::uint8_t>(i.index()); }

}  // namespace mail::core
