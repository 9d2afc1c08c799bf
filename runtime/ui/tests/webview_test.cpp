/*
 * Tests WebView against a fake engine. The first test draws with and without the view placed. It
 * checks where the view is presented, and that painting after begin_top_layer lands on the upper
 * surface only when the view was drawn. The second test checks that only pointer moves and scrolls
 * inside the viewport are offered to the engine.
 */
#include "vexa/ui/webview.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include "vexa/ui/canvas.h"

namespace vexa::ui {
namespace {

constexpr std::uint32_t kRed = 0xffff0000;
constexpr std::uint32_t kBlue = 0xff0000ff;

// What the root paints after `begin_top_layer` lands on the host's upper layer only in frames
// that placed a native view; the web view is placed where the canvas maps it on the window.
TEST(WebView, PlacesItselfAndSendsLaterPaintingAbove) {
  for (const bool placed : {false, true}) {
    SCOPED_TRACE(placed);
    // Both surfaces have scale 2, so each logical point maps to twice its coordinates in pixels.
    RasterSurface lower({100, 100}, 2.0);
    RasterSurface upper({100, 100}, 2.0);
    cairo_t* upper_cr = cairo_create(upper.native());
    auto engine = TestEngine::create();
    WebView view(engine);
    view.set_viewport({10, 10, 90, 200}, 1.0);
    bool takes_input = false;
    bool opened = false;
    {
      auto canvas = lower.canvas();
      // The upper layer is opened lazily, and the flag records whether the canvas asked for it.
      canvas->set_top_layer([&] {
        opened = true;
        return upper_cr;
      });
      // The translation and clip decide where the view is presented: viewport {10,10,90,200},
      // moved 5 right and cut at the clip's bottom, gives {15,10,95,100}.
      canvas->translate(5, 0);
      canvas->push_clip({0, 0, 100, 100});
      if (placed) view.draw(*canvas);
      canvas->pop_clip();
      canvas->fill_rect({0, 0, 10, 10}, Color::hex(0xff0000));
      canvas->begin_top_layer(true);
      // With the translation this fills logical 25 to 35, pixels 50 to 70, so pixel (50,50) shows
      // which layer received it.
      canvas->fill_rect({20, 20, 30, 30}, Color::hex(0x0000ff));
      takes_input = canvas->top_layer_used() && canvas->top_layer_takes_input();
    }
    cairo_destroy(upper_cr);
    EXPECT_EQ(opened, placed);
    EXPECT_EQ(takes_input, placed);
    EXPECT_EQ(lower.pixel(10, 10), kRed);  // logical (5, 5) after the translation
    EXPECT_EQ(lower.pixel(50, 50), placed ? 0u : kBlue);
    EXPECT_EQ(upper.pixel(50, 50), placed ? kBlue : 0u);
    if (placed) {
      // Clipped to what the canvas shows, moved by its translation.
      ASSERT_EQ(engine->presented().size(), 1u);
      EXPECT_EQ(engine->presented()[0], (Rect{15, 10, 95, 100}));
    } else {
      EXPECT_TRUE(engine->presented().empty());
    }
  }
}

TEST(WebView, OffersOnlyMovesAndScrollsInsideItsViewport) {
  // Counts every event offered and consumes each one, so the count tells what routing let through,
  // apart from the engine's answer.
  struct Consuming : WebViewEngine {
    void send(WebRequest) override {}
    std::vector<WebEvent> drain_events() override { return {}; }
    EventResult handle_event(const Event&) override {
      ++offered;
      return EventResult::Consumed;
    }
    int offered = 0;
  };
  auto engine = std::make_shared<Consuming>();
  WebView view(engine);
  view.set_viewport({10, 10, 50, 50}, 1.0);
  auto doc = persist::open_memory();
  using T = PointerEvent::Type;
  EXPECT_EQ(view.handle_event(PointerEvent{.type = T::Move, .x = 20, .y = 20}, *doc),
            EventResult::Consumed);
  EXPECT_EQ(view.handle_event(ScrollEvent{.dy = 3, .x = 20, .y = 20}, *doc), EventResult::Consumed);
  // A press, a move outside the viewport and a key must not reach the engine, so offered ends at
  // 2.
  EXPECT_EQ(view.handle_event(PointerEvent{.type = T::Press, .x = 20, .y = 20}, *doc),
            EventResult::Ignored);
  EXPECT_EQ(view.handle_event(PointerEvent{.type = T::Move, .x = 60, .y = 20}, *doc),
            EventResult::Ignored);
  EXPECT_EQ(view.handle_event(KeyEvent{.key = "Down"}, *doc), EventResult::Ignored);
  EXPECT_EQ(engine->offered, 2);
}

}  // namespace
}  // namespace vexa::ui
