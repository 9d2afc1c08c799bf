/*
 * Turns pointer and key events into state changes and host calls for all three pane kinds.
 * handle_event first rebuilds the hit regions, then sends keys to the search field while it holds
 * focus, offers reader moves and scrolls to the HTML view, and tracks the list's press, drag and
 * release swipe. Finally it passes primary presses inside the pane to press_sidebar, press_list or
 * press_reader. These resolve the press with find against a kind priority list, then edit the
 * shared state, queue an intent on it, or call the PaneHost. A swipe is armed only by press_list
 * and is finished by the release branch.
 */
#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <variant>

#include "compose/mailto.h"
#include "engine/worker_protocol.h"
#include "mailbox/ascii_text.h"
#include "vexa/ui/link.h"
#include "views/pane_impl.h"
#include "views/pane_texts.h"

namespace mail::views {

using vexa::ui::Event;
using vexa::ui::EventResult;
using vexa::ui::Point;
using vexa::ui::PointerButton;
using vexa::ui::PointerEvent;

namespace {

// Travel before a press on a row turns into a swipe, and the travel that commits one.
constexpr double kSwipeSlop = 6;
// With these values, a row press dragged 5 pixels stays a press and 7 pixels starts a swipe; a
// release at -72 or beyond archives, at +72 or beyond deletes, and anything between snaps back.
constexpr double kSwipeCommit = 72;

}  // namespace

void Pane::Impl::focus_search(Pane& p, bool focused) {
  // Keeps the input widget and state_->search_focus in step; changed is raised only when the
  // stored focus actually flips, but the pane always redraws.
  if (p.search_) p.search_->set_focused(focused);
  if (p.state_->search_focus != focused) {
    p.state_->search_focus = focused;
    p.state_->changed = true;
  }
  p.redraw_ = true;
}

EventResult Pane::Impl::search_key(Pane& p, const Event& event, vexa::persist::Document& doc) {
  // Requires a non-null search_; handle_event calls this only for a list pane that has an input.
  p.search_->handle_event(event, doc);
  core::MailState& state = *p.state_;
  // After every key, the query is copied into the state and the selection moves to the first entry
  // of the host's visible list, or is cleared when that list is empty. Consumed is returned even
  // if the input ignored the key.
  state.search_query = p.search_->text();
  const std::vector<VisibleEntry> visible = p.host_.visible_list();
  state.selected_message =
      visible.empty() ? std::nullopt : std::optional<MessageId>(visible.front().id);
  state.changed = true;
  p.redraw_ = true;
  return EventResult::Consumed;
}

EventResult Pane::Impl::press_sidebar(Pane& p, Point at) {
  // The expander and settings control are tried before the account row they lie inside, so
  // pressing them does not also open the account.
  const HitRegion* hit =
      find(p, at,
           {RegionKind::ComposeButton, RegionKind::AccountExpander, RegionKind::AccountSettings,
            RegionKind::AccountRow, RegionKind::FolderRow, RegionKind::AddAccount});
  if (hit == nullptr) return EventResult::Ignored;
  core::MailState& state = *p.state_;
  switch (hit->kind) {
    case RegionKind::ComposeButton:
      state.queue(core::intent::ComposeNew{});
      break;
    case RegionKind::AccountExpander:
      // The index is bounds-checked before toggling; changed is raised because collapsing changes
      // the sidebar's layout.
      if (hit->account < state.accounts.size()) {
        state.accounts[hit->account].collapsed = !state.accounts[hit->account].collapsed;
        state.changed = true;
      }
      break;
    case RegionKind::AccountSettings:
      state.queue(core::intent::OpenAccountSetup{.edit = true, .account_index = hit->account});
      break;
    case RegionKind::AccountRow:
      // Opening an account means opening its Inbox; the drawer close is queued after the host has
      // switched folders.
      p.host_.open_folder(hit->account, FolderRole::Inbox);
      p.state_->queue(core::intent::CloseDrawer{});
      break;
    case RegionKind::FolderRow:
      p.host_.open_folder(hit->account, hit->folder);
      p.state_->queue(core::intent::CloseDrawer{});
      break;
    case RegionKind::AddAccount:
      state.queue(core::intent::OpenAccountSetup{.edit = false, .account_index = 0});
      break;
    default:
      return EventResult::Ignored;
  }
  p.redraw_ = true;
  return EventResult::Consumed;
}

EventResult Pane::Impl::press_list(Pane& p, Point at, vexa::persist::Document& doc) {
  // Read before the switch runs, so a row press made in bulk mode never arms a swipe, even if the
  // mode has changed by the end.
  const bool bulk_before = p.state_->bulk_mode;
  // Header controls are tried first, then RowStar before MessageRow, so a press on a star toggles
  // it instead of opening the row it lies in.
  const HitRegion* hit =
      find(p, at,
           {RegionKind::Refresh, RegionKind::BulkToggle, RegionKind::SelectAll,
            RegionKind::BulkButton, RegionKind::ClearSearch, RegionKind::SearchField,
            RegionKind::RowStar, RegionKind::MessageRow});
  if (hit == nullptr) return EventResult::Ignored;
  // Copied out: the host's calls below may change what the regions were built from.
  const HitRegion region = *hit;
  // Looked up on its own because the swipe is armed from the underlying row even when the hit was
  // that row's star.
  const HitRegion* row = find(p, at, {RegionKind::MessageRow});
  const std::optional<MessageId> row_id =
      row != nullptr ? std::optional<MessageId>(row->message) : std::nullopt;
  switch (region.kind) {
    case RegionKind::Refresh: {
      core::MailState& state = *p.state_;
      // Refresh does nothing when there is no current account.
      if (const core::AccountSlot* account = state.current_account()) {
        state.queue(core::intent::Command{
            engine::make_sync_folder(account->entry.config, state.current_folder)});
        state.set_status(fmt::format("Syncing {}…", display_name(state.current_folder)));
      }
      break;
    }
    case RegionKind::BulkToggle: {
      core::MailState& state = *p.state_;
      state.bulk_mode = !state.bulk_mode;
      // Entering bulk mode drops search focus, since layout_list places no search field in bulk
      // mode; leaving it discards the selection.
      if (state.bulk_mode) {
        focus_search(p, false);
      } else {
        state.bulk_selection.clear();
      }
      state.changed = true;
      break;
    }
    case RegionKind::SelectAll:
      p.host_.select_all_visible();
      break;
    case RegionKind::BulkButton:
      // Permanent deletion goes through a confirmation intent; other actions run at once and set a
      // status only when the host returns a count above zero.
      if (region.bulk == BulkAction::DeletePermanently) {
        p.state_->queue(core::intent::ConfirmBulkPurge{});
      } else if (const std::size_t n = p.host_.bulk_action(region.bulk, doc); n > 0) {
        p.state_->set_status(bulk_count_text(region.bulk, n));
      }
      break;
    case RegionKind::ClearSearch:
      // Both the state and the input are emptied; otherwise sync would empty the field only on the
      // next frame.
      p.state_->search_query.clear();
      if (p.search_) p.search_->set_text("");
      focus_search(p, false);
      p.state_->changed = true;
      break;
    case RegionKind::SearchField:
      // Lets the input place its caret where the press landed; a press on the magnifier,
      // outside the text area, still focuses the field.
      if (p.search_) {
        p.search_->handle_event(
            PointerEvent{.type = PointerEvent::Type::Press, .x = at.x, .y = at.y}, doc);
      }
      focus_search(p, true);
      break;
    case RegionKind::RowStar:
      // The star toggles through the host without changing focus, and it still arms a swipe below.
      p.host_.message_action(region.message, MessageAction::ToggleStar, doc);
      break;
    case RegionKind::MessageRow: {
      // Any row press drops search focus first, so keys stop going to the field.
      focus_search(p, false);
      core::MailState& state = *p.state_;
      if (state.bulk_mode) {
        auto& sel = state.bulk_selection;
        // In bulk mode a press toggles the id: an id already present is erased and a missing one
        // is appended, so a second press undoes the first.
        if (auto it = std::find(sel.begin(), sel.end(), region.message); it != sel.end()) {
          sel.erase(it);
        } else {
          sel.push_back(region.message);
        }
        state.changed = true;
      } else if (const MailMessage* m = state.messages.find(region.message);
                 m != nullptr && m->folder == FolderRole::Drafts) {
        // Drafts are queued for editing instead of opened; any other message, including one
        // missing from the store, is handed to the host's open_message.
        state.queue(core::intent::EditDraft{region.message});
      } else {
        p.host_.open_message(region.message, doc);
      }
      break;
    }
    default:
      return EventResult::Ignored;
  }
  if (!bulk_before && row_id) {
    // Arms the swipe: any press on a row outside bulk mode, the star control's included.
    p.pressed_on_row_ = true;
    p.press_ = at;
    p.pressed_id_ = *row_id;
  }
  p.redraw_ = true;
  return EventResult::Consumed;
}

void Pane::Impl::follow_link(Pane& p, const std::string& url) {
  core::MailState& state = *p.state_;
  // A mailto link is recognised first and opens a new message with the fields taken from it.
  if (auto fields = compose::fields_from_mailto(url)) {
    state.queue(core::intent::ComposeNew{std::move(*fields)});
    return;
  }
  const std::string scheme = ascii_lower(std::string_view(url).substr(0, url.find(':')));
  if (scheme != "http" && scheme != "https") {
    state.set_status("Only web and mail links open from a message");
    return;
  }
  // When the OS cannot open the link, its error text is shown in the status line.
  if (auto opened = vexa::ui::widget::link::try_os_open(url); !opened) {
    state.set_status("Couldn’t open link: " + opened.error());
  }
}

EventResult Pane::Impl::press_reader(Pane& p, Point at, vexa::persist::Document& doc) {
  core::MailState& state = *p.state_;
  // The banner is checked before attachments and buttons; a press toggles remote images and raises
  // both the pane's flag and the state's changed flag.
  if (p.banner_ && p.banner_kind_ == BannerKind::Rich && p.banner_->contains(at)) {
    p.html_.toggle_remote_images();
    p.redraw_ = true;
    state.changed = true;
    return EventResult::Consumed;
  }
  // Attachment chips respond only while a message is selected, because the save intent names that
  // message along with the chip's index.
  if (state.selected_message) {
    for (const auto& [rect, index] : p.attachment_regions_) {
      if (!rect.contains(at)) continue;
      state.queue(core::intent::SaveAttachment{*state.selected_message, index});
      return EventResult::Consumed;
    }
  }
  const HitRegion* hit = find(p, at,
                              {RegionKind::Reply, RegionKind::Archive, RegionKind::Delete,
                               RegionKind::Star, RegionKind::MarkUnread});
  // The buttons act on the selected message, so without one a press is ignored; layout_reader adds
  // no buttons in that case anyway.
  if (hit == nullptr || !state.selected_message) return EventResult::Ignored;
  const MessageId id = *state.selected_message;
  switch (hit->kind) {
    case RegionKind::Reply:
      state.queue(core::intent::Reply{id});
      break;
    case RegionKind::Archive:
      p.host_.message_action(id, MessageAction::Archive, doc);
      break;
    case RegionKind::Delete:
      p.host_.message_action(id, MessageAction::Delete, doc);
      break;
    case RegionKind::Star:
      p.host_.message_action(id, MessageAction::ToggleStar, doc);
      break;
    case RegionKind::MarkUnread:
      p.host_.mark_unread(id, doc);
      break;
    default:
      return EventResult::Ignored;
  }
  p.redraw_ = true;
  return EventResult::Consumed;
}

EventResult Pane::handle_event(const Event& event, vexa::persist::Document& doc) {
  // Regions are rebuilt before every event so hits use the current state, for example after an
  // earlier press toggled bulk mode or collapsed an account.
  layout_regions();
  if (kind_ == PaneKind::List && search_) {
    // The root may have taken the focus away (Escape, a shortcut): follow it.
    if (search_->focused() != state_->search_focus) search_->set_focused(state_->search_focus);
    const bool keyboard = std::holds_alternative<vexa::ui::KeyEvent>(event) ||
                          std::holds_alternative<vexa::ui::TextEvent>(event);
    // While the field is focused, every key and text event goes to it and is consumed before any
    // pointer handling.
    if (keyboard && state_->search_focus) return Impl::search_key(*this, event, doc);
  }
  if (kind_ == PaneKind::Reader && html_.view_rect) {
    // The page takes the pointer moves and scrolls over it.
    const auto* move = std::get_if<PointerEvent>(&event);
    const bool offered = std::holds_alternative<vexa::ui::ScrollEvent>(event) ||
                         (move != nullptr && move->type == PointerEvent::Type::Move);
    // If the view does not consume the event, it falls through and ends as Ignored below, since it
    // is neither a press nor a list-pane event.
    if (offered && html_.web_view()->handle_event(event, doc) == EventResult::Consumed) {
      return EventResult::Consumed;
    }
  }
  const auto* pointer = std::get_if<PointerEvent>(&event);
  if (pointer == nullptr) return EventResult::Ignored;
  const Point at{pointer->x, pointer->y};

  if (kind_ == PaneKind::List) {
    // With a row pressed, each move whose horizontal travel exceeds kSwipeSlop sets the offset;
    // for example, dx -40 records -40. Moves are still reported as Ignored.
    if (pointer->type == PointerEvent::Type::Move && pressed_on_row_) {
      const double dx = at.x - press_.x;
      if (std::abs(dx) > kSwipeSlop) {
        swipe_active_ = true;
        swiped_id_ = pressed_id_;
        swipe_offset_ = dx;
        redraw_ = true;
        state_->changed = true;
      }
      return EventResult::Ignored;
    }
    if (pointer->type == PointerEvent::Type::Release && pointer->button == PointerButton::Primary) {
      // A primary release always disarms, swipe or not; a release that ends a plain press is
      // Ignored.
      const bool was_swiping = swipe_active_;
      const double offset = swipe_offset_;
      const MessageId id = swiped_id_;
      swipe_active_ = false;
      swipe_offset_ = 0;
      pressed_on_row_ = false;
      if (!was_swiping) return EventResult::Ignored;
      redraw_ = true;
      state_->changed = true;
      // Travel left past the commit distance archives and travel right deletes; for example, -80
      // archives while +50 only snaps back.
      if (offset <= -kSwipeCommit) {
        host_.message_action(id, MessageAction::Archive, doc);
      } else if (offset >= kSwipeCommit) {
        host_.message_action(id, MessageAction::Delete, doc);
      }
      return EventResult::Consumed;
    }
    if (pointer->type == PointerEvent::Type::Press && pointer->button == PointerButton::Secondary) {
      // A secondary press on a row queues a context menu at the pointer and arms no swipe.
      const HitRegion* row = Impl::find(*this, at, {RegionKind::MessageRow});
      if (row == nullptr) return EventResult::Ignored;
      state_->queue(core::intent::OpenContextMenu{row->message, at.x, at.y});
      return EventResult::Consumed;
    }
  }
  // All remaining handling acts only on a primary press inside the pane's own rectangle.
  if (pointer->type != PointerEvent::Type::Press || pointer->button != PointerButton::Primary ||
      !rect_.contains(at)) {
    return EventResult::Ignored;
  }
  switch (kind_) {
    case PaneKind::Sidebar:
      return Impl::press_sidebar(*this, at);
    case PaneKind::List:
      return Impl::press_list(*this, at, doc);
    case PaneKind::Reader:
      return Impl::press_reader(*this, at, doc);
  }
  return EventResult::Ignored;
}

}  // namespace mail::views
