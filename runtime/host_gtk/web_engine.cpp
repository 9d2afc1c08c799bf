/*
 * Hosts locked-down WebKit views inside a GTK overlay for the program's web widgets. create_engine
 * builds one view per Slot; the returned WebKitEngine owns the slot while the WebLayer keeps only
 * a weak reference. Requests are queued on the slot and run in order: content rules compile
 * asynchronously into a per-slot store, and a load starts only once rules are in force. Navigation
 * policy admits only the requested page and its anchors, and user link clicks become events that
 * the engine drains. Each frame, begin_frame clears placements, present records a rectangle, and
 * end_frame schedules an idle apply that moves, shows or hides views after the paint.
 */
#include "web_engine.h"

#include <glib/gstdio.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "vexa/log.h"

namespace vexa::ui {
namespace {

constexpr const char* kTarget = "vexa::host";

// Returns a new settings object that the caller owns; create_engine hands it to the view and then
// drops its own reference.
WebKitSettings* locked_down_settings() {
  WebKitSettings* s = webkit_settings_new();
  webkit_settings_set_enable_javascript(s, FALSE);
  webkit_settings_set_enable_javascript_markup(s, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(s, FALSE);
  webkit_settings_set_enable_page_cache(s, FALSE);
  webkit_settings_set_enable_webgl(s, FALSE);
  webkit_settings_set_enable_webaudio(s, FALSE);
  webkit_settings_set_enable_webrtc(s, FALSE);
  webkit_settings_set_enable_media_stream(s, FALSE);
  webkit_settings_set_enable_mediasource(s, FALSE);
  webkit_settings_set_enable_encrypted_media(s, FALSE);
  webkit_settings_set_media_playback_requires_user_gesture(s, TRUE);
  webkit_settings_set_enable_html5_local_storage(s, FALSE);
  webkit_settings_set_enable_html5_database(s, FALSE);
  webkit_settings_set_enable_developer_extras(s, FALSE);
  webkit_settings_set_enable_fullscreen(s, FALSE);
  webkit_settings_set_allow_modal_dialogs(s, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(s, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(s, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(s, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(s, FALSE);
  // No GPU here, and a mail page needs no compositing.
  webkit_settings_set_hardware_acceleration_policy(s, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  return s;
}

bool keeps_menu_item(WebKitContextMenuItem* item) {
  switch (webkit_context_menu_item_get_stock_action(item)) {
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
      return true;
    default:
      return false;
  }
}

}  // namespace

// One view and its state; the engine handed to the program is a thin owner of it.
struct WebLayer::Slot : std::enable_shared_from_this<Slot> {
  // Borrowed from the layer; the slot takes no reference to it.
  GtkWidget* overlay = nullptr;
  GtkWidget* view = nullptr;  // a reference of our own
  WebKitUserContentManager* content = nullptr;
  WebKitUserContentFilterStore* store = nullptr;
  std::string store_dir;
  GCancellable* cancel = nullptr;
  // The layer's callback, run whenever an event is queued or the page commits, so the host gets
  // another frame.
  std::function<void()> wake;

  std::deque<WebRequest> queue;
  bool compiling = false;
  // A repeated WebRules request with the same JSON reuses its filter; the destructor unreferences
  // each filter.
  std::map<std::string, WebKitUserContentFilter*> compiled;  // by rule list
  // False while a compile runs and after a failed one; loads are refused while it is false.
  bool rules_in_force = false;
  // Makes the store identifiers unique: the first compile saves as "rules-1", the next as
  // "rules-2".
  int compiles = 0;
  std::string loading;     // the one navigation the view may make
  bool committed = false;  // the page shown is `loading`'s
  // Only fail clears it, so WebReady is emitted once until the view fails.
  bool ready_sent = false;
  // Cleared by begin_frame and set by present, so a view that is not presented in a frame gets
  // hidden.
  std::optional<Rect> presented;
  bool shown = false;
  std::vector<WebEvent> events;

  // Cancels the pending compile first; its callback then finds the slot gone through its weak
  // reference. Disconnecting the handlers bound to this slot keeps the view's signals from
  // reaching a freed slot.
  ~Slot() {
    if (cancel != nullptr) {
      g_cancellable_cancel(cancel);
      g_object_unref(cancel);
    }
    if (view != nullptr) {
      g_signal_handlers_disconnect_by_data(view, this);
      if (gtk_widget_get_parent(view) == overlay) {
        gtk_overlay_remove_overlay(GTK_OVERLAY(overlay), view);
      }
      g_object_unref(view);
    }
    for (auto& [json, filter] : compiled) webkit_user_content_filter_unref(filter);
    if (content != nullptr) g_object_unref(content);
    if (store != nullptr) g_object_unref(store);
    if (!store_dir.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(store_dir, ignored);
    }
  }

  void emit(WebEvent event) {
    events.push_back(std::move(event));
    if (wake) wake();
  }

  // Clearing ready_sent lets a later finished load report WebReady again.
  void fail(std::string reason) {
    log::warn(kTarget, "web view: unavailable", {{"error", reason}});
    ready_sent = false;
    emit(WebUnavailable{std::move(reason)});
  }

  // at() throws for an unknown JSON, so this is reached only after a contains check or a
  // successful compile. The new filter replaces whatever was installed before.
  void install(const std::string& json) {
    webkit_user_content_manager_remove_all_filters(content);
    webkit_user_content_manager_add_filter(content, compiled.at(json));
    rules_in_force = true;
  }

  // Carries out the queue in order; a load waits behind rules that are still compiling.
  void pump() {
    while (!queue.empty() && !compiling) {
      WebRequest request = std::move(queue.front());
      queue.pop_front();
      if (auto* rules = std::get_if<WebRules>(&request)) {
        if (compiled.contains(rules->json)) {
          install(rules->json);
          continue;
        }
        // Stops the pump; on_compiled resumes it, so later requests wait behind the compile.
        compile(rules->json);
        return;
      }
      const std::string& url = std::get<WebLoad>(request).url;
      if (!rules_in_force) {
        // Never unfiltered: a load whose rules failed stays undone.
        log::warn(kTarget, "web view: load refused without content rules");
        continue;
      }
      // Set before the load starts so that the policy and load handlers recognise this navigation.
      // Clearing committed keeps the view hidden until WebKit commits the page.
      loading = url;
      committed = false;
      webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), loading.c_str());
    }
  }

  void compile(const std::string& json) {
    compiling = true;
    // Whatever was in force belongs to another mode: nothing may load under it meanwhile.
    webkit_user_content_manager_remove_all_filters(content);
    rules_in_force = false;
    GBytes* source = g_bytes_new(json.data(), json.size());
    const std::string id = "rules-" + std::to_string(++compiles);
    // The compile may answer after the view is gone: it finds out through the weak owner.
    auto* pending = new Pending{weak_from_this(), json};
    // The raw Pending is adopted by on_compiled, which runs once for the save, cancelled or not.
    webkit_user_content_filter_store_save(store, id.c_str(), source, cancel, on_compiled, pending);
    g_bytes_unref(source);
  }

  struct Pending {
    std::weak_ptr<Slot> slot;
    std::string json;
  };

  static void on_compiled(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    GError* error = nullptr;
    WebKitUserContentFilter* filter = webkit_user_content_filter_store_save_finish(
        WEBKIT_USER_CONTENT_FILTER_STORE(source), result, &error);
    const auto slot = pending->slot.lock();
    if (!slot) {
      if (filter != nullptr) webkit_user_content_filter_unref(filter);
      if (error != nullptr) g_error_free(error);
      return;
    }
    // Both outcomes end the compile, so pump can continue.
    slot->compiling = false;
    if (filter == nullptr) {
      std::string text = error != nullptr ? error->message : "unknown error";
      if (error != nullptr) g_error_free(error);
      // The loads queued behind these rules must not run under none.
      while (!slot->queue.empty() && std::holds_alternative<WebLoad>(slot->queue.front())) {
        // For a queue of Load a, Load b, Rules r, Load c, only a and b are dropped; r is compiled
        // next and c waits for it.
        slot->queue.pop_front();
      }
      slot->committed = false;
      slot->fail("the content rules did not compile: " + text);
      slot->pump();
      return;
    }
    // Cached under the JSON carried in Pending, because the queued request is already gone.
    slot->compiled.emplace(pending->json, filter);
    slot->install(pending->json);
    slot->pump();
  }

  // With loading "P", both "P" and "P#s" match, while "Px" and a shorter "Q" do not. When nothing
  // is loading, nothing matches.
  bool is_own_navigation(const std::string& uri) const {
    if (loading.empty() || uri.size() < loading.size()) return false;
    if (uri.compare(0, loading.size(), loading) != 0) return false;
    // The page itself, or a jump to one of its own anchors.
    return uri.size() == loading.size() || uri[loading.size()] == '#';
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data) {
    auto* slot = static_cast<Slot*>(data);
    // Only the page's own responses get through. Every branch returns TRUE, which marks the
    // decision as taken here.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
      WebKitURIResponse* response =
          webkit_response_policy_decision_get_response(WEBKIT_RESPONSE_POLICY_DECISION(decision));
      const char* uri = webkit_uri_response_get_uri(response);
      if (uri != nullptr && slot->is_own_navigation(uri)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string target = uri != nullptr ? uri : "";
    // Only a plain navigation action may proceed; any other decision type for the same page is
    // refused.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && slot->is_own_navigation(target)) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    webkit_policy_decision_ignore(decision);
    // Only a click by the user is a request to open something; anything the page does on its
    // own (refresh, form, script) is dropped without a word.
    if (webkit_navigation_action_get_navigation_type(action) ==
            WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
        webkit_navigation_action_is_user_gesture(action) && !target.empty()) {
      slot->emit(WebLinkActivated{target});
    }
    return TRUE;
  }

  // Waking on commit lets the next frame's placement show the view. WebReady goes out at the first
  // finish of the current page.
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* slot = static_cast<Slot*>(data);
    const char* uri = webkit_web_view_get_uri(view);
    const bool current = uri != nullptr && slot->is_own_navigation(uri);
    if (event == WEBKIT_LOAD_COMMITTED && current) {
      slot->committed = true;
      if (slot->wake) slot->wake();
    } else if (event == WEBKIT_LOAD_FINISHED && current && !slot->ready_sent) {
      slot->ready_sent = true;
      slot->emit(WebReady{});
    }
  }

  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error,
                                 gpointer data) {
    auto* slot = static_cast<Slot*>(data);
    // A refused navigation is reported as a cancelled load; only the page itself matters.
    if (uri == nullptr || slot->loading != uri) return TRUE;
    // Cancelled loads and policy interruptions are expected and stay silent. Returning TRUE in
    // every case keeps WebKit's own error page from being shown.
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return TRUE;
    if (g_error_matches(error, WEBKIT_POLICY_ERROR,
                        WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
      return TRUE;
    }
    log::warn(kTarget, "web view: page did not load", {{"error", error->message}});
    return TRUE;
  }

  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult*,
                                  gpointer) {
    // Walks from the end so that a removal never shifts an item not yet visited.
    for (guint i = webkit_context_menu_get_n_items(menu); i > 0; --i) {
      WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, i - 1);
      if (!keeps_menu_item(item)) webkit_context_menu_remove(menu, item);
    }
    // An empty menu is no menu.
    return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
  }

  // Clearing committed hides the view at the next placement.
  static void on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    auto* slot = static_cast<Slot*>(data);
    slot->committed = false;
    slot->fail("the page's process ended");
  }

  // Where the last painted frame wants the view; applied after the paint (below).
  struct Placement {
    bool show = false;
    // Defaults to a 1×1 box, matching the view's minimum size request.
    int left = 0, top = 0, width = 1, height = 1;
    friend bool operator==(const Placement&, const Placement&) = default;
  };
  // wanted is what the last frame settled; applied is what the widget shows now.
  Placement wanted;
  Placement applied;

  void settle_placement() {
    Placement p;
    p.show = presented.has_value() && committed;
    // A view shows only when it was presented this frame and its page has committed.
    if (p.show) {
      const Rect r = *presented;
      p.left = static_cast<int>(std::floor(r.left));
      p.top = static_cast<int>(std::floor(r.top));
      // Snapped outward to whole pixels: left 10.4 and right 110.6 give left 10 and width 101.
      // Width and height never drop below 1.
      p.width = std::max(1, static_cast<int>(std::ceil(r.right)) - p.left);
      p.height = std::max(1, static_cast<int>(std::ceil(r.bottom)) - p.top);
    } else {
      // Hiding keeps the last geometry, so only the show flag differs and the margins stay put.
      p.left = applied.left, p.top = applied.top;
      p.width = applied.width, p.height = applied.height;
    }
    wanted = p;
  }

  // Widgets must not move or change visibility while the window paints, so the frame's wish is
  // applied once the paint is over; GTK then lays out and paints again.
  void apply_placement() {
    if (wanted == applied) return;
    if (wanted.show) {
      // Filling the overlay less the margins: a page's natural size must not stretch the view.
      const int right = gtk_widget_get_width(overlay) - wanted.left - wanted.width;
      const int bottom = gtk_widget_get_height(overlay) - wanted.top - wanted.height;
      gtk_widget_set_margin_start(view, wanted.left);
      gtk_widget_set_margin_top(view, wanted.top);
      gtk_widget_set_margin_end(view, std::max(0, right));
      gtk_widget_set_margin_bottom(view, std::max(0, bottom));
    }
    if (wanted.show != applied.show) {
      log::debug(kTarget, "web view: shown", {{"shown", wanted.show ? "true" : "false"}});
      gtk_widget_set_opacity(view, wanted.show ? 1 : 0);
      // A hidden view takes neither pointer input nor focus.
      gtk_widget_set_can_target(view, wanted.show);
      gtk_widget_set_focusable(view, wanted.show);
    }
    applied = wanted;
    shown = applied.show;
  }
};

namespace {

// Holds a share of one slot; once the last holder drops it, the slot is destroyed and the layer's
// weak reference expires.
class WebKitEngine final : public WebViewEngine {
 public:
  explicit WebKitEngine(std::shared_ptr<WebLayer::Slot> slot) : slot_(std::move(slot)) {}

  void send(WebRequest request) override {
    slot_->queue.push_back(std::move(request));
    slot_->pump();
  }
  // Hands over and empties the queued events in one step.
  std::vector<WebEvent> drain_events() override { return std::exchange(slot_->events, {}); }
  // Only records the rectangle; end_frame turns it into a placement.
  void present(Rect rect) override { slot_->presented = rect; }
  // The window already delivered the input over the view to the page.
  EventResult handle_event(const Event&) override {
    // Input is reported as consumed only while the view shows; a hidden view leaves events to
    // others.
    return slot_->shown ? EventResult::Consumed : EventResult::Ignored;
  }

 private:
  std::shared_ptr<WebLayer::Slot> slot_;
};

}  // namespace

// overlay and above are borrowed; views are inserted beneath above.
WebLayer::WebLayer(GtkWidget* overlay, GtkWidget* above, std::function<void()> wake)
    : overlay_(overlay), above_(above), wake_(std::move(wake)) {}

WebLayer::~WebLayer() {
  // Otherwise a pending apply would call on_apply with this layer after it is gone.
  if (apply_source_ != 0) g_source_remove(apply_source_);
}

// Returns nullptr when no temporary folder can be made, before any view exists.
std::shared_ptr<WebViewEngine> WebLayer::create_engine() {
  auto slot = std::make_shared<Slot>();
  gchar* dir = g_dir_make_tmp("vexa-web-rules-XXXXXX", nullptr);
  if (dir == nullptr) {
    log::warn(kTarget, "web view: no folder for content rules");
    return nullptr;
  }
  slot->store_dir = dir;
  g_free(dir);
  slot->overlay = overlay_;
  slot->wake = wake_;
  slot->cancel = g_cancellable_new();
  slot->store = webkit_user_content_filter_store_new(slot->store_dir.c_str());
  slot->content = webkit_user_content_manager_new();

  // The cache model is set on the shared default context, so it applies to every view.
  webkit_web_context_set_cache_model(webkit_web_context_get_default(),
                                     WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  WebKitSettings* settings = locked_down_settings();
  // Ephemeral, so the view keeps no cookies or cache on disk.
  WebKitNetworkSession* session = webkit_network_session_new_ephemeral();
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "settings", settings, "user-content-manager",
                              slot->content, "network-session", session, nullptr));
  g_object_unref(settings);
  g_object_unref(session);
  // ref_sink gives the slot a reference of its own, which the destructor drops after removing the
  // view from the overlay.
  slot->view = GTK_WIDGET(g_object_ref_sink(view));
  // The handlers get the raw slot pointer; the destructor disconnects them by that same pointer.
  g_signal_connect(view, "decide-policy", G_CALLBACK(Slot::on_decide_policy), slot.get());
  g_signal_connect(view, "load-changed", G_CALLBACK(Slot::on_load_changed), slot.get());
  g_signal_connect(view, "load-failed", G_CALLBACK(Slot::on_load_failed), slot.get());
  g_signal_connect(view, "context-menu", G_CALLBACK(Slot::on_context_menu), slot.get());
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(Slot::on_terminated), slot.get());

  gtk_widget_set_halign(view, GTK_ALIGN_FILL);
  gtk_widget_set_valign(view, GTK_ALIGN_FILL);
  gtk_widget_set_size_request(view, 1, 1);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), view);
  // Under the upper canvas, so surfaces drawn there cover the page.
  gtk_widget_insert_before(view, overlay_, above_);
  gtk_overlay_set_clip_overlay(GTK_OVERLAY(overlay_), view, TRUE);
  // Hidden by opacity, not unmapped: a page that was never mapped would not paint once shown.
  gtk_widget_set_opacity(view, 0);
  // Until it is shown, the view takes no pointer input.
  gtk_widget_set_can_target(view, FALSE);

  slots_.push_back(slot);
  return std::make_shared<WebKitEngine>(std::move(slot));
}

void WebLayer::begin_frame() {
  // Drops slots whose engines are gone, then clears each placement so this frame's present calls
  // decide visibility afresh.
  std::erase_if(slots_, [](const std::weak_ptr<Slot>& s) { return s.expired(); });
  for (auto& weak : slots_) {
    if (auto slot = weak.lock()) slot->presented.reset();
  }
}

void WebLayer::end_frame() {
  bool moved = false;
  for (auto& weak : slots_) {
    if (auto slot = weak.lock()) {
      slot->settle_placement();
      moved = moved || slot->wanted != slot->applied;
    }
  }
  // At most one idle apply is pending at a time; it clears apply_source_ when it runs.
  if (moved && apply_source_ == 0) {
    apply_source_ = g_idle_add_full(G_PRIORITY_HIGH_IDLE, on_apply, this, nullptr);
  }
}

gboolean WebLayer::on_apply(gpointer self) {
  auto* layer = static_cast<WebLayer*>(self);
  // Cleared first so the next end_frame can schedule another apply.
  layer->apply_source_ = 0;
  for (auto& weak : layer->slots_) {
    if (auto slot = weak.lock()) slot->apply_placement();
  }
  return G_SOURCE_REMOVE;
}

bool WebLayer::owns(GtkWidget* widget) const {
  for (const auto& weak : slots_) {
    const auto slot = weak.lock();
    if (!slot) continue;
    // Walks up from the widget, so any descendant of a view counts as owned.
    for (GtkWidget* w = widget; w != nullptr; w = gtk_widget_get_parent(w)) {
      if (w == slot->view) return true;
    }
  }
  return false;
}

}  // namespace vexa::ui
