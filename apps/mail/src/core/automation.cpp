// The root as the action host's provider: what it publishes, and the three entry points through
// which automation reaches the window (view, effect and mutable).
#include <fmt/format.h>

#include "automation/mail_operation.h"
#include "compose/invitation_draft.h"
#include "core/mail_app.h"
#include "core/resources.h"
#include "engine/worker_protocol.h"
#include "store/mail_document.h"
#include "vexa/ui/launch.h"

namespace mail::core {

using vexa::actions::Admission;
using vexa::actions::Outcome;
namespace op = automation::op;

namespace {

constexpr std::string_view kInvalidId = "invalid message id";
constexpr std::string_view kNotLoaded = "message is no longer loaded";

}  // namespace

// Collects what publishing and resolving need. connected requires both a worker and a current
// account. has_draft follows whether surface_draft has mirrored a stored draft into a message id.
ResourceInputs MailApp::resource_inputs(const vexa::persist::Document& doc) const {
  return ResourceInputs{.state = *state_,
                        .doc = doc,
                        .connected = core_.has_worker() && state_->current_account() != nullptr,
                        .has_draft = draft_message_id_.has_value(),
                        .search_error = search_.error(),
                        .label = "Mail"};
}

vexa::actions::Resource MailApp::publish_resources(const vexa::persist::Document& doc) {
  return publish_mailbox(resource_inputs(doc));
}

// Publishing and resolving both build fresh inputs from the same document, so an address resolves
// against what would be published now.
std::optional<vexa::actions::Resource> MailApp::resolve_resource(
    std::string_view address, const vexa::persist::Document& doc) {
  return resolve_address(resource_inputs(doc), address);
}

std::expected<vexa::actions::Applied, std::string> MailApp::apply_action(
    const vexa::actions::EncodedAction& action, vexa::persist::Document& doc) {
  // Only the mail action family is accepted, and decoding happens up front. An unknown family or a
  // malformed value therefore fails before anything is noted or written.
  if (action.operation_type != automation::kMailActionType) {
    return std::unexpected(
        fmt::format("no action family \"{}\" is registered", action.operation_type));
  }
  auto decoded = automation::mail_action_from_json(action.value);
  if (!decoded) return std::unexpected(decoded.error());
  // Changes to loaded messages that a server holds are told to that server once they are saved,
  // as the same change from the keyboard would be.
  std::vector<ServerBefore> before;
  // Used for ids of read, star, move and purge actions. An id is noted, with a copy of the message
  // and its first owner, only if it parses, is loaded in some account and has an owner. Other ids
  // are skipped, not refused.
  const auto note = [&](const std::vector<std::string>& ids) {
    for (const std::string& text : automation::normalize_ids(ids)) {
      const auto id = parse_uuid(text);
      const MailMessage* m = id ? state_->messages.find_any(*id) : nullptr;
      if (m == nullptr || state_->messages.owners(*id).empty()) continue;
      before.push_back({*id, *m, state_->messages.owners(*id).front()});
    }
  };
  std::visit(
      [&](const auto& a) {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, automation::SetRead> ||
                      std::is_same_v<A, automation::SetStarred> ||
                      std::is_same_v<A, automation::Move> || std::is_same_v<A, automation::Purge>) {
          note(a.ids);
        }
      },
      *decoded);
  // Each noted message is written into the document before the action runs, not after.
  for (const ServerBefore& b : before) store::record_fetched(doc, b.message);
  std::expected<nlohmann::json, std::string> applied;
  // The running app's registry is used when it knows the family, and its JSON is the result.
  // Otherwise apply_mail_action runs directly, and its success carries a null JSON value.
  if (vexa::ui::App* app = vexa::ui::App::current();
      app != nullptr && app->action_registry_mut().has_family(action.operation_type)) {
    applied = app->action_registry_mut().dispatch(action, doc);
  } else if (auto done = automation::apply_mail_action(doc, *decoded); done) {
    applied = nlohmann::json();
  } else {
    applied = std::unexpected(done.error());
  }
  if (!applied) return std::unexpected(applied.error());
  // The server notifications run only when the host calls this completion. The completion holds
  // doc by reference, so doc must still exist at that time.
  return vexa::actions::Applied{
      *applied, [this, before = std::move(before), &doc] { tell_servers(before, doc); }};
}

// Compares each noted snapshot with the document after the action and submits only the differences
// to the owning account's server. Example: the snapshot is unread in Inbox and the document is now
// read and in Archive, so a move and then a flag store are submitted. A purge submits only the
// purge.
void MailApp::tell_servers(const std::vector<ServerBefore>& before, vexa::persist::Document& doc) {
  MailState& st = *state_;
  for (const ServerBefore& b : before) {
    const AccountSlot* owner = nullptr;
    // The loop does not break, so if two slots share an id the last one is used. An owner that no
    // longer exists is skipped.
    for (const AccountSlot& a : st.accounts) {
      if (a.entry.id == b.owner) owner = &a;
    }
    if (owner == nullptr) continue;
    const StoredConfig& config = owner->entry.config;
    const std::string key = store::message_key(b.id);
    MailMessage now = b.message;
    if (store::is_purged(doc, key)) {
      core_.submit(engine::make_purge_message(config, b.message), b.owner);
      continue;
    }
    const auto folder = store::folder(doc, key);
    if (folder && *folder != b.message.folder) {
      core_.submit(engine::make_move_message(config, b.message, *folder), b.owner);
    }
    // A flag the document does not hold keeps the snapshot value, so it counts as unchanged.
    now.seen = store::read_flag(doc, key).value_or(b.message.seen);
    now.starred = store::starred_flag(doc, key).value_or(b.message.starred);
    if (now.seen != b.message.seen || now.starred != b.message.starred) {
      core_.submit(engine::make_store_flags(config, now), b.owner);
    }
  }
  // The window follows the document at once rather than on the next frame.
  reconcile(doc);
  redraw_ = true;
}

Outcome MailApp::execute_operation(Admission admission, const vexa::actions::EncodedAction& action,
                                   vexa::persist::Document& doc, vexa::actions::Completion done) {
  // A decoding failure carries the code vexa.invalid_arguments. The mutable and effect paths fall
  // back to the view path for operations they do not handle themselves, so view operations work
  // under any admission. A redraw is requested whatever the outcome.
  auto decoded = automation::mail_operation_from_json(action.value);
  if (!decoded) return Outcome::failed(decoded.error(), "vexa.invalid_arguments");
  Outcome outcome = Outcome::not_handled();
  switch (admission) {
    case Admission::Mutable:
      outcome = mutable_path(*decoded, doc);
      break;
    case Admission::Effect:
      outcome = effect_path(*decoded, doc, std::move(done));
      break;
    case Admission::View:
      outcome = view_path(*decoded, doc);
      break;
  }
  redraw_ = true;
  return outcome;
}

// Uses messages.find, unlike the find_any in apply_action, so the message must be loaded where
// find looks. A bad id and a missing message give different errors.
std::expected<const MailMessage*, std::string> MailApp::loaded_message(std::string_view id) const {
  const auto parsed = parse_uuid(id);
  if (!parsed) return std::unexpected(std::string(kInvalidId));
  const MailMessage* m = state_->messages.find(*parsed);
  if (m == nullptr) return std::unexpected(std::string(kNotLoaded));
  return m;
}

// Only RevealMessage needs this path. It opens the message through commands_.open_message with the
// document, then drains the intents that queues.
Outcome MailApp::mutable_path(const automation::MailOperation& operation,
                              vexa::persist::Document& doc) {
  const auto* reveal = std::get_if<op::RevealMessage>(&operation);
  if (reveal == nullptr) return view_path(operation, doc);
  auto m = loaded_message(reveal->id);
  if (!m) return Outcome::failed(m.error());
  commands_.open_message((*m)->id, doc);
  dispatch_intents(&doc);
  return Outcome::handled();
}

// Attachment saving is handled before the worker's automation refusal is checked, so the refusal
// does not block it. Its completion is held in automation_save_ and called by
// answer_automation_save once the picker finishes. Accepted means the answer comes later.
Outcome MailApp::effect_path(const automation::MailOperation& operation,
                             vexa::persist::Document& doc, vexa::actions::Completion done) {
  if (const auto* save = std::get_if<op::SaveAttachment>(&operation)) {
    const auto id = parse_uuid(save->message_id);
    if (!id) return Outcome::failed(std::string(kInvalidId));
    auto started = begin_save(*id, static_cast<std::size_t>(save->index));
    if (!started) return Outcome::failed(started.error());
    automation_save_ = std::move(done);
    return Outcome::accepted();
  }
  if (auto refusal = core_.automation_refusal()) return Outcome::failed(*refusal);
  if (std::holds_alternative<op::RefreshCurrentFolder>(operation)) {
    if (state_->current_account() == nullptr) {
      return Outcome::failed("no connected mail account is available");
    }
    // The callback maps the worker's outcome to handled, or to failed with the worker's message
    // and code.
    auto started = core_.automation_refresh([done](AutomationOutcome outcome) {
      done(outcome.ok ? Outcome::handled() : Outcome::failed(outcome.message, outcome.code));
    });
    if (!started) return Outcome::failed(started.error());
    return Outcome::accepted();
  }
  // A valid invitation is stored as the draft, mirrored into the message list and opened in the
  // composer for review; nothing is sent. The result names the draft's address.
  if (const auto* invite = std::get_if<op::PrepareCalendarInvitation>(&operation)) {
    auto draft =
        compose::invitation_draft(invite->to, invite->subject, invite->body, invite->calendar_ics);
    if (!draft) return Outcome::failed(draft.error());
    store::save_draft(doc, *draft);
    surface_draft(doc);
    reveal_stored_draft(doc);
    state_->set_status("Invitation prepared — review it before sending");
    return Outcome::handled({{"kind", "mail.draft"}, {"address", "mail.draft:current"}});
  }
  return view_path(operation, doc);
}

// Operations that need effect or mutable admission are refused here. Refresh and invitations come
// back as not handled; attachment saving and opening a message fail with a message naming the
// right path.
Outcome MailApp::view_path(const automation::MailOperation& operation,
                           vexa::persist::Document& doc) {
  MailState& st = *state_;
  return std::visit(
      [&](const auto& o) -> Outcome {
        using O = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<O, op::ComposeNew>) {
          st.queue(intent::ComposeNew{});
          dispatch_intents(&doc);
          return Outcome::handled();
        } else if constexpr (std::is_same_v<O, op::RefreshCurrentFolder> ||
                             std::is_same_v<O, op::PrepareCalendarInvitation>) {
          return Outcome::not_handled();
        } else if constexpr (std::is_same_v<O, op::SaveAttachment>) {
          return Outcome::failed("Save attachment must use the admitted portal operation path");
        } else if constexpr (std::is_same_v<O, op::RevealFolder>) {
          const auto role = parse_folder_key(o.folder);
          if (!role) return Outcome::failed("folder no longer exists");
          commands_.open_folder(st.current_account_index(), *role);
          return Outcome::handled();
        } else if constexpr (std::is_same_v<O, op::RevealAccount>) {
          // A linear search by account id; the index found opens that account's inbox.
          for (std::size_t i = 0; i < st.accounts.size(); ++i) {
            if (st.accounts[i].entry.id != o.id) continue;
            commands_.open_folder(i, FolderRole::Inbox);
            return Outcome::handled();
          }
          return Outcome::failed("account no longer exists");
        } else if constexpr (std::is_same_v<O, op::RevealMessage>) {
          return Outcome::failed("Open message must use the admitted mutable operation path");
        } else if constexpr (std::is_same_v<O, op::RevealDraft>) {
          reveal_stored_draft(doc);
          return Outcome::handled();
        } else {
          // The remaining alternatives need a loaded message. InspectMessage previews it, Reply
          // and ReplyAll queue their intents, and any other remaining alternative queues a
          // forward.
          auto m = loaded_message(o.id);
          if (!m) return Outcome::failed(m.error());
          const MessageId id = (*m)->id;
          if constexpr (std::is_same_v<O, op::InspectMessage>) {
            commands_.preview_message(id);
            st.set_status("Previewing without changing this message’s read state");
          } else if constexpr (std::is_same_v<O, op::Reply>) {
            st.queue(intent::Reply{id});
          } else if constexpr (std::is_same_v<O, op::ReplyAll>) {
            st.queue(intent::ReplyAll{id});
          } else {
            st.queue(intent::Forward{id});
          }
          dispatch_intents(&doc);
          return Outcome::handled();
        }
      },
      operation);
}

// Opens the composer on the stored draft, and editing_draft takes the mirrored draft id. The reset
// counter is copied so that sync keeps the surface open.
void MailApp::reveal_stored_draft(vexa::persist::Document& doc) {
  ComposerState& composer = core_.composer();
  context_menu_.close();
  composer.draft = store::load_draft(doc);
  composer.editing_draft = draft_message_id_;
  composer.open = true;
  composer_ui_.open_draft(composer.draft, composer.plain_text);
  composer_resets_ = composer.resets;
  redraw_ = true;
}

void MailApp::answer_automation_save(const compose::SaveOutcome& outcome,
                                     const compose::PendingSave& pending) {
  // The exchange clears the completion, so each automation save is answered once. A save the user
  // started has no completion, so this only returns.
  auto done = std::exchange(automation_save_, nullptr);
  if (!done) return;
  switch (outcome.kind) {
    case compose::SaveOutcome::Kind::Saved:
      done(Outcome::handled(
          {{"address", fmt::format("mail.attachment:{}:{}", store::message_key(pending.message_id),
                                   pending.index)},
           {"path", outcome.destination.string()}}));
      return;
    case compose::SaveOutcome::Kind::Cancelled:
      done(Outcome::failed("attachment save cancelled"));
      return;
    case compose::SaveOutcome::Kind::Failed:
      done(Outcome::failed(outcome.error, "mail.attachment_save_failed"));
      return;
  }
}

}  // namespace mail::core
