// One frame as the headless host runs it: sync, layout, draw; with the mailbox view, and with a
// keystroke into the account setup sheet (whose provider hints run on every keystroke).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <functional>

#include "core/mail_app.h"
#include "scenes/scenes.h"
#include "vexa/ui/canvas.h"
#include "vexa/ui/layout.h"
#include "vexa/ui/toast.h"

namespace {

// Frames of the "wide" scene; with `extra` synthetic Inbox messages added, redraws must not cost
// in proportion to the mailbox.
void run_frames(
    benchmark::State& state, int extra, const std::string& scene = "wide",
    const std::function<void(vexa::ui::Widget&, vexa::persist::Document&, int)>& input = nullptr) {
  auto root = mail::core::build_scene(scene);
  auto& app = dynamic_cast<mail::core::MailApp&>(*root.widget);
  for (int i = 0; i < extra; ++i) {
    mail::MailMessage m;
    m.from.address = "sender" + std::to_string(i % 97) + "@example.com";
    m.subject = "Synthetic message " + std::to_string(i);
    m.body_text = "Body of message " + std::to_string(i);
    m.message_id = "synthetic-" + std::to_string(i) + "@bench";
    m.id = mail::message_id_from_header(*m.message_id);
    m.time = app.state().current_minute - i;
    app.state().messages.merge(std::move(m));
  }
  auto doc = vexa::persist::open_memory();
  const vexa::ui::Size size =
      scene == "compose" ? vexa::ui::Size{1180, 820} : vexa::ui::Size{1280, 800};
  vexa::ui::RasterSurface surface(size);
  vexa::ui::FrameContext ctx;
  ctx.window = size;
  int frame = 0;
  for (auto _ : state) {
    if (input) input(*root.widget, *doc, frame++);
    ctx.now = vexa::ui::Clock::now();
    root.widget->sync(*doc, ctx);
    vexa::ui::LayoutEngine engine;
    auto node = root.widget->build_layout(engine, ctx);
    if (!node) {
      state.SkipWithError(node.error().c_str());
      break;
    }
    engine.compute(*node, size);
    root.widget->apply_layout(engine, {0, 0, size.width, size.height});
    auto canvas = surface.canvas();
    vexa::ui::toast::begin_frame();
    root.widget->draw(*canvas);
    root.widget->reset_redraw();
  }
  std::filesystem::remove_all(root.document_dir);
}

void BM_WideFrame(benchmark::State& state) { run_frames(state, 0); }
BENCHMARK(BM_WideFrame)->Unit(benchmark::kMillisecond);

void BM_WideFrameLargeInbox(benchmark::State& state) { run_frames(state, 10000); }
BENCHMARK(BM_WideFrameLargeInbox)->Unit(benchmark::kMillisecond);

// Typing an address into the sheet, over a large mailbox: a character, then Backspace.
void BM_SetupSheetKeystroke(benchmark::State& state) {
  run_frames(state, 10000, "setup_oauth",
             [](vexa::ui::Widget& root, vexa::persist::Document& doc, int frame) {
               if (frame % 2 == 0) {
                 root.handle_event(vexa::ui::TextEvent{"x"}, doc);
               } else {
                 root.handle_event(vexa::ui::KeyEvent{.key = "Backspace"}, doc);
               }
             });
}
BENCHMARK(BM_SetupSheetKeystroke)->Unit(benchmark::kMillisecond);

// Typing into the composer's rich body of 2,000 words (twenty paragraphs), then Backspace.
void BM_ComposerKeystroke(benchmark::State& state) {
  std::string body;
  for (int p = 0; p < 20; ++p) {
    for (int w = 0; w < 100; ++w)
      body += (w == 0 ? "" : " ") + std::string("word") + std::to_string(w);
    body += "\n";
  }
  run_frames(state, 0, "compose",
             [&body](vexa::ui::Widget& root, vexa::persist::Document& doc, int frame) {
               if (frame == 0) {
                 root.set_semantic_value("mail.compose:field:body", body, doc);
                 root.perform_semantic_action("mail.compose:field:body", "focus", doc);
               }
               if (frame % 2 == 0) {
                 root.handle_event(vexa::ui::TextEvent{"x"}, doc);
               } else {
                 root.handle_event(vexa::ui::KeyEvent{.key = "Backspace"}, doc);
               }
             });
}
BENCHMARK(BM_ComposerKeystroke)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
