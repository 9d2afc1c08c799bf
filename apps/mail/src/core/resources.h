#pragma once
// The mailbox as automation sees it: a tree of resources (accounts, folders, the current
// folder's conversations and messages, attachments, the draft) with the actions each offers,
// rebuilt from the state on every request.
#include <optional>
#include <string>
#include <string_view>

#include "state/mail_state.h"
#include "vexa/actions/resource.h"
#include "vexa/ui/persist.h"

namespace mail::core {

// Conversations are published for at most this many of the current folder's newest messages.
inline constexpr std::size_t kPublishedMessages = 100;

struct ResourceInputs {
  const MailState& state;
  const vexa::persist::Document& doc;
  bool connected = false;  // a current account with a live worker behind it
  bool has_draft = false;
  std::optional<std::string> search_error;
  std::string label = "Mail";
};

// The whole tree.
vexa::actions::Resource publish_mailbox(const ResourceInputs& in);
// The mailbox resource with its own actions and no children.
vexa::actions::Resource publish_root(const ResourceInputs& in);
// One resource by its address: messages, attachments and conversations are built directly,
// anything else is looked up in the whole tree.
std::optional<vexa::actions::Resource> resolve_address(const ResourceInputs& in,
                                                       std::string_view address);

vexa::actions::Resource message_resource(const MailMessage& message);

}  // namespace mail::core
