/*
 * Places a web engine inside the UI tree. new_web_engine uses the installed factory and falls back
 * to TestEngine when no factory is set or the factory returns null. WebView stores its viewport,
 * and when drawn it asks the engine to present the part of the viewport inside the canvas clip, in
 * window coordinates. It forwards pointer moves and scrolls that land inside the viewport.
 */
#include "vexa/ui/webview.h"

#include <algorithm>
#include <utility>

#include "vexa/ui/canvas.h"

namespace vexa::ui {
namespace {

// Set once by the window host before the root exists, read on the UI thread only.
WebEngineFactory& factory() {
  // A function-local static that stays empty until install_web_engine_factory sets it.
  static WebEngineFactory installed;
  return installed;
}

}  // namespace

// exchange returns the queue and leaves it empty, so each event is handed out once.
std::vector<WebEvent> TestEngine::drain_events() { return std::exchange(events_, {}); }

std::shared_ptr<WebViewEngine> new_web_engine() {
  if (factory()) {
    if (auto engine = factory()()) return engine;
  }
  return TestEngine::create();
}

void install_web_engine_factory(WebEngineFactory make) { factory() = std::move(make); }

WebView::WebView(std::shared_ptr<WebViewEngine> engine) : engine_(std::move(engine)) {}

WebView& WebView::with_test_id(std::string id) {
  test_id_ = std::move(id);
  return *this;
}

void WebView::set_viewport(Rect rect, double scale) {
  viewport_ = rect;
  rect_ = rect;
  // A zero or negative scale falls back to 1.
  scale_ = scale > 0 ? scale : 1.0;
}

void WebView::draw(Canvas& canvas) {
  const Rect clip = canvas.clip_bounds();
  // Intersects the viewport with the clip, so a viewport spanning 0–100 and a clip spanning 50–200
  // show 50–100.
  const Rect shown{std::max(viewport_.left, clip.left), std::max(viewport_.top, clip.top),
                   std::min(viewport_.right, clip.right), std::min(viewport_.bottom, clip.bottom)};
  if (shown.width() <= 0 || shown.height() <= 0) return;
  canvas.note_native_view();
  engine_->present(canvas.to_window(shown));
}

EventResult WebView::handle_event(const Event& event, persist::Document& /*doc*/) {
  Point at{};
  if (const auto* pointer = std::get_if<PointerEvent>(&event)) {
    // Only pointer moves are forwarded; presses and releases are ignored.
    if (pointer->type != PointerEvent::Type::Move) return EventResult::Ignored;
    at = {pointer->x, pointer->y};
  } else if (const auto* scroll = std::get_if<ScrollEvent>(&event)) {
    at = {scroll->x, scroll->y};
  } else {
    return EventResult::Ignored;
  }
  if (!viewport_.contains(at)) return EventResult::Ignored;
  return engine_->handle_event(event);
}

}  // namespace vexa::ui
