/*
 * Implements the pane widget's frame cycle and its tooltips, choosing behaviour by the kind fixed
 * at construction. Each frame, sync brings the reader's HTML link events or the list's search
 * field into line with the shared state. build_layout records the text scale and gives the engine
 * one fill leaf bound to this widget. apply_layout stores the rectangle and rebuilds the hit
 * regions that drawing, tooltips and input all read. A redraw is requested while the pane's own
 * flag, the shared state's changed flag or the search input asks for one.
 */
#include "views/pane.h"

#include <algorithm>
#include <cmath>

#include "mailbox/conversations.h"
#include "vexa/ui/layout.h"
#include "views/catalog.h"
#include "views/pane_impl.h"
#include "views/pane_texts.h"

namespace mail::views {

using vexa::ui::Rect;

// Levels 1 to 3 map to Medium, Semibold and Bold; 0 and any other value, negative or above 3, fall
// back to Regular.
vexa::ui::FontWeight weight(int level) {
  switch (level) {
    case 1:
      return vexa::ui::FontWeight::Medium;
    case 2:
      return vexa::ui::FontWeight::Semibold;
    case 3:
      return vexa::ui::FontWeight::Bold;
    default:
      return vexa::ui::FontWeight::Regular;
  }
}

double clamped_scale(float text_scale) {
  // Non-finite scales become 1.0 instead of being clamped, because a NaN would pass through
  // std::clamp unchanged (every comparison with it is false).
  if (!std::isfinite(text_scale)) return 1.0;
  // Finite scales are held to 0.5 to 4.0; for example, 0.3 gives 0.5 and 6 gives 4.0.
  return std::clamp(static_cast<double>(text_scale), 0.5, 4.0);
}

Pane::Pane(PaneKind kind, core::SharedState state, PaneHost& host)
    : kind_(kind), state_(std::move(state)), host_(host) {
  // Only the list pane owns a search input; for the sidebar and reader search_ stays null, and
  // every use below checks for that.
  if (kind_ == PaneKind::List) {
    search_ = std::make_unique<vexa::ui::TextInput>(
        vexa::ui::TextInput::local()
            .with_kind(static_cast<std::uint8_t>(vexa::ui::InputKind::Search))
            .with_placeholder(tr("mail-search-placeholder"))
            .with_font_size(13));
  }
}

Pane::~Pane() = default;

std::string_view Pane::type_name() const {
  switch (kind_) {
    case PaneKind::Sidebar:
      return "MailSidebar";
    case PaneKind::List:
      return "MailList";
    case PaneKind::Reader:
      return "MailReader";
  }
  return "MailList";
}

std::string_view Pane::test_id() const {
  switch (kind_) {
    case PaneKind::Sidebar:
      return "mail_sidebar";
    case PaneKind::List:
      return "mail_list";
    case PaneKind::Reader:
      return "mail_reader";
  }
  return "mail_list";
}

void Pane::sync(vexa::persist::Document& doc, const vexa::ui::FrameContext& ctx) {
  if (kind_ == PaneKind::Reader) {
    // The reader only drains its HTML view's pending link events, passing each one to follow_link,
    // and asks for a redraw when drain_events returns true; the search sync below never applies to
    // it.
    if (html_.drain_events([this](const std::string& url) { Impl::follow_link(*this, url); })) {
      redraw_ = true;
    }
    return;
  }
  if (!search_) return;
  // The field shows the query the state holds: whatever empties or sets it (opening a message,
  // a scene) empties or fills the field with it.
  if (search_->text() != state_->search_query) search_->set_text(state_->search_query);
  search_->sync(doc, ctx);
}

std::expected<vexa::ui::LayoutNode, std::string> Pane::build_layout(
    vexa::ui::LayoutEngine& engine, const vexa::ui::FrameContext& ctx) {
  // Kept so that the region layouts, run from apply_layout and handle_event, read this frame's
  // scale through clamped_scale.
  text_scale_ = ctx.text_scale;
  auto node = engine.new_leaf(vexa::ui::LayoutStyle::fill());
  // set_widget runs only when the engine produced a node; an engine error goes back to the caller
  // unchanged.
  if (node) engine.set_widget(*node, this);
  return node;
}

void Pane::apply_layout(const vexa::ui::LayoutEngine& /*engine*/, Rect rect) {
  rect_ = rect;
  // The regions are rebuilt at once from the stored rectangle, so tooltips and presses before the
  // next draw match the new size.
  layout_regions();
}

void Pane::layout_regions() {
  // Cleared first because each layout_* function only appends; without this, regions from earlier
  // calls would pile up and find would still match old rectangles.
  regions_.clear();
  switch (kind_) {
    case PaneKind::Sidebar:
      Impl::layout_sidebar(*this);
      break;
    case PaneKind::List:
      Impl::layout_list(*this);
      break;
    case PaneKind::Reader:
      Impl::layout_reader(*this);
      break;
  }
}

void Pane::draw(vexa::ui::Canvas& canvas) {
  switch (kind_) {
    case PaneKind::Sidebar:
      Impl::draw_sidebar(*this, canvas);
      break;
    case PaneKind::List:
      Impl::draw_list(*this, canvas);
      break;
    case PaneKind::Reader:
      Impl::draw_reader(*this, canvas);
      break;
  }
}

bool Pane::needs_animation_frame() const {
  auto* self = const_cast<Pane*>(this);
  vexa::ui::WebView* view = self->html_.web_view();
  // Only a reader whose HTML body currently has a web view can ask for animation frames; with no
  // view the answer is false.
  return view != nullptr && view->needs_animation_frame();
}

bool Pane::needs_redraw() const {
  // state_->changed is read here but not cleared by reset_redraw, so a change to the shared state
  // keeps this pane redrawing until that flag is reset elsewhere.
  return redraw_ || state_->changed || (search_ && search_->needs_redraw());
}

void Pane::reset_redraw() {
  redraw_ = false;
  if (search_) search_->reset_redraw();
}

std::optional<std::string> Pane::Impl::tooltip_for(const Pane& p, const HitRegion& region) {
  // A message is looked up only for the two kinds that carry one; it is still null when the id is
  // no longer in the store, and each use below then falls back to the non-draft or unstarred text.
  const MailMessage* message =
      region.kind == RegionKind::MessageRow || region.kind == RegionKind::RowStar
          ? p.state_->messages.find(region.message)
          : nullptr;
  const auto star_text = [](bool starred) { return starred ? "Unstar (S)" : "Star (S)"; };
  switch (region.kind) {
    case RegionKind::ComposeButton:
      return "Compose (C)";
    case RegionKind::AccountRow:
      return "Open account";
    case RegionKind::AccountExpander:
      return "Expand or collapse account";
    case RegionKind::AccountSettings:
      return tr("mail-setup-heading-edit");
    case RegionKind::AddAccount:
      return tr("mail-setup-heading-add");
    case RegionKind::FolderRow:
      return "Open folder";
    case RegionKind::MessageRow:
      // Drafts are labelled for editing because press_list queues EditDraft for them instead of
      // opening the reader.
      return message != nullptr && message->folder == FolderRole::Drafts ? "Edit draft"
                                                                         : "Open message";
    case RegionKind::RowStar:
      return star_text(message != nullptr && message->starred);
    case RegionKind::SearchField:
      return "Search mail (/ or Ctrl+F)";
    case RegionKind::ClearSearch:
      return "Clear search";
    case RegionKind::Refresh:
      return "Refresh (F5)";
    case RegionKind::BulkToggle:
      return p.state_->bulk_mode ? "Done selecting messages (Esc)"
                                 : "Select messages for bulk actions (X)";
    case RegionKind::SelectAll:
      return "Select all visible messages";
    case RegionKind::BulkButton:
      return std::string(bulk_tooltip(region.bulk));
    case RegionKind::Reply:
      return "Reply (R)";
    case RegionKind::Archive:
      return "Archive (E)";
    case RegionKind::Delete:
      return "Delete (Delete)";
    case RegionKind::Star: {
      // The reader's star region carries no message id; it acts on the selected message, so the
      // label comes from that message, or reads Star when nothing is selected or the message is
      // gone.
      const MailMessage* selected = p.state_->selected_message
                                        ? p.state_->messages.find(*p.state_->selected_message)
                                        : nullptr;
      return star_text(selected != nullptr && selected->starred);
    }
    case RegionKind::MarkUnread:
      return "Mark unread (U)";
  }
  return "Open account";
}

std::optional<std::string> Pane::tooltip() const {
  // Reads the pointer position stored in the shared state, not an event, so the result follows the
  // last position recorded there.
  const vexa::ui::Point at = state_->pointer;
  if (kind_ == PaneKind::Reader) {
    // The banner and attachment chips are rectangles kept from the last draw, not hit regions, so
    // they are checked first; the banner has a tooltip only in its Rich kind, the only kind
    // press_reader toggles.
    if (banner_ && banner_kind_ == BannerKind::Rich && banner_->contains(at)) {
      return "Load or block remote images";
    }
    for (const auto& [rect, index] : attachment_regions_) {
      if (rect.contains(at)) return "Save attachment";
    }
  }
  // Walks the regions last to first so a region pushed later wins an overlap; for example, the
  // sidebar's expander and settings control follow their account row. The list pushes each row
  // after its star, which is why the row case below searches again.
  for (auto it = regions_.rbegin(); it != regions_.rend(); ++it) {
    if (!it->rect.contains(at)) continue;
    // A row lies over its own star control; the smaller control names what a press does.
    if (it->kind == RegionKind::MessageRow) {
      // Looks for the star of the same message that also contains the point; if the pointer is on
      // the row but off its star, the row's own tooltip is used.
      const auto star = std::find_if(regions_.begin(), regions_.end(), [&](const HitRegion& r) {
        return r.kind == RegionKind::RowStar && r.message == it->message && r.rect.contains(at);
      });
      if (star != regions_.end()) return Impl::tooltip_for(*this, *star);
    }
    return Impl::tooltip_for(*this, *it);
  }
  return std::nullopt;
}

}  // namespace mail::views
