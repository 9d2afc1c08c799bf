// Shows one HTML message body in the window host's web engine, in the mail document of the
// chosen mode, and reports on standard output (JSON lines) what the page did:
//
//   web_view_probe --mode blocked|allowed --html FILE [--settle-ms N] [--size WxH]
//   web_view_probe --mode blocked|allowed --bench N --html FILE [--html FILE ...]
//
// {"event":"ready"} once the page loaded, {"event":"link","url":...} for each followed link,
// and {"event":"done","title":...,"uri":...} at the end: --settle-ms after ready (default 1500),
// or earlier on a "quit" line on standard input. The window is undecorated, titled
// "web-view-probe", and the page fills it.
//
// With --bench, N pages are shown one after another (cycling through the files) once the first
// is ready, each timed from the request to the first frame painted with it, and
// {"event":"bench","ms":[...]} is printed before "done".
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "views/html_document.h"
#include "web_engine.h"

namespace {

struct Probe {
  GtkWidget* window = nullptr;
  GtkWidget* overlay = nullptr;
  std::unique_ptr<vexa::ui::WebLayer> layer;
  std::shared_ptr<vexa::ui::WebViewEngine> engine;
  GMainLoop* loop = nullptr;
  int width = 900;
  int height = 700;
  int settle_ms = 1500;
  bool ready = false;
  bool done = false;
  guint settle = 0;
  int status = 0;
  // Benchmark: the pages, how many loads remain, and the load being timed.
  std::vector<std::string> pages;
  int bench_left = 0;
  std::size_t next_page = 0;
  std::chrono::steady_clock::time_point started;
  bool committed = false;
  bool timing = false;
  std::vector<double> timings;
};

void start_settle(Probe& p);
void show_next(Probe& p);

vexa::ui::WebLoad page_load(const std::string& html, mail::views::RemoteContent mode) {
  return {mail::views::document_url(
      mail::views::html_document(mail::views::content_security_policy(mode), html))};
}

mail::views::RemoteContent g_mode = mail::views::RemoteContent::Blocked;

void print(const nlohmann::json& line) {
  std::cout << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << std::endl;
}

WebKitWebView* find_view(GtkWidget* overlay) {
  for (GtkWidget* w = gtk_widget_get_first_child(overlay); w != nullptr;
       w = gtk_widget_get_next_sibling(w)) {
    if (WEBKIT_IS_WEB_VIEW(w)) return WEBKIT_WEB_VIEW(w);
  }
  return nullptr;
}

void finish(Probe& p) {
  if (p.done) return;
  p.done = true;
  WebKitWebView* view = find_view(p.overlay);
  const char* title = view != nullptr ? webkit_web_view_get_title(view) : nullptr;
  const char* uri = view != nullptr ? webkit_web_view_get_uri(view) : nullptr;
  print({{"event", "done"},
         {"title", title != nullptr ? title : ""},
         {"uri", uri != nullptr ? uri : ""}});
  g_main_loop_quit(p.loop);
}

gboolean on_settled(gpointer data) {
  auto& p = *static_cast<Probe*>(data);
  p.settle = 0;
  finish(p);
  return G_SOURCE_REMOVE;
}

// What the host's frames do: deliver the engine's events and present the view over the window.
gboolean on_frame(gpointer data) {
  auto& p = *static_cast<Probe*>(data);
  for (auto& event : p.engine->drain_events()) {
    if (std::holds_alternative<vexa::ui::WebReady>(event) && !p.ready) {
      p.ready = true;
      print({{"event", "ready"}});
      if (p.bench_left > 0) {
        show_next(p);
      } else {
        start_settle(p);
      }
    } else if (const auto* link = std::get_if<vexa::ui::WebLinkActivated>(&event)) {
      print({{"event", "link"}, {"url", link->url}});
    } else if (const auto* gone = std::get_if<vexa::ui::WebUnavailable>(&event)) {
      print({{"event", "error"}, {"error", gone->reason}});
      p.status = 1;
      finish(p);
    }
  }
  p.layer->begin_frame();
  p.engine->present({0, 0, static_cast<double>(p.width), static_cast<double>(p.height)});
  p.layer->end_frame();
  return G_SOURCE_CONTINUE;
}

void start_settle(Probe& p) {
  p.settle = g_timeout_add(static_cast<guint>(p.settle_ms), on_settled, &p);
}

void on_bench_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<Probe*>(data)->committed = true;
}

// The first frame painted after the timed page committed (and the view shows it).
void on_after_paint(GdkFrameClock*, gpointer data) {
  auto& p = *static_cast<Probe*>(data);
  if (!p.timing || !p.committed) return;
  p.timing = false;
  const auto took = std::chrono::steady_clock::now() - p.started;
  p.timings.push_back(std::chrono::duration<double, std::milli>(took).count());
  --p.bench_left;
  if (p.bench_left > 0) {
    show_next(p);
  } else {
    print({{"event", "bench"}, {"ms", p.timings}});
    start_settle(p);
  }
}

void show_next(Probe& p) {
  p.committed = false;
  p.timing = true;
  p.started = std::chrono::steady_clock::now();
  const std::string& html = p.pages[p.next_page++ % p.pages.size()];
  p.engine->send(page_load(html, g_mode));
}

gboolean on_stdin(GIOChannel* channel, GIOCondition, gpointer data) {
  auto& p = *static_cast<Probe*>(data);
  gchar* line = nullptr;
  const GIOStatus status = g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr);
  const std::string text = line != nullptr ? line : "";
  g_free(line);
  if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) return G_SOURCE_REMOVE;
  if (text.starts_with("quit")) finish(p);
  return G_SOURCE_CONTINUE;
}

gboolean on_deadline(gpointer data) {
  auto& p = *static_cast<Probe*>(data);
  if (!p.ready) {
    print({{"event", "error"}, {"error", "the page did not load in time"}});
    p.status = 1;
  }
  finish(p);
  return G_SOURCE_REMOVE;
}

int usage() {
  std::fprintf(stderr,
               "usage: web_view_probe --mode blocked|allowed --html FILE [--settle-ms N] "
               "[--size WxH]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Probe p;
  std::string mode_name;
  std::vector<std::string> files;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    const std::string value = argv[i + 1];
    if (flag == "--mode") {
      mode_name = value;
    } else if (flag == "--html") {
      files.push_back(value);
    } else if (flag == "--bench") {
      p.bench_left = std::atoi(value.c_str());
    } else if (flag == "--settle-ms") {
      p.settle_ms = std::atoi(value.c_str());
    } else if (flag == "--size") {
      if (std::sscanf(value.c_str(), "%dx%d", &p.width, &p.height) != 2) return usage();
    } else {
      return usage();
    }
  }
  if ((mode_name != "blocked" && mode_name != "allowed") || files.empty()) return usage();
  for (const std::string& file : files) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      print({{"event", "error"}, {"error", "cannot read " + file}});
      return 1;
    }
    std::stringstream html;
    html << in.rdbuf();
    p.pages.push_back(html.str());
  }

  gtk_disable_setlocale();
  if (!gtk_init_check()) {
    print({{"event", "error"}, {"error", "no display"}});
    return 1;
  }
  p.loop = g_main_loop_new(nullptr, FALSE);
  p.window = gtk_window_new();
  gtk_window_set_title(GTK_WINDOW(p.window), "web-view-probe");
  gtk_window_set_decorated(GTK_WINDOW(p.window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(p.window), p.width, p.height);
  p.overlay = gtk_overlay_new();
  GtkWidget* below = gtk_drawing_area_new();
  gtk_widget_set_hexpand(below, TRUE);
  gtk_widget_set_vexpand(below, TRUE);
  gtk_overlay_set_child(GTK_OVERLAY(p.overlay), below);
  GtkWidget* above = gtk_drawing_area_new();
  gtk_widget_set_can_target(above, FALSE);
  gtk_overlay_add_overlay(GTK_OVERLAY(p.overlay), above);
  gtk_window_set_child(GTK_WINDOW(p.window), p.overlay);
  p.layer = std::make_unique<vexa::ui::WebLayer>(p.overlay, above, [] {});
  p.engine = p.layer->create_engine();
  if (!p.engine) {
    print({{"event", "error"}, {"error", "no web engine"}});
    return 1;
  }
  gtk_window_present(GTK_WINDOW(p.window));

  g_mode = mode_name == "allowed" ? mail::views::RemoteContent::Allowed
                                  : mail::views::RemoteContent::Blocked;
  p.engine->send(vexa::ui::WebRules{std::string(mail::views::content_rules(g_mode))});
  p.engine->send(page_load(p.pages[0], g_mode));
  if (p.bench_left > 0) {
    g_signal_connect(find_view(p.overlay), "load-changed", G_CALLBACK(on_bench_load_changed), &p);
    GdkFrameClock* clock = gtk_widget_get_frame_clock(p.window);
    if (clock == nullptr) {
      print({{"event", "error"}, {"error", "the window has no frame clock"}});
      return 1;
    }
    g_signal_connect(clock, "after-paint", G_CALLBACK(on_after_paint), &p);
  }

  g_timeout_add(16, on_frame, &p);
  g_timeout_add_seconds(30, on_deadline, &p);
  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_stdin, &p);
  g_main_loop_run(p.loop);
  g_io_channel_unref(input);
  p.engine.reset();
  p.layer.reset();
  gtk_window_destroy(GTK_WINDOW(p.window));
  g_main_loop_unref(p.loop);
  return p.status;
}
