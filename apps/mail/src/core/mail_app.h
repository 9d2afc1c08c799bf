#pragma once
// The root widget: owns the shared state, the worker conversation, the welcome panel and the
// per-frame upkeep (events, status clearing, document reconciliation, first connection,
// automatic refresh, selected-account persistence).
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "automation/mail_operation.h"
#include "compose/attachment_pickers.h"
#include "compose/attachment_saving.h"
#include "core/commands.h"
#include "core/mail_core.h"
#include "core/mail_search.h"
#include "core/main_view.h"
#include "core/resources.h"
#include "core/semantic.h"
#include "overlays/bulk_purge.h"
#include "overlays/composer.h"
#include "overlays/composer_window.h"
#include "overlays/context_menu.h"
#include "overlays/setup_sheet.h"
#include "overlays/shortcut_reference.h"
#include "vexa/actions/host.h"
#include "vexa/ui/empty_state.h"
#include "vexa/ui/portal.h"
#include "vexa/ui/text.h"
#include "vexa/ui/widget.h"

namespace mail::core {

class MailApp : public vexa::ui::Widget,
                public vexa::actions::ActionProvider,
                private SemanticHost,
                private SetupHost {
 public:
  MailApp(SharedState state, std::optional<engine::WorkerHandle> worker,
          PersistenceLocation location);
  ~MailApp() override;

  std::string_view type_name() const override { return "MailApp"; }
  void sync(vexa::persist::Document& doc, const vexa::ui::FrameContext& ctx) override;
  std::expected<vexa::ui::LayoutNode, std::string> build_layout(
      vexa::ui::LayoutEngine& engine, const vexa::ui::FrameContext& ctx) override;
  void apply_layout(const vexa::ui::LayoutEngine& engine, vexa::ui::Rect rect) override;
  void draw(vexa::ui::Canvas& canvas) override;
  vexa::ui::EventResult handle_event(const vexa::ui::Event& event,
                                     vexa::persist::Document& doc) override;
  bool perform_semantic_action(std::string_view id, std::string_view action,
                               vexa::persist::Document& doc) override;
  bool set_semantic_value(std::string_view id, std::string_view value,
                          vexa::persist::Document& doc) override;
  vexa::ui::AccessNode accessibility() const override;
  bool needs_idle_sync() const override;
  bool needs_animation_frame() const override;
  std::optional<vexa::ui::Clock::time_point> next_wakeup() override;
  bool needs_redraw() const override;
  void reset_redraw() override;
  std::vector<vexa::ui::Widget*> children() override;
  vexa::ui::Widget* hit_test(vexa::ui::Point p) override;

  // ActionProvider: the resource tree, and automation's three entry points (view, effect and
  // mutable; automation.cpp).
  vexa::actions::Resource publish_resources(const vexa::persist::Document& doc) override;
  std::optional<vexa::actions::Resource> resolve_resource(
      std::string_view address, const vexa::persist::Document& doc) override;
  vexa::actions::Outcome execute_operation(vexa::actions::Admission admission,
                                           const vexa::actions::EncodedAction& action,
                                           vexa::persist::Document& doc,
                                           vexa::actions::Completion done) override;
  std::expected<vexa::actions::Applied, std::string> apply_action(
      const vexa::actions::EncodedAction& action, vexa::persist::Document& doc) override;
  std::shared_ptr<vexa::ui::search::SearchProvider> search_provider() override {
    return search_.provider();
  }
  const MailSearch& search() const { return search_; }

  MailCore& core() { return core_; }
  MailState& state() { return *state_; }
  bool welcome_shown() const;
  bool setup_open() const { return sheet_.is_open(); }
  SetupSheet& setup_sheet() { return sheet_; }
  // The id last saved as the active account (tests).
  const std::optional<std::string>& persisted_account() const { return persisted_account_; }
  void set_persisted_account(std::optional<std::string> id) { persisted_account_ = std::move(id); }

  Commands& commands() override { return commands_; }
  const ContextMenu& context_menu_layer() const { return context_menu_; }
  const BulkPurgeConfirmation& purge_confirmation() const { return purge_; }
  const ShortcutReference& shortcut_reference() const { return reference_; }

  // Runs `change` at the start of the first frame, with the document (scenes whose state is
  // made through the user's own operations).
  void on_first_sync(std::function<void(vexa::persist::Document&)> change) {
    first_sync_ = std::move(change);
  }

  // Runs the queued view intents in order. Without a document, EditDraft opens the composer
  // without loading the stored draft.
  void dispatch_intents(vexa::persist::Document* doc = nullptr);

  // Shell requests from the dispatcher, taken by the navigation shell's integration:
  // ShowReader, ShowList and CloseDrawer.
  bool take_show_reader() { return std::exchange(show_reader_requested_, false); }
  bool take_show_list() { return std::exchange(show_list_requested_, false); }
  bool take_close_drawer() { return std::exchange(close_drawer_requested_, false); }
  MainView& main_view() { return *main_view_; }
  ComposerWindow& composer_window() { return composer_window_; }
  Composer& composer() { return composer_ui_; }

 private:
  void status_upkeep(vexa::ui::Clock::time_point now);
  void reconcile(vexa::persist::Document& doc);
  void surface_draft(vexa::persist::Document& doc);
  void automatic_refresh();
  void persist_selected_account();

  // SemanticHost.
  MailState& mail_state() override { return *state_; }
  ContextMenu& context_menu() override { return context_menu_; }
  void activate_context_entry(std::size_t index, vexa::persist::Document& doc) override;
  bool purge_confirmation_open() const override { return purge_.is_open(); }
  void confirm_purge(vexa::persist::Document& doc) override;
  void cancel_purge() override { purge_.close(); }

  // SetupHost.
  bool has_worker() const override { return core_.has_worker(); }
  std::optional<std::filesystem::path> account_dir() const override;
  void account_saved(std::size_t index) override;
  void account_removed() override;
  void submit_sign_in(std::string email, setup::OAuthProvider provider) override;
  void open_setup(std::optional<std::size_t> editing);

  // Input layers in routing order; each answers whether it took the event.
  bool route_overlays(const vexa::ui::Event& event, vexa::persist::Document& doc);
  // The navigation shell and its panes (integrated separately); Ignored until then.
  vexa::ui::EventResult route_to_panes(const vexa::ui::Event& event, vexa::persist::Document& doc);
  bool run_main_view_shortcut(const vexa::ui::Event& event, vexa::persist::Document& doc);
  void open_composer(const compose::ComposeFields& fields);
  // A reply carries the original's Message-ID and References, so it threads.
  void thread_reply(const MailMessage& original);
  void composer_action(ComposerAction action, vexa::persist::Document& doc);
  void start_attach();
  // The reader's save: a refusal becomes the status line.
  void start_save(const MessageId& id, std::size_t index);
  // The refusal is the caller's to report.
  std::expected<void, std::string> begin_save(const MessageId& id, std::size_t index);
  void poll_pickers();
  bool pickers_pending() const {
    return attach_picker_.has_value() || save_picker_.has_value() || composer_ui_.paste_pending();
  }
  void open_bulk_purge();

  // Automation (automation.cpp).
  struct ServerBefore {
    MessageId id;
    MailMessage message;
    std::string owner;  // the account that fetched it
  };
  ResourceInputs resource_inputs(const vexa::persist::Document& doc) const;
  void tell_servers(const std::vector<ServerBefore>& before, vexa::persist::Document& doc);
  std::expected<const MailMessage*, std::string> loaded_message(std::string_view id) const;
  vexa::actions::Outcome mutable_path(const automation::MailOperation& operation,
                                      vexa::persist::Document& doc);
  vexa::actions::Outcome effect_path(const automation::MailOperation& operation,
                                     vexa::persist::Document& doc, vexa::actions::Completion done);
  vexa::actions::Outcome view_path(const automation::MailOperation& operation,
                                   vexa::persist::Document& doc);
  void reveal_stored_draft(vexa::persist::Document& doc);
  void answer_automation_save(const compose::SaveOutcome& outcome,
                              const compose::PendingSave& pending);
  vexa::ui::Rect window_rect() const;
  // Carries out ShowReader, ShowList and CloseDrawer on the shell.
  void apply_shell_requests();

  SharedState state_;
  MailCore core_;
  Commands commands_{core_};
  std::unique_ptr<MainView> main_view_;
  ComposerWindow composer_window_;
  Composer composer_ui_;
  unsigned composer_resets_ = 0;
  std::optional<vexa::ui::portal::OpenReceiver> attach_picker_;
  std::optional<vexa::ui::portal::SaveReceiver> save_picker_;
  std::optional<compose::PendingSave> pending_save_;
  // The automation client waiting for the save in progress, if it asked for it.
  vexa::actions::Completion automation_save_;
  MailSearch search_;
  vexa::ui::FrameContext layout_ctx_{};
  ContextMenu context_menu_;
  BulkPurgeConfirmation purge_;
  ShortcutReference reference_;
  SetupSheet sheet_;
  bool show_reader_requested_ = false;
  bool show_list_requested_ = false;
  bool close_drawer_requested_ = false;
  vexa::ui::EmptyState welcome_;
  vexa::ui::TextRenderer text_;

  std::optional<std::string> status_seen_;
  std::optional<vexa::ui::Clock::time_point> status_clear_at_;
  std::optional<vexa::ui::Clock::time_point> poll_at_;
  std::optional<std::string> persisted_account_;
  bool redraw_ = true;
  bool open_setup_request_ = false;
  bool first_pass_done_ = false;
  std::function<void(vexa::persist::Document&)> first_sync_;

  // Reconciliation runs only when the document or the store moved since the last pass.
  std::uint64_t reconciled_doc_revision_ = ~0ull;
  std::uint64_t reconciled_store_changes_ = ~0ull;
  std::optional<MessageId> draft_message_id_;
  std::optional<vexa::ui::LayoutNode> welcome_node_;
  float text_scale_ = 1.0f;
  double scale_factor_ = 1.0;
  vexa::ui::Size window_{};
};

}  // namespace mail::core
