/*
 * The mail window's root widget. Each frame, sync pulls worker events, picker results and status
 * expiry, reconciles the document with the loaded messages, refreshes and drains the view intents
 * queued in MailState, then keeps the composer surface matched to the composer state. Events go
 * first to the overlays in priority order, then to the panes, then to the keyboard shortcuts.
 * dispatch_intents runs after almost every route. Every path that opens the composer copies
 * composer.resets into composer_resets_, so sync closes the surface only when the composer was
 * reset elsewhere.
 */
#include "core/mail_app.h"

#include <fmt/format.h>

#include <algorithm>

#include "compose/attachment_pickers.h"
#include "compose/draft_message.h"
#include "compose/reply_threading.h"
#include "core/main_view_tree.h"
#include "core/shortcuts.h"
#include "engine/worker_protocol.h"
#include "store/account_list.h"
#include "store/mail_document.h"
#include "vexa/log.h"
#include "vexa/ui/canvas.h"
#include "vexa/ui/layout.h"
#include "vexa/ui/theme.h"
#include "vexa/ui/toast.h"
#include "views/catalog.h"
#include "views/pane_texts.h"

namespace mail::core {

namespace {

// 3.5 seconds: three seconds plus 500,000,000 ns. status_upkeep adds it to the frame time when a
// new status first appears.
constexpr auto kStatusLifetime = std::chrono::seconds(3) + std::chrono::nanoseconds(500'000'000);
// While the worker, the setup sheet or a picker is busy, next_wakeup asks for a frame about every
// 16 ms so their results get polled.
constexpr auto kPollInterval = std::chrono::milliseconds(16);

}  // namespace

MailApp::MailApp(SharedState state, std::optional<engine::WorkerHandle> worker,
                 PersistenceLocation location)
    : state_(state),
      core_(std::move(state), std::move(worker), std::move(location)),
      welcome_("Welcome to Mail", "Add your email account to start reading and sending mail.",
               views::tr("mail-setup-heading-add"), "mail.add-account") {
  main_view_ = std::make_unique<MainView>(state_, commands_);
  // Searchable from the start, before the first frame.
  if (auto report = search_.update(*state_)) state_->set_status(std::move(*report));
}

// Turns the reader, list and drawer requests recorded by dispatch_intents into calls on the main
// view. It is called from apply_layout, after pane events and after semantic actions.
void MailApp::apply_shell_requests() {
  if (take_show_reader()) main_view_->show_reader();
  if (take_show_list()) main_view_->show_list();
  if (take_close_drawer()) main_view_->close_drawer();
}

MailApp::~MailApp() = default;

// The welcome panel stands in for the main view only while there are no accounts and the setup
// sheet is closed, so opening setup from it hides it.
bool MailApp::welcome_shown() const { return state_->accounts.empty() && !sheet_.is_open(); }

// editing holds the index of an account to edit, or nothing to add a new one. Any open context
// menu is closed first.
void MailApp::open_setup(std::optional<std::size_t> editing) {
  context_menu_.close();
  sheet_.open(editing, state_->accounts, *state_);
  redraw_ = true;
}

std::optional<std::filesystem::path> MailApp::account_dir() const {
  return core_.location().resolve();
}

// Opens the saved account's inbox and then reads the current account. It is recorded as persisted,
// so persist_selected_account does not save the list again. With a worker, the account connects
// and syncs its inbox.
void MailApp::account_saved(std::size_t index) {
  MailState& st = *state_;
  commands_.open_folder(index, FolderRole::Inbox);
  const AccountSlot* account = st.current_account();
  if (account == nullptr) return;
  // The list was just stored with this account active.
  persisted_account_ = account->entry.id;
  if (core_.has_worker()) {
    core_.submit(engine::make_connect(account->entry.config), account->entry.id);
    core_.submit(engine::make_sync_folder(account->entry.config, FolderRole::Inbox),
                 account->entry.id);
  }
}

// After a removal, the state picks its current account again and every selection and bulk mode is
// dropped. The persisted id follows, so persist_selected_account writes nothing for it. If
// accounts remain, the current one's inbox opens.
void MailApp::account_removed() {
  MailState& st = *state_;
  st.follow_current_account();
  st.selected_message.reset();
  st.bulk_selection.clear();
  st.bulk_mode = false;
  persisted_account_ = st.current_account_id();
  if (!st.accounts.empty()) commands_.open_folder(st.current_account_index(), FolderRole::Inbox);
  st.changed = true;
}

void MailApp::submit_sign_in(std::string email, setup::OAuthProvider provider) {
  core_.submit(engine::make_oauth_sign_in(std::move(email), provider));
}

// Runs once per frame in the numbered order below. first_sync_ is taken with exchange, so its
// one-time document change runs only once.
void MailApp::sync(vexa::persist::Document& doc, const vexa::ui::FrameContext& ctx) {
  if (auto change = std::exchange(first_sync_, nullptr)) change(doc);
  // Cleared so that next_wakeup sets a fresh poll deadline 16 ms from the next call instead of
  // reusing a past one.
  poll_at_.reset();
  text_scale_ = ctx.text_scale;
  scale_factor_ = ctx.scale_factor;
  window_ = ctx.window;
  main_view_->sync(doc, ctx);

  // 1. The welcome panel's "Add account".
  if (welcome_.take_activated()) open_setup_request_ = true;
  if (open_setup_request_) {
    open_setup(std::nullopt);
    open_setup_request_ = false;
  }

  // 2. Worker events.
  core_.drain_events(doc);

  // 3. The setup sheet's background tasks and the file pickers.
  if (sheet_.has_pending_tasks()) sheet_.poll(*this);
  if (pickers_pending()) poll_pickers();

  // 4. Status line upkeep.
  status_upkeep(ctx.now);

  // 5. Local document reconciliation, and the first connection.
  MailState& st = *state_;
  // Only before the first load: every message the store holds, in any account, is recorded in the
  // document before reconcile runs.
  if (!st.loaded) {
    for (const MessageId& id : st.messages.order()) {
      if (const MailMessage* m = st.messages.find_any(id)) store::record_fetched(doc, *m);
    }
  }
  reconcile(doc);
  // The first frame with a current account and a worker connects the account and syncs its inbox.
  // loaded is set even without them, so this happens at most once.
  if (!st.loaded) {
    if (const AccountSlot* account = st.current_account(); account && core_.has_worker()) {
      core_.submit(engine::make_connect(account->entry.config), account->entry.id);
      core_.submit(engine::make_sync_folder(account->entry.config, FolderRole::Inbox),
                   account->entry.id);
      // A problem found while loading the accounts stays on screen instead.
      if (!st.status) st.set_status("Syncing…");
    }
    st.loaded = true;
  }

  // 6. Automatic refresh.
  automatic_refresh();

  // 7. Selected-account persistence.
  persist_selected_account();

  // 8. The search catalogue follows the loaded mail.
  if (auto report = search_.update(st)) st.set_status(std::move(*report));

  dispatch_intents(&doc);
  // After the intents, so a sheet opened by one has its fields in this frame's theme.
  if (sheet_.is_open()) sheet_.sync(doc, ctx);
  // The composer surface follows the composer state, which a delivery or the automation may
  // change behind its back.
  ComposerState& composer = core_.composer();
  // A changed reset counter means the composer state was reset elsewhere, so the surface closes. A
  // composer marked closed also closes it.
  if (composer.resets != composer_resets_ || !composer.open) {
    if (composer_ui_.is_open()) composer_ui_.close();
    composer_resets_ = composer.resets;
  }
  // Reopens the surface from the stored draft when the state says open but the surface is closed,
  // for example in the frame after a reset closed it.
  if (composer.open && !composer_ui_.is_open()) {
    composer_ui_.open_draft(composer.draft, composer.plain_text);
  }
  if (composer_ui_.is_open()) composer_ui_.sync(doc, ctx);
}

// A status that differs from the last one seen restarts the 3.5 s timer and returns, and a status
// set to nothing cancels the timer. Only an unchanged status is cleared once the timer passes: set
// at t, it goes on the first frame at or after t+3.5 s.
void MailApp::status_upkeep(vexa::ui::Clock::time_point now) {
  MailState& st = *state_;
  if (st.status != status_seen_) {
    status_seen_ = st.status;
    if (st.status) {
      status_clear_at_ =
          now + std::chrono::duration_cast<vexa::ui::Clock::duration>(kStatusLifetime);
    } else {
      status_clear_at_.reset();
    }
    return;
  }
  if (status_clear_at_ && now >= *status_clear_at_) {
    st.status.reset();
    status_seen_.reset();
    status_clear_at_.reset();
    st.changed = true;
  }
}

// Skipped when neither the document revision nor the store's change counter moved since the last
// run. Both are stored at the end, so changes made here count as already seen.
void MailApp::reconcile(vexa::persist::Document& doc) {
  MailState& st = *state_;
  if (doc.revision() == reconciled_doc_revision_ &&
      st.messages.change_counter() == reconciled_store_changes_) {
    return;
  }
  bool changed = false;
  std::vector<MessageId> purged;
  // Purged ids are collected first and removed afterwards, so the store is not changed while its
  // order is being walked.
  for (const MessageId& id : st.messages.order()) {
    if (store::is_purged(doc, uuid_text(id))) purged.push_back(id);
  }
  for (const auto& id : purged) {
    st.messages.remove(id);
    if (st.selected_message == id) st.selected_message.reset();
    changed = true;
  }
  if (store::reconcile(doc, st.messages)) changed = true;
  if (changed) st.changed = true;
  surface_draft(doc);
  reconciled_doc_revision_ = doc.revision();
  reconciled_store_changes_ = st.messages.change_counter();
}

// Mirrors the stored draft as a message in Drafts. An all-empty draft removes the mirror.
// Otherwise one id, made on first need and kept in draft_message_id_, is merged under the current
// account's sender.
void MailApp::surface_draft(vexa::persist::Document& doc) {
  MailState& st = *state_;
  DraftData draft = store::load_draft(doc);
  bool empty = draft.to.empty() && draft.cc.empty() && draft.bcc.empty() && draft.subject.empty() &&
               draft.body.empty() && !draft.html_body && draft.attachments.empty();
  if (empty) {
    if (draft_message_id_ && st.messages.remove(*draft_message_id_)) st.changed = true;
    return;
  }
  if (!draft_message_id_) draft_message_id_ = new_uuid_v4();
  const AccountSlot* account = st.current_account();
  MailMessage record =
      compose::message_from_draft(draft, account ? sender_of(account->entry.config) : MailAddress{},
                                  FolderRole::Drafts, *draft_message_id_, st.current_minute);
  // The existing time is kept, and an equal record is left alone, so st.changed is not set on
  // every frame.
  if (const MailMessage* existing = st.messages.find(record.id)) {
    record.time = existing->time;
    if (*existing == record) return;
  }
  st.messages.merge(std::move(record));
  st.changed = true;
}

// current_minute is updated on every frame with a worker. The first idle call only records the
// minute; later ones refresh once more than four minutes have passed, so a minute recorded at 100
// triggers a refresh at 105. Busy frames or frames without accounts wait.
void MailApp::automatic_refresh() {
  if (!core_.has_worker()) return;
  MailState& st = *state_;
  st.current_minute = now_minutes();
  if (core_.busy() || st.accounts.empty()) return;
  if (core_.last_refresh_minute == 0) {
    core_.last_refresh_minute = st.current_minute;
  } else if (st.current_minute - core_.last_refresh_minute > 4) {
    core_.start_refresh();
  }
}

// Saves the account list with the current index only when the current account differs from the
// last persisted one. On a failed save the id is not recorded, so the save is tried again next
// frame. Without a resolvable directory, the choice is recorded without saving.
void MailApp::persist_selected_account() {
  MailState& st = *state_;
  const AccountSlot* account = st.current_account();
  if (account == nullptr) return;
  if (persisted_account_ == account->entry.id) return;
  std::optional<std::filesystem::path> dir = core_.location().resolve();
  if (dir) {
    std::vector<store::AccountEntry> entries;
    entries.reserve(st.accounts.size());
    for (const auto& slot : st.accounts) entries.push_back(slot.entry);
    if (auto saved = store::save_accounts(entries, st.current_account_index(), *dir); !saved) {
      st.set_status(
          fmt::format("Selected account, but could not save that preference: {}", saved.error()));
      return;
    }
  }
  persisted_account_ = account->entry.id;
}

// Drains the queue in order; intents queued while draining are handled by the same loop. doc may
// be null, and then EditDraft keeps the composer's current draft.
void MailApp::dispatch_intents(vexa::persist::Document* doc) {
  MailState& st = *state_;
  ComposerState& composer = core_.composer();
  while (!st.intents.empty()) {
    ViewIntent next = std::move(st.intents.front());
    st.intents.pop_front();
    std::visit(
        [&](auto& i) {
          using I = std::decay_t<decltype(i)>;
          if constexpr (std::is_same_v<I, intent::ShowReader>) {
            show_reader_requested_ = true;
          } else if constexpr (std::is_same_v<I, intent::ShowList>) {
            show_list_requested_ = true;
          } else if constexpr (std::is_same_v<I, intent::CloseDrawer>) {
            close_drawer_requested_ = true;
          } else if constexpr (std::is_same_v<I, intent::ComposeNew>) {
            open_composer(i.fields);
          } else if constexpr (std::is_same_v<I, intent::Reply> ||
                               std::is_same_v<I, intent::ReplyAll> ||
                               std::is_same_v<I, intent::Forward>) {
            // A reply or forward to a message no longer in the store is dropped without a status.
            const MailMessage* m = st.messages.find(i.id);
            if (m == nullptr) return;
            compose::ComposeFields fields;
            if constexpr (std::is_same_v<I, intent::Reply>) {
              fields = compose::reply_fields(*m);
            } else if constexpr (std::is_same_v<I, intent::ReplyAll>) {
              const AccountSlot* account = st.current_account();
              // The current account's address is passed to reply_all_fields; it is empty without a
              // current account.
              fields = compose::reply_all_fields(*m, account ? account->entry.config.email : "");
            } else {
              fields = compose::forward_fields(*m);
            }
            open_composer(fields);
            // Threading is set after open_composer so it lands on the newly opened surface.
            // Forwards get none.
            if constexpr (!std::is_same_v<I, intent::Forward>) thread_reply(*m);
          } else if constexpr (std::is_same_v<I, intent::EditDraft>) {
            // Like reveal_stored_draft, but for the given id and only while that id is still in
            // the store.
            if (!st.messages.contains(i.id)) return;
            context_menu_.close();
            if (doc != nullptr) composer.draft = store::load_draft(*doc);
            composer.editing_draft = i.id;
            composer.open = true;
            composer_ui_.open_draft(composer.draft, composer.plain_text);
            composer_resets_ = composer.resets;
          } else if constexpr (std::is_same_v<I, intent::OpenContextMenu>) {
            context_menu_.open(st.messages, i.id, {i.x, i.y});
          } else if constexpr (std::is_same_v<I, intent::OpenAccountSetup>) {
            open_setup(i.edit ? std::optional<std::size_t>(i.account_index) : std::nullopt);
          } else if constexpr (std::is_same_v<I, intent::SaveAttachment>) {
            start_save(i.id, i.index);
          } else if constexpr (std::is_same_v<I, intent::Command>) {
            core_.submit(std::move(i.command));
          } else if constexpr (std::is_same_v<I, intent::SetStatus>) {
            st.set_status(std::move(i.text));
          } else if constexpr (std::is_same_v<I, intent::ConfirmBulkPurge>) {
            open_bulk_purge();
          }
        },
        next);
  }
  // Set even when the queue was empty.
  redraw_ = true;
}

// A new composition starts from an empty draft with no draft being edited. The reset counter is
// copied so the next sync keeps the surface open.
void MailApp::open_composer(const compose::ComposeFields& fields) {
  context_menu_.close();
  ComposerState& composer = core_.composer();
  composer.draft = DraftData{};
  composer.editing_draft.reset();
  composer.open = true;
  composer_ui_.open(fields, composer.plain_text);
  composer_resets_ = composer.resets;
  redraw_ = true;
}

// Only the In-Reply-To and References values computed into a scratch draft are passed on to the
// surface.
void MailApp::thread_reply(const MailMessage& original) {
  DraftData threading;
  compose::set_reply_threading(threading, original);
  composer_ui_.set_threading(threading.in_reply_to, threading.references);
}

void MailApp::composer_action(ComposerAction action, vexa::persist::Document& doc) {
  ComposerState& composer = core_.composer();
  MailState& st = *state_;
  // Send captures the surface into the draft before core_.send reads it. SaveDraft writes to the
  // document and resets the composer. Discard and Close only close, without saving.
  switch (action) {
    case ComposerAction::None:
      return;
    case ComposerAction::Send:
      composer.draft = composer_ui_.capture();
      core_.send(doc);
      return;
    case ComposerAction::SaveDraft: {
      DraftData draft = composer_ui_.capture();
      store::save_draft(doc, draft);
      composer.reset();
      composer_ui_.close();
      composer_resets_ = composer.resets;
      st.set_status("Draft saved to Drafts.");
      return;
    }
    case ComposerAction::Discard:
    case ComposerAction::Close:
      composer.open = false;
      composer_ui_.close();
      return;
    case ComposerAction::Attach:
      start_attach();
      return;
    case ComposerAction::FormatChanged:
      // The format goes into the composer state before it is saved, so the saved setting matches
      // the surface.
      composer.plain_text = composer_ui_.plain();
      core_.save_compose_format();
      return;
  }
}

void MailApp::start_attach() {
  // Only one attach picker at a time; a second request only sets a status.
  if (attach_picker_) {
    state_->set_status(std::string(compose::kAttachPickerAlreadyOpen));
    return;
  }
  attach_picker_ = compose::attach_picker_request().send_open_file();
  state_->set_status(std::string(compose::kChooseFileToAttach));
}

void MailApp::start_save(const MessageId& id, std::size_t index) {
  if (auto started = begin_save(id, index); !started) state_->set_status(started.error());
}

std::expected<void, std::string> MailApp::begin_save(const MessageId& id, std::size_t index) {
  // Only the current account's mail: another account's message is not on screen.
  const MailMessage* message = state_->messages.find(id);
  // check_save refuses while a save picker or an automation save is pending, so at most one save
  // runs and automation_save_ stays paired with pending_save_. messages.find limits saving to what
  // find holds.
  auto checked =
      compose::check_save(message, index, save_picker_.has_value() || automation_save_ != nullptr);
  if (!checked) return std::unexpected(checked.error());
  save_picker_ = compose::save_picker_request(*checked).send();
  pending_save_ = std::move(*checked);
  state_->set_status(std::string(compose::kChooseSaveDestination));
  return {};
}

// Each picker is polled until it returns a result and is then dropped. A finished attach picker
// adds its files only while the composer is open; otherwise null is passed.
void MailApp::poll_pickers() {
  if (attach_picker_) {
    const bool composing = core_.composer().open && composer_ui_.is_open();
    if (auto status = compose::poll_attach_picker(
            *attach_picker_, composing ? &composer_ui_.attachments() : nullptr)) {
      attach_picker_.reset();
      state_->set_status(std::move(*status));
      redraw_ = true;
    }
  }
  if (save_picker_ && pending_save_) {
    if (auto outcome = compose::poll_save_picker(*save_picker_, *pending_save_)) {
      // Answered before pending_save_ is reset, since the answer reads the pending message id and
      // index.
      answer_automation_save(*outcome, *pending_save_);
      save_picker_.reset();
      pending_save_.reset();
      state_->set_status(std::move(outcome->status));
      redraw_ = true;
    }
  }
}

void MailApp::open_bulk_purge() {
  // check_bulk_purge decides whether the confirmation may open; a refusal becomes the status.
  auto checked = check_bulk_purge(*state_);
  if (!checked) {
    state_->set_status(checked.error());
    return;
  }
  purge_.open(*checked);
}

void MailApp::confirm_purge(vexa::persist::Document& doc) {
  purge_.close();
  // Deletes whatever is selected at confirmation. A count of zero means the selection changed, and
  // kPurgeSelectionChanged is shown.
  const std::size_t n = commands_.bulk_action(BulkAction::DeletePermanently, doc);
  state_->set_status(n > 0 ? bulk_status(BulkAction::DeletePermanently, n)
                           : std::string(kPurgeSelectionChanged));
}

void MailApp::activate_context_entry(std::size_t index, vexa::persist::Document& doc) {
  const auto& menu = context_menu_.state();
  if (!menu) return;
  // The message id is read before take_entry. The action runs only if that message is still in the
  // store.
  const MessageId id = menu->message;
  std::optional<MessageAction> action = context_menu_.take_entry(index);
  if (!action) return;
  if (!state_->messages.contains(id)) {
    state_->set_status("That message is no longer available.");
    return;
  }
  commands_.message_action(id, *action, doc);
}

vexa::ui::Rect MailApp::window_rect() const {
  // Before the first layout rect_ is empty, so the frame's window size is used.
  if (!rect_.empty()) return rect_;
  return {0, 0, window_.width, window_.height};
}

// Idle frames are needed while anything sync polls is pending or a status waits to expire.
bool MailApp::needs_idle_sync() const {
  return core_.busy() || sheet_.has_pending_tasks() || pickers_pending() ||
         status_clear_at_.has_value() || search_.busy();
}

bool MailApp::needs_animation_frame() const {
  return needs_idle_sync() || main_view_->needs_animation_frame();
}

// Returns the earlier of the poll deadline and the status expiry. poll_at_ is kept until sync
// clears it, so repeated calls within a frame return the same deadline.
std::optional<vexa::ui::Clock::time_point> MailApp::next_wakeup() {
  std::optional<vexa::ui::Clock::time_point> wake;
  if (core_.busy() || sheet_.has_pending_tasks() || pickers_pending()) {
    if (!poll_at_) poll_at_ = vexa::ui::Clock::now() + kPollInterval;
    wake = poll_at_;
  }
  if (status_clear_at_ && (!wake || *status_clear_at_ < *wake)) wake = status_clear_at_;
  return wake;
}

// The sheet and composer flags count only while those surfaces are open.
bool MailApp::needs_redraw() const {
  return redraw_ || state_->changed || welcome_.needs_redraw() || main_view_->needs_redraw() ||
         (sheet_.is_open() && sheet_.needs_redraw()) ||
         (composer_ui_.is_open() && composer_ui_.needs_redraw());
}

void MailApp::reset_redraw() {
  redraw_ = false;
  state_->changed = false;
  welcome_.reset_redraw();
  main_view_->reset_redraw();
  sheet_.reset_redraw();
  composer_ui_.reset_redraw();
}

std::vector<vexa::ui::Widget*> MailApp::children() {
  // Only the welcome panel or the main view shell is a child. The overlays are drawn and routed by
  // this root itself.
  if (welcome_shown()) return {&welcome_};
  return {&main_view_->shell()};
}

vexa::ui::Widget* MailApp::hit_test(vexa::ui::Point p) {
  if (welcome_shown()) {
    if (auto* hit = welcome_.hit_test(p)) return hit;
  }
  // Outside the welcome panel, every point in the rect resolves to this root, which routes the
  // event in handle_event.
  return rect_.contains(p) ? this : nullptr;
}

std::expected<vexa::ui::LayoutNode, std::string> MailApp::build_layout(
    vexa::ui::LayoutEngine& engine, const vexa::ui::FrameContext& ctx) {
  // The context is kept for apply_layout. The tree holds only the welcome panel under a full-size
  // root; if the root cannot be made, the welcome node is returned alone and welcome_node_ is left
  // as it was.
  layout_ctx_ = ctx;
  auto welcome = welcome_.build_layout(engine, ctx);
  if (!welcome) return welcome;
  vexa::ui::LayoutStyle style;
  style.width = vexa::ui::Dimension::percent(100);
  style.height = vexa::ui::Dimension::percent(100);
  auto root = engine.new_node(style, {*welcome});
  if (!root) {
    vexa::log::error("mail::app", "mail: failed to create root layout node",
                     {{"error", root.error()}});
    return *welcome;
  }
  welcome_node_ = *welcome;
  return root;
}

void MailApp::apply_layout(const vexa::ui::LayoutEngine& engine, vexa::ui::Rect rect) {
  rect_ = rect;
  if (welcome_node_) welcome_.apply_layout(engine, rect);
  // Pending shell requests are applied before the main view is laid out, so the layout shows the
  // requested pane.
  apply_shell_requests();
  main_view_->layout(rect, layout_ctx_);
  if (core_.composer().open) {
    composer_window_.place(rect);
    composer_ui_.place(composer_window_.rect(), text_scale_);
  }
  if (sheet_.is_open()) sheet_.place(rect, text_scale_);
}

void MailApp::draw(vexa::ui::Canvas& canvas) {
  // Draws from the bottom up: the main view, then in the top layer the welcome panel, composer,
  // setup sheet, context menu, purge confirmation, status toast and, last, the shortcut reference.
  const auto& theme = vexa::ui::Theme::current();
  const vexa::ui::Rect window = window_rect();
  text_.set_text_scale(text_scale_);
  canvas.fill_rect(rect_, theme.colors.background);
  main_view_->draw(canvas);
  // Everything from here lies above a page shown in the reader; while a surface that takes the
  // input is open, the pointer goes to it even over the page.
  const bool composing = core_.composer().open && composer_ui_.is_open();
  canvas.begin_top_layer(welcome_shown() || composing || sheet_.is_open() ||
                         context_menu_.is_open() || purge_.is_open() || reference_.is_open());
  if (welcome_shown()) {
    canvas.fill_rect(rect_, theme.colors.background);
    welcome_.draw(canvas);
  }
  if (composing) {
    // Placed again from the current window rect, since the window may have changed since
    // apply_layout.
    composer_window_.place(window);
    composer_ui_.place(composer_window_.rect(), text_scale_);
    composer_ui_.draw(canvas);
  }
  if (sheet_.is_open()) {
    sheet_.place(window, text_scale_);
    sheet_.draw(canvas);
  }
  context_menu_.draw(canvas, state_->messages, window, text_scale_);
  purge_.draw(canvas, window, text_scale_);
  if (state_->status) {
    vexa::ui::toast::paint_transient(canvas, text_, rect_, *state_->status,
                                     views::status_tone(*state_->status));
  }
  if (reference_.is_open()) {
    reference_.place(window, text_scale_);
    reference_.draw(canvas);
  }
}

// Offers the event to the overlays in priority order; true means consumed. The shortcut reference
// and the purge confirmation take every event while open. The setup sheet (7) is tried before the
// composer (4).
bool MailApp::route_overlays(const vexa::ui::Event& event, vexa::persist::Document& doc) {
  const vexa::ui::Rect window = window_rect();
  // 2. Shortcut reference.
  if (reference_.is_open()) {
    reference_.place(window, text_scale_);
    reference_.handle_event(event, scale_factor_);
    return true;
  }
  // 3. Permanent-deletion confirmation.
  if (purge_.is_open()) {
    switch (purge_.handle_event(event, window)) {
      case BulkPurgeConfirmation::Input::Confirm:
        confirm_purge(doc);
        dispatch_intents(&doc);
        break;
      case BulkPurgeConfirmation::Input::Cancel:
        purge_.close();
        break;
      case BulkPurgeConfirmation::Input::Swallowed:
        break;
    }
    return true;
  }
  // 7. Account setup sheet: modal, so it takes everything. It is drawn above the composer
  // window, so while both are open (the sidebar's "Add account" beside a composer) it is the one
  // the user sees and types into, and it goes first.
  if (sheet_.is_open()) {
    sheet_.place(window, text_scale_);
    sheet_.handle_event(event, doc, *this);
    dispatch_intents(&doc);
    return true;
  }
  // 4. Composer window: moving and resizing by its frame, everything else to the composer. Keys
  // are always its own; a press outside the window goes on to the layers below.
  if (core_.composer().open && composer_ui_.is_open()) {
    composer_window_.place(window);
    composer_ui_.place(composer_window_.rect(), text_scale_);
    if (const auto* pointer = std::get_if<vexa::ui::PointerEvent>(&event)) {
      using Type = vexa::ui::PointerEvent::Type;
      const vexa::ui::Point at{pointer->x, pointer->y};
      // A drag in progress moves or resizes the window and takes the move.
      if (pointer->type == Type::Move && composer_window_.drag(at)) return true;
      if (pointer->type == Type::Release && composer_window_.grabbed()) {
        composer_window_.release();
        return true;
      }
      // A primary press on the frame starts a grab.
      if (pointer->type == Type::Press && pointer->button == vexa::ui::PointerButton::Primary &&
          composer_window_.press(at) != ComposerWindow::Grab::None) {
        return true;
      }
      if (pointer->type == Type::Press && !composer_window_.rect().contains(at)) {
        // Falls through to the layers below.
      } else {
        composer_action(composer_ui_.handle_event(event, doc), doc);
        dispatch_intents(&doc);
        return true;
      }
    } else if (const auto* scroll = std::get_if<vexa::ui::ScrollEvent>(&event);
               scroll == nullptr || composer_window_.rect().contains({scroll->x, scroll->y})) {
      // Keys, text and other non-pointer events always go to the composer; scroll events go to it
      // only when they are over its window.
      composer_action(composer_ui_.handle_event(event, doc), doc);
      dispatch_intents(&doc);
      return true;
    }
  }
  // 5. Context menu.
  if (context_menu_.is_open()) {
    // The menu may let an event through with consumed false, and an activation still runs in that
    // case.
    ContextMenu::Outcome outcome = context_menu_.handle_event(event, window, text_scale_);
    if (outcome.activate) {
      activate_context_entry(*outcome.activate, doc);
      dispatch_intents(&doc);
    }
    if (outcome.consumed) return true;
  }
  // 6. Welcome panel.
  if (welcome_shown()) {
    auto result = welcome_.handle_event(event, doc);
    // The activation is taken after each event, and setup opens in the next sync.
    if (welcome_.take_activated()) open_setup_request_ = true;
    if (result == vexa::ui::EventResult::Consumed) return true;
  }
  return false;
}

vexa::ui::EventResult MailApp::route_to_panes(const vexa::ui::Event& event,
                                              vexa::persist::Document& doc) {
  return main_view_->handle_event(event, doc);
}

bool MailApp::run_main_view_shortcut(const vexa::ui::Event& event, vexa::persist::Document& doc) {
  const auto* key = std::get_if<vexa::ui::KeyEvent>(&event);
  // Ignored while the search field has focus, so typing there is not read as shortcuts. The hooks
  // give run_shortcut access to the reference, the composer and refresh.
  if (key == nullptr || !key->pressed || state_->search_focus) return false;
  std::optional<Shortcut> shortcut = match_shortcut(*key);
  if (!shortcut) return false;
  ShortcutHooks hooks;
  hooks.open_reference = [this] { reference_.open(); };
  hooks.compose_new = [this] { state_->queue(intent::ComposeNew{}); };
  hooks.refresh = [this] { core_.start_refresh(); };
  if (!run_shortcut(*shortcut, commands_, *state_, doc, hooks)) return false;
  dispatch_intents(&doc);
  return true;
}

vexa::ui::EventResult MailApp::handle_event(const vexa::ui::Event& event,
                                            vexa::persist::Document& doc) {
  // 1. The pointer position, for hovering and tooltips (events arrive in logical pixels).
  if (const auto* pointer = std::get_if<vexa::ui::PointerEvent>(&event)) {
    // Only moves update the stored pointer position.
    if (pointer->type == vexa::ui::PointerEvent::Type::Move)
      state_->pointer = {pointer->x, pointer->y};
  }
  if (route_overlays(event, doc)) {
    redraw_ = true;
    return vexa::ui::EventResult::Consumed;
  }
  // 8. The panes, then the main-view shortcuts for what they left.
  const vexa::ui::EventResult panes = route_to_panes(event, doc);
  // Intents the panes queued are handled before the shortcut check, and the shell requests they
  // made are applied before returning.
  dispatch_intents(&doc);
  // Shortcuts run only for events the panes ignored.
  const bool consumed =
      panes == vexa::ui::EventResult::Consumed || run_main_view_shortcut(event, doc);
  apply_shell_requests();
  if (consumed) {
    redraw_ = true;
    return vexa::ui::EventResult::Consumed;
  }
  return vexa::ui::EventResult::Ignored;
}

bool MailApp::perform_semantic_action(std::string_view id, std::string_view action,
                                      vexa::persist::Document& doc) {
  bool done = false;
  // Routes by id prefix. Setup ids go to the sheet. Compose ids go to the composer only while it
  // is open and the sheet is closed. The welcome button works only while shown. Everything else
  // goes to core::perform_semantic_action.
  if (id.starts_with("mail.setup:")) {
    done = sheet_.perform_semantic_action(id, action, *this);
  } else if (id.starts_with("mail.compose:")) {
    const auto performed = core_.composer().open && !sheet_.is_open()
                               ? composer_ui_.perform_semantic_action(id, action)
                               : std::nullopt;
    done = performed.has_value();
    if (performed) composer_action(*performed, doc);
  } else if (id == "mail.add-account") {
    done = welcome_shown() && action == "activate";
    if (done) open_setup(std::nullopt);
  } else {
    done = core::perform_semantic_action(*this, id, action, doc);
  }
  if (!done) return false;
  dispatch_intents(&doc);
  apply_shell_requests();
  redraw_ = true;
  return true;
}

bool MailApp::set_semantic_value(std::string_view id, std::string_view value,
                                 vexa::persist::Document& /*doc*/) {
  // Compose ids need an open composer. Every other id goes to the setup sheet, which decides
  // whether it applies.
  const bool done = id.starts_with("mail.compose:")
                        ? core_.composer().open && composer_ui_.set_semantic_value(id, value)
                        : sheet_.set_semantic_value(id, value, *this);
  if (!done) return false;
  redraw_ = true;
  return true;
}

vexa::ui::AccessNode MailApp::accessibility() const {
  // Follows the same precedence as route_overlays: reference, purge, sheet, composer, context
  // menu, then the welcome panel, and the main view last.
  if (reference_.is_open()) return reference_.accessibility();
  if (purge_.is_open()) return purge_.accessibility();
  if (sheet_.is_open()) return sheet_.accessibility();
  if (core_.composer().open && composer_ui_.is_open()) return composer_ui_.accessibility();
  if (context_menu_.is_open()) return context_menu_.accessibility(state_->messages);
  if (welcome_shown()) {
    vexa::ui::AccessNode root;
    root.role = "application";
    root.name = "Mail";
    root.id = "mail";
    root.children.push_back(welcome_.accessibility());
    return root;
  }
  return main_view_tree(*state_, commands_.visible_list(), core_.busy(),
                        main_view_->current_view());
}

}  // namespace mail::core
