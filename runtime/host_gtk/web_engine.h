#pragma once
// The window host's web engine: a WebKit view placed between the window's two canvases, shown
// only for frames that present it. Pages never run scripts, never navigate, and never load
// anything before the content rules sent ahead of them are compiled and in force.
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <vector>

#include "vexa/ui/webview.h"

namespace vexa::ui {

class WebLayer {
 public:
  // Views are stacked in `overlay` right under `above` (the upper canvas). `wake` asks the host
  // for a frame, so that events reach the program without waiting for input.
  WebLayer(GtkWidget* overlay, GtkWidget* above, std::function<void()> wake);
  ~WebLayer();
  WebLayer(const WebLayer&) = delete;
  WebLayer& operator=(const WebLayer&) = delete;

  std::shared_ptr<WebViewEngine> create_engine();
  // Around each painted frame: views not presented in between are hidden.
  void begin_frame();
  void end_frame();
  // Whether `widget` belongs to one of the views (input over it is theirs).
  bool owns(GtkWidget* widget) const;

  // One view and its state (defined with the engine).
  struct Slot;

 private:
  static gboolean on_apply(gpointer self);

  GtkWidget* overlay_;
  GtkWidget* above_;
  guint apply_source_ = 0;
  std::function<void()> wake_;
  std::vector<std::weak_ptr<Slot>> slots_;
};

}  // namespace vexa::ui
