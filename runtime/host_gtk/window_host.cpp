/*
 * Runs one GTK window for a root widget. run() creates a non-unique GtkApplication, builds the
 * window on activate and tears it down once the main loop returns. The window stacks a lower
 * drawing area, the web views and an upper drawing area in an overlay; each paint of the lower
 * area draws both through the FrameLoop, the upper part into a kept image surface that the upper
 * area copies in its own draw. Frames come from a tick callback that runs while the loop's plan
 * asks for ticks and then falls back to one timeout wakeup; input, posted endpoint work, resizes
 * and scale changes all end in request_frame. Widget changes such as pointer targeting and
 * accessibility properties are deferred to idle or timeout sources and are never made during a
 * paint.
 */
#include "window_host.h"

#include <fmt/format.h>
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <optional>

#include "clipboard_gtk.h"
#include "file_picker.h"
#include "frame_loop.h"
#include "url_opener.h"
#include "vexa/actions/endpoint.h"
#include "vexa/log.h"
#include "web_engine.h"
#include "window_input.h"

namespace vexa::ui {
namespace {

constexpr const char* kTarget = "vexa::host";
// Used by run() whenever the configured id fails g_application_id_is_valid, an empty id included.
constexpr const char* kFallbackAppId = "io.vexa.app";

// Unset and empty variables both come back as an empty string, so callers cannot tell them apart.
std::string env_or_empty(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// GTK callbacks receive `this` as user data, so the host must outlive every signal, tick and
// source it connects; run_window keeps it on the stack for the whole run.
class WindowHost {
 public:
  // The loop starts at the requested size and scale 1.0; on_draw replaces both with what GTK
  // reports on the first paint.
  WindowHost(WindowApp& app, std::unique_ptr<Widget> root, std::unique_ptr<persist::Document> doc,
             const WindowOptions& options)
      : app_(app), options_(options), loop_(std::move(root), std::move(doc), options.size, 1.0) {}

  // Clears the title listener and the web engine factory so neither can call into a destroyed
  // host, then frees any kept upper image.
  ~WindowHost() {
    app_.set_title_listener(nullptr);
    install_web_engine_factory(nullptr);
    stop_timers();
    drop_top_surface();
  }

  // Blocks in the GTK main loop and returns its exit status. A fixed argv holding only the program
  // name is passed, so the process's own arguments never reach GApplication.
  int run() {
    std::string id = options_.app_id;
    if (!g_application_id_is_valid(id.c_str())) id = kFallbackAppId;
    // Every launch is its own window: a second start must not hand its scene to the first.
    GtkApplication* gtk_app = gtk_application_new(id.c_str(), G_APPLICATION_NON_UNIQUE);
    app_ref_ = gtk_app;
    g_signal_connect(gtk_app, "activate", G_CALLBACK(on_activate), this);
    // Both signals are handled on the main loop by on_signal; the sources are removed as soon as
    // the loop returns.
    const guint term = g_unix_signal_add(SIGTERM, on_signal, this);
    const guint interrupt = g_unix_signal_add(SIGINT, on_signal, this);
    char program[] = "vexa";
    char* argv[] = {program, nullptr};
    const int status = g_application_run(G_APPLICATION(gtk_app), 1, argv);
    g_source_remove(term);
    g_source_remove(interrupt);
    // stop_timers and stop_serving only zero ids and reset pointers, so running them here again
    // after on_close_request has no further effect.
    stop_timers();
    stop_serving();
    loop_.close();
    // Still open when the loop was stopped without a close (a quit before the window closed).
    input_.reset();
    // Destroying the window emits "destroy", and on_destroy then nulls the widget pointers.
    if (window_ != nullptr) gtk_window_destroy(GTK_WINDOW(window_));
    app_ref_ = nullptr;
    g_object_unref(gtk_app);
    return status;
  }

 private:
  static void on_activate(GtkApplication* gtk_app, gpointer self) {
    static_cast<WindowHost*>(self)->build_window(gtk_app);
  }

  void build_window(GtkApplication* gtk_app) {
    // "activate" can fire more than once; a later one only raises the existing window.
    if (window_ != nullptr) {
      gtk_window_present(GTK_WINDOW(window_));
      return;
    }
    window_ = gtk_application_window_new(gtk_app);
    GtkWindow* window = GTK_WINDOW(window_);
    gtk_window_set_title(window, app_.window_title().c_str());
    // Later title changes from the app reach the window; the null check covers changes after the
    // window is destroyed.
    app_.set_title_listener([this](const std::string& title) {
      if (window_ != nullptr) gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
    });
    gtk_window_set_default_size(window, static_cast<int>(options_.size.width),
                                static_cast<int>(options_.size.height));
    gtk_window_set_resizable(window, options_.resizable);
    gtk_window_set_decorated(window, options_.decorated);
    if (options_.fullscreen) gtk_window_fullscreen(window);

    // Two canvases with native views (web pages) between them: the lower one paints the main
    // view, the upper one what the root draws above pages (sheets, menus, the composer, toasts).
    // The upper one lets the pointer through unless a modal surface shows on it.
    overlay_ = gtk_overlay_new();
    area_ = gtk_drawing_area_new();
    gtk_widget_set_hexpand(area_, TRUE);
    gtk_widget_set_vexpand(area_, TRUE);
    gtk_widget_set_focusable(area_, TRUE);
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(area_), on_draw, this, nullptr);
    g_signal_connect(area_, "resize", G_CALLBACK(on_resize), this);
    g_signal_connect(area_, "notify::scale-factor", G_CALLBACK(on_scale_changed), this);
    gtk_overlay_set_child(GTK_OVERLAY(overlay_), area_);
    top_area_ = gtk_drawing_area_new();
    // The upper canvas starts out letting the pointer through to the pages and the lower canvas;
    // on_targeting changes this after a paint.
    gtk_widget_set_can_target(top_area_, FALSE);
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(top_area_), on_draw_top, this, nullptr);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), top_area_);
    gtk_window_set_child(window, overlay_);
    // A web view that needs the program's attention asks for a frame through this callback.
    web_layer_ = std::make_unique<WebLayer>(overlay_, top_area_, [this] { request_frame(); });
    // Every engine the program creates from now on is a view in this window's layer; the
    // destructor removes the factory.
    install_web_engine_factory([this] { return web_layer_->create_engine(); });

    g_signal_connect(window_, "close-request", G_CALLBACK(on_close_request), this);
    g_signal_connect(window_, "notify::is-active", G_CALLBACK(on_active_changed), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);

    // The overlay is the pointer surface; the last callback tells WindowInput which picked widgets
    // belong to web views, so presses over a page are left to the page.
    input_ = std::make_unique<WindowInput>(
        window_, overlay_, area_, [this](const Event& event) { return deliver(event); },
        [this] { return loop_.scale_factor(); },
        [this](GtkWidget* picked) { return web_layer_ && web_layer_->owns(picked); });

    gtk_accessible_update_property(GTK_ACCESSIBLE(area_), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   app_.window_title().c_str(), -1);
    gtk_window_present(window);
    gtk_widget_grab_focus(area_);
    // Action serving starts only once the window exists; request_frame then installs the first
    // tick.
    serve_actions();
    request_frame();
  }

  // Other programs reach the root's actions through the local endpoint; their requests run here
  // on the main loop.
  void serve_actions() {
    // Roots that are not an ActionProvider, or loops without a document, get no endpoint, and
    // nothing is logged.
    auto* provider = dynamic_cast<actions::ActionProvider*>(loop_.root());
    if (provider == nullptr || loop_.document() == nullptr) return;
    // The ActionHost is given a way to commit the loop's document after it changes it.
    action_host_ = std::make_unique<actions::ActionHost>(
        *provider, *loop_.document(), [this] { return loop_.commit_document(); });
    auto path = actions::endpoint_path(options_.app_id);
    if (!path) {
      log::warn(kTarget, "actions: no endpoint", {{"error", path.error()}});
      return;
    }
    auto endpoint =
        actions::Endpoint::start(*path, *action_host_, provider->search_provider(),
                                 [this](std::function<void()> work) { post(std::move(work)); });
    if (!endpoint) {
      log::warn(kTarget, "actions: no endpoint", {{"error", endpoint.error()}});
      return;
    }
    // Each failure above is only logged; the window works without an endpoint.
    endpoint_ = std::move(*endpoint);
  }

  // Heap bundle carried through the idle source; the destroy notify deletes it whether the source
  // ran or was removed.
  struct Posted {
    WindowHost* host;
    std::function<void()> work;
  };
  // Any thread: runs `work` on the main loop, then lets the frame show what it changed.
  void post(std::function<void()> work) {
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* posted = static_cast<Posted*>(data);
          posted->work();
          posted->host->request_frame();
          return G_SOURCE_REMOVE;
        },
        new Posted{this, std::move(work)},
        [](gpointer data) { delete static_cast<Posted*>(data); });
  }

  // Before the root goes: no request may reach it after.
  void stop_serving() {
    // The endpoint was started with a reference to action_host_, so it has to go first.
    endpoint_.reset();
    action_host_.reset();
  }

  // Every event, consumed or not, requests a frame so that state changes from it get painted.
  EventResult deliver(const Event& event) {
    const EventResult result = loop_.deliver(event);
    if (const auto* key = std::get_if<KeyEvent>(&event)) {
      log::debug(kTarget, "window: key",
                 {{"key", key->key},
                  {"pressed", key->pressed ? "true" : "false"},
                  {"consumed", result == EventResult::Consumed ? "true" : "false"}});
    }
    request_frame();
    return result;
  }

  // One frame at the next display refresh; the tick keeps running only while the root asks.
  void request_frame() {
    // Does nothing while a tick is already installed, before the window exists, after the area is
    // destroyed or once the loop is closed, so callers can call it freely.
    if (tick_id_ != 0 || area_ == nullptr || !loop_.open()) return;
    tick_id_ = gtk_widget_add_tick_callback(area_, on_tick, this, nullptr);
  }

  static gboolean on_tick(GtkWidget*, GdkFrameClock*, gpointer self) {
    return static_cast<WindowHost*>(self)->tick() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
  }

  // Queues both canvases together only when the loop wants a draw. While the plan asks for ticks
  // the callback stays; otherwise it is removed and the plan's wakeup time, if any, is armed.
  bool tick() {
    if (!loop_.open()) {
      tick_id_ = 0;
      return false;
    }
    loop_.run_frame();
    if (loop_.wants_draw()) {
      gtk_widget_queue_draw(area_);
      gtk_widget_queue_draw(top_area_);
    }
    const FramePlan plan = loop_.plan();
    if (plan.tick) return true;
    tick_id_ = 0;
    schedule_wakeup(plan.wakeup);
    return false;
  }

  // Replaces any pending wakeup; a plan without a time leaves none. The wait is rounded up, so
  // 12.3 ms becomes 13 ms and the frame never comes early; a time already past gives 0 and fires
  // on the next loop iteration.
  void schedule_wakeup(std::optional<Clock::time_point> at) {
    if (wakeup_id_ != 0) {
      g_source_remove(wakeup_id_);
      wakeup_id_ = 0;
    }
    if (!at) return;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*at - Clock::now());
    const auto ms = static_cast<guint>(std::max<std::int64_t>(0, wait.count()));
    wakeup_id_ = g_timeout_add(ms, on_wakeup, this);
  }

  static gboolean on_wakeup(gpointer self) {
    auto* host = static_cast<WindowHost*>(self);
    // Cleared first because returning G_SOURCE_REMOVE ends this source; request_frame then starts
    // a new tick.
    host->wakeup_id_ = 0;
    host->request_frame();
    return G_SOURCE_REMOVE;
  }

  void stop_timers() {
    // The tick is removed only while the area exists, since its tick callbacks go with it; every
    // id is zeroed so a second call does nothing.
    if (tick_id_ != 0 && area_ != nullptr) gtk_widget_remove_tick_callback(area_, tick_id_);
    tick_id_ = 0;
    if (wakeup_id_ != 0) g_source_remove(wakeup_id_);
    wakeup_id_ = 0;
    if (targeting_source_ != 0) g_source_remove(targeting_source_);
    targeting_source_ = 0;
    if (accessibility_source_ != 0) g_source_remove(accessibility_source_);
    accessibility_source_ = 0;
  }

  // Size and scale are taken from GTK's paint arguments before drawing, so the loop lays out
  // exactly what is painted. begin_frame and end_frame bracket the draw so web views the root does
  // not present this frame are hidden. The upper image is prepared only if the loop calls the
  // lambda; otherwise `top` stays null.
  static void on_draw(GtkDrawingArea*, cairo_t* cr, int width, int height, gpointer self) {
    auto* host = static_cast<WindowHost*>(self);
    if (!host->loop_.open()) return;
    const int scale = gtk_widget_get_scale_factor(host->area_);
    host->loop_.set_scale_factor(scale);
    host->loop_.resize(Size{static_cast<double>(width), static_cast<double>(height)});
    cairo_t* top = nullptr;
    if (host->web_layer_) host->web_layer_->begin_frame();
    const FrameLoop::Painted painted = host->loop_.draw(cr, [&] {
      top = host->begin_top_surface(width, height, scale);
      return top;
    });
    if (host->web_layer_) host->web_layer_->end_frame();
    // Only the drawing context is freed; the surface is kept for on_draw_top and reused next
    // frame.
    if (top != nullptr) cairo_destroy(top);
    // Read by on_draw_top: when the root drew nothing above the pages, the upper canvas paints
    // nothing even though an old image is still kept.
    host->top_shown_ = painted.top_used;
    const bool modal = painted.top_takes_input;
    // Widgets are not changed while the window paints (a change then disturbs other windows,
    // such as a file chooser opening): the upper canvas is queued with this one from the tick,
    // and whether it takes the pointer is set once the paint is over.
    host->schedule_accessibility();
    // Only a change queues work, and a single pending idle applies whatever value is current when
    // it runs, so two flips before it runs leave just the final state.
    if (modal != host->top_takes_input_) {
      host->top_takes_input_ = modal;
      if (host->targeting_source_ == 0) {
        host->targeting_source_ =
            g_idle_add_full(G_PRIORITY_HIGH_IDLE, on_targeting, host, nullptr);
      }
    }
    if (!host->first_frame_logged_) {
      host->first_frame_logged_ = true;
      log::debug(kTarget, "window: first frame",
                 {{"width", fmt::format("{}", width)},
                  {"height", fmt::format("{}", height)},
                  {"scale", fmt::format("{}", host->loop_.scale_factor())}});
    }
  }

  // GTK 4.8 cannot publish a tree of its own for a drawn canvas: the canvas speaks for the
  // root instead, its name the root's, its description the current view and the control that
  // has the focus. Read at most four times a second, never during a paint.
  void schedule_accessibility() {
    // At most one timeout is pending; paints while it waits add nothing, so the published
    // description can lag the screen by up to 250 ms.
    if (accessibility_source_ != 0) return;
    accessibility_source_ = g_timeout_add(250, on_accessibility, this);
  }

  static gboolean on_accessibility(gpointer self) {
    auto* host = static_cast<WindowHost*>(self);
    host->accessibility_source_ = 0;
    if (host->area_ == nullptr || host->loop_.root() == nullptr) return G_SOURCE_REMOVE;
    // The description is the tree's value plus the focused node: a value "Inbox" with a focused
    // "Search" of role "textbox" gives "Inbox; focused: Search (textbox)".
    const AccessNode tree = host->loop_.root()->accessibility();
    const AccessNode* focused = focused_node(tree);
    std::string description = tree.value;
    if (focused != nullptr) {
      if (!description.empty()) description += "; ";
      description += "focused: " + focused->name;
      if (!focused->role.empty()) description += " (" + focused->role + ")";
    }
    // A root tree without a name falls back to the window title.
    const std::string label = tree.name.empty() ? host->app_.window_title() : tree.name;
    // GTK is told only when the label or description differs from what was last published.
    if (label != host->accessible_label_ || description != host->accessible_description_) {
      host->accessible_label_ = label;
      host->accessible_description_ = description;
      gtk_accessible_update_property(GTK_ACCESSIBLE(host->area_), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                     label.c_str(), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION,
                                     description.c_str(), -1);
    }
    return G_SOURCE_REMOVE;
  }

  // Depth-first and parent before children: returns the first node carrying the "focused" state,
  // or null when none does.
  static const AccessNode* focused_node(const AccessNode& node) {
    if (std::find(node.states.begin(), node.states.end(), "focused") != node.states.end()) {
      return &node;
    }
    for (const AccessNode& child : node.children) {
      if (const AccessNode* found = focused_node(child)) return found;
    }
    return nullptr;
  }

  static gboolean on_targeting(gpointer self) {
    auto* host = static_cast<WindowHost*>(self);
    host->targeting_source_ = 0;
    // The area can be destroyed between the paint that queued this and the idle running.
    if (host->top_area_ != nullptr)
      gtk_widget_set_can_target(host->top_area_, host->top_takes_input_);
    return G_SOURCE_REMOVE;
  }

  // A cleared image of the window's size for the upper canvas, kept between frames.
  cairo_t* begin_top_surface(int width, int height, int scale) {
    if (top_surface_ == nullptr || top_width_ != width || top_height_ != height ||
        top_scale_ != scale) {
      drop_top_surface();
      top_surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(1, width * scale),
                                                std::max(1, height * scale));
      cairo_surface_set_device_scale(top_surface_, scale, scale);
      top_width_ = width;
      top_height_ = height;
      top_scale_ = scale;
    }
    cairo_t* cr = cairo_create(top_surface_);
    cairo_save(cr);
    // Clearing every frame keeps the last frame's drawing from showing through; save/restore keeps
    // the CLEAR operator from reaching the root's drawing.
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_restore(cr);
    return cr;
  }

  void drop_top_surface() {
    if (top_surface_ != nullptr) cairo_surface_destroy(top_surface_);
    top_surface_ = nullptr;
  }

  static void on_draw_top(GtkDrawingArea*, cairo_t* cr, int, int, gpointer self) {
    auto* host = static_cast<WindowHost*>(self);
    // Copies the kept image at the origin without scaling; nothing is painted before the first
    // upper frame or when the last paint did not use it.
    if (host->top_surface_ == nullptr || !host->top_shown_) return;
    cairo_set_source_surface(cr, host->top_surface_, 0, 0);
    cairo_paint(cr);
  }

  static void on_resize(GtkDrawingArea*, int width, int height, gpointer self) {
    auto* host = static_cast<WindowHost*>(self);
    // The loop is resized at once; on_draw sets the size again from its own arguments.
    host->loop_.resize(Size{static_cast<double>(width), static_cast<double>(height)});
    host->request_frame();
  }

  static void on_scale_changed(GObject*, GParamSpec*, gpointer self) {
    auto* host = static_cast<WindowHost*>(self);
    // Both canvases are queued so the next paint rebuilds the upper image at the new scale.
    host->loop_.set_scale_factor(gtk_widget_get_scale_factor(host->area_));
    gtk_widget_queue_draw(host->area_);
    gtk_widget_queue_draw(host->top_area_);
    host->request_frame();
  }

  static void on_active_changed(GObject*, GParamSpec*, gpointer self) {
    auto* host = static_cast<WindowHost*>(self);
    // Window activity becomes input method focus.
    if (host->input_) host->input_->set_focus(gtk_window_is_active(GTK_WINDOW(host->window_)));
  }

  // The root goes first, so that the mail worker ends while the window is still closing.
  static gboolean on_close_request(GtkWindow*, gpointer self) {
    auto* host = static_cast<WindowHost*>(self);
    host->stop_serving();
    host->stop_timers();
    host->loop_.close();
    // The input method lets go of the area while it still exists.
    host->input_.reset();
    log::debug(kTarget, "window: closed");
    // FALSE lets the close go ahead, which destroys the window and leads to on_destroy.
    return FALSE;
  }

  static void on_destroy(GtkWidget*, gpointer self) {
    auto* host = static_cast<WindowHost*>(self);
    // The area's tick callbacks go with it.
    host->tick_id_ = 0;
    host->stop_timers();
    host->input_.reset();
    // With these null, request_frame, on_targeting, on_accessibility and the title listener all
    // treat the window as gone.
    host->area_ = nullptr;
    host->top_area_ = nullptr;
    host->overlay_ = nullptr;
    host->window_ = nullptr;
  }

  static gboolean on_signal(gpointer self) {
    auto* host = static_cast<WindowHost*>(self);
    // A signal while the window is open takes the ordinary close path; one after it is gone quits
    // the application.
    if (host->window_ != nullptr) {
      gtk_window_close(GTK_WINDOW(host->window_));
    } else if (host->app_ref_ != nullptr) {
      g_application_quit(G_APPLICATION(host->app_ref_));
    }
    // The source stays installed so later signals are handled too; run() removes it.
    return G_SOURCE_CONTINUE;
  }

  WindowApp& app_;
  WindowOptions options_;
  FrameLoop loop_;
  GtkApplication* app_ref_ = nullptr;
  GtkWidget* window_ = nullptr;
  GtkWidget* overlay_ = nullptr;
  GtkWidget* area_ = nullptr;
  GtkWidget* top_area_ = nullptr;
  cairo_surface_t* top_surface_ = nullptr;
  // Size and scale top_surface_ was made for; a mismatch makes begin_top_surface rebuild it.
  int top_width_ = 0;
  int top_height_ = 0;
  int top_scale_ = 0;
  bool top_shown_ = false;
  // Last pointer targeting asked for the upper canvas; on_targeting applies it.
  bool top_takes_input_ = false;
  guint targeting_source_ = 0;
  guint accessibility_source_ = 0;
  // Last values given to GTK, so that unchanged ones are not sent again.
  std::string accessible_label_;
  std::string accessible_description_;
  std::unique_ptr<WebLayer> web_layer_;
  std::unique_ptr<actions::ActionHost> action_host_;
  // Declared after action_host_, so on destruction the endpoint goes first, as in stop_serving.
  std::unique_ptr<actions::Endpoint> endpoint_;
  std::unique_ptr<WindowInput> input_;
  guint tick_id_ = 0;
  guint wakeup_id_ = 0;
  bool first_frame_logged_ = false;
};

}  // namespace

// Checks the environment before GTK so a missing display gives a clear message. The error names
// the Wayland display when it is set and the X11 one otherwise; gtk_disable_setlocale has to come
// before initialization.
std::expected<void, std::string> open_window_display() {
  const std::string x11 = env_or_empty("DISPLAY");
  const std::string wayland = env_or_empty("WAYLAND_DISPLAY");
  if (x11.empty() && wayland.empty()) {
    return std::unexpected("no display found (DISPLAY and WAYLAND_DISPLAY are unset)");
  }
  // Number formatting elsewhere assumes the C locale; the window needs none of GTK's own texts.
  gtk_disable_setlocale();
  if (!gtk_init_check()) {
    return std::unexpected(
        fmt::format("could not open the display \"{}\"", wayland.empty() ? x11 : wayland));
  }
  return {};
}

int run_window(WindowApp& app, std::unique_ptr<Widget> root, std::unique_ptr<persist::Document> doc,
               const WindowOptions& options) {
  // The platform services are installed before the host exists; run() then blocks until the window
  // and the application have ended.
  install_window_url_opener();
  install_window_clipboard();
  install_window_file_picker();
  WindowHost host(app, std::move(root), std::move(doc), options);
  return host.run();
}

}  // namespace vexa::ui
