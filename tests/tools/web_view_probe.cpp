// Shows one HTML message body in the window host's web engine, in the mail document of the
// chosen mode, and reports on standard output (JSON lines) what the page did:
//
//   web_view_probe --mode blocked|allowed --html FILE [--settle-ms N] [--size WxH]
//
// {"event":"ready"} once the page loaded, {"event":"link","url":...} for each followed link,
// and {"event":"done","title":...,"uri":...} at the end: --settle-ms after ready (default 1500),
// or earlier on a "quit" line on standard input. The window is undecorated, titled
// "web-view-probe", and the page fills it.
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
};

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
      p.settle = g_timeout_add(static_cast<guint>(p.settle_ms), on_settled, &p);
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
  std::string file;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    const std::string value = argv[i + 1];
    if (flag == "--mode") {
      mode_name = value;
    } else if (flag == "--html") {
      file = value;
    } else if (flag == "--settle-ms") {
      p.settle_ms = std::atoi(value.c_str());
    } else if (flag == "--size") {
      if (std::sscanf(value.c_str(), "%dx%d", &p.width, &p.height) != 2) return usage();
    } else {
      return usage();
    }
  }
  if ((mode_name != "blocked" && mode_name != "allowed") || file.empty()) return usage();
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    print({{"event", "error"}, {"error", "cannot read " + file}});
    return 1;
  }
  std::stringstream html;
  html << in.rdbuf();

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

  const auto mode = mode_name == "allowed" ? mail::views::RemoteContent::Allowed
                                           : mail::views::RemoteContent::Blocked;
  const std::string document =
      mail::views::html_document(mail::views::content_security_policy(mode), html.str());
  p.engine->send(vexa::ui::WebRules{std::string(mail::views::content_rules(mode))});
  p.engine->send(vexa::ui::WebLoad{mail::views::document_url(document)});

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
