/*
 * Installs clipboard set and read callbacks backed by the default GDK display's clipboard. Reads
 * finish asynchronously in on_text, which takes ownership of the heap copy of the caller's
 * callback and deletes it.
 */
#include "clipboard_gtk.h"

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>

#include "vexa/ui/clipboard.h"

namespace vexa::ui {
namespace {

using Done = std::function<void(std::optional<std::string>)>;

GdkClipboard* display_clipboard() {
  GdkDisplay* display = gdk_display_get_default();
  return display != nullptr ? gdk_display_get_clipboard(display) : nullptr;
}

void on_text(GObject* source, GAsyncResult* result, gpointer data) {
  auto* done = static_cast<Done*>(data);
  GError* error = nullptr;
  // Any failed read reaches the callback as nullopt; the error itself is dropped.
  char* text = gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), result, &error);
  std::optional<std::string> answer;
  if (text != nullptr) answer = std::string(text);
  g_free(text);
  if (error != nullptr) g_error_free(error);
  (*done)(std::move(answer));
  delete done;
}

}  // namespace

void install_window_clipboard() {
  clipboard::Backend backend;
  backend.set = [](std::string text) {
    // With no default display the text is silently not set.
    if (GdkClipboard* c = display_clipboard()) gdk_clipboard_set_text(c, text.c_str());
  };
  backend.read = [](Done done) {
    GdkClipboard* c = display_clipboard();
    if (c == nullptr) {
      done(std::nullopt);
      return;
    }
    gdk_clipboard_read_text_async(c, nullptr, on_text, new Done(std::move(done)));
  };
  clipboard::install(std::move(backend));
}

}  // namespace vexa::ui
