#pragma once
// An embedded HTML view. The application talks to its engine through two requests (a
// content-blocking rule list, then a URL to load) and reads back what happened as events. The
// window host gives a real engine; everywhere else the test engine records the requests and never
// becomes ready, so callers show their own fallback.
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "vexa/ui/widget.h"

namespace vexa::ui {

// Content blockers' JSON rule list; it governs every load sent after it.
struct WebRules {
  std::string json;
  friend bool operator==(const WebRules&, const WebRules&) = default;
};
struct WebLoad {
  std::string url;
  friend bool operator==(const WebLoad&, const WebLoad&) = default;
};
using WebRequest = std::variant<WebRules, WebLoad>;

// The engine can show documents from now on.
struct WebReady {};
// The engine can no longer show documents (its rules did not compile, its process ended).
struct WebUnavailable {
  std::string reason;
};
// The user followed a link. The view never navigates: what to do with the address is the
// caller's business.
struct WebLinkActivated {
  std::string url;
};
using WebEvent = std::variant<WebReady, WebUnavailable, WebLinkActivated>;

class WebViewEngine {
 public:
  virtual ~WebViewEngine() = default;
  // Requests are carried out in the order they are sent; a load waits for the rules before it.
  virtual void send(WebRequest request) = 0;
  virtual std::vector<WebEvent> drain_events() = 0;
  // Shows the view over `rect` (logical window pixels) for the frame being painted. A painted
  // frame without this call hides the view.
  virtual void present(Rect /*rect*/) {}
  // Pointer and scroll input the engine already receives from the window itself.
  virtual EventResult handle_event(const Event& /*event*/) { return EventResult::Ignored; }
  virtual bool needs_animation_frame() const { return false; }
};

// Records what it is sent; never ready unless a test says so.
class TestEngine final : public WebViewEngine {
 public:
  static std::shared_ptr<TestEngine> create() { return std::make_shared<TestEngine>(); }

  void send(WebRequest request) override { sent_.push_back(std::move(request)); }
  std::vector<WebEvent> drain_events() override;
  void present(Rect rect) override { presented_.push_back(rect); }

  const std::vector<WebRequest>& sent() const { return sent_; }
  const std::vector<Rect>& presented() const { return presented_; }
  void clear_presented() { presented_.clear(); }
  void push_event(WebEvent event) { events_.push_back(std::move(event)); }

 private:
  std::vector<WebRequest> sent_;
  std::vector<Rect> presented_;
  std::vector<WebEvent> events_;
};

// The engine of the host the program runs in: the window host installs its factory; without
// one (headless runs, tests) a fresh TestEngine.
using WebEngineFactory = std::function<std::shared_ptr<WebViewEngine>()>;
std::shared_ptr<WebViewEngine> new_web_engine();
void install_web_engine_factory(WebEngineFactory factory);

class WebView final : public Widget {
 public:
  explicit WebView(std::shared_ptr<WebViewEngine> engine);

  WebView& with_test_id(std::string id);
  const std::string& test_id() const { return test_id_; }
  // Where the view shows on the next draw, in logical pixels (`scale` multiplies the page's).
  void set_viewport(Rect rect, double scale);
  Rect viewport() const { return viewport_; }
  WebViewEngine& engine() { return *engine_; }

  std::string_view type_name() const override { return "WebView"; }
  // Places the engine's view at the viewport, as the canvas maps it onto the window.
  void draw(Canvas& canvas) override;
  // Pointer moves and scrolls inside the viewport belong to the page.
  EventResult handle_event(const Event& event, persist::Document& doc) override;
  bool needs_animation_frame() const override { return engine_->needs_animation_frame(); }

 private:
  std::shared_ptr<WebViewEngine> engine_;
  std::string test_id_;
  Rect viewport_{};
  double scale_ = 1.0;
};

}  // namespace vexa::ui
