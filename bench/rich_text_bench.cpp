// Shaping one long paragraph of the editor: what a keystroke costs in the worst block.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "vexa/ui/richtext.h"

namespace {

using vexa::ui::FontWeight;
using vexa::ui::richtext::RichTextLayout;
using vexa::ui::richtext::StyleRun;

// Cycles through eleven entries joined by single spaces, mixing ASCII with a two-byte accented
// letter and CJK text, so shaping meets several scripts.
std::string paragraph(int words) {
  static const char* kWords[] = {"mail", "thread",  "reply", "folder", "message", "é",
                                 "日本", "archive", "a",     "send",   "draft"};
  std::string text;
  for (int i = 0; i < words; ++i) {
    if (i > 0) text += ' ';
    text += kWords[i % std::size(kWords)];
  }
  return text;
}

// Every tenth word bold, every 25th a link, as a formatted letter might have.
std::vector<StyleRun> styles(const std::string& text) {
  std::vector<StyleRun> runs;
  std::size_t start = 0;
  // Offsets are bytes, end exclusive, found by walking from space to space. Words 0, 50, 100 and
  // so on get both a bold run and a link run over the same range, so overlapping runs are shaped
  // too.
  for (int word = 0; start < text.size(); ++word) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    if (word % 10 == 0) runs.push_back({.start = start, .end = end, .bold = true});
    if (word % 25 == 0)
      runs.push_back({.start = start, .end = end, .underline = true, .link = true});
    start = end + 1;
  }
  return runs;
}

void BM_ShapeParagraph(benchmark::State& state) {
  const std::string text = paragraph(2000);
  const std::vector<StyleRun> runs = styles(text);
  for (auto _ : state) {
    const RichTextLayout layout =
        RichTextLayout::shape_styled(text, runs, 14, FontWeight::Regular, 600, 1.0f);
    benchmark::DoNotOptimize(layout.height());
  }
}
BENCHMARK(BM_ShapeParagraph)->Unit(benchmark::kMillisecond);

// Shaping happens once outside the loop, so only hit testing and caret geometry are timed.
void BM_HitAndCaret(benchmark::State& state) {
  const std::string text = paragraph(2000);
  const RichTextLayout layout =
      RichTextLayout::shape_styled(text, styles(text), 14, FontWeight::Regular, 600, 1.0f);
  const double bottom = layout.height();
  double y = 0;
  for (auto _ : state) {
    const std::size_t offset = layout.hit(300, y);
    benchmark::DoNotOptimize(layout.caret_geometry(offset));
    // The probe moves down 37 units per iteration and wraps to 0 past the bottom: with a height of
    // 100, y runs 0, 37, 74, 0. Hits therefore spread over the whole paragraph.
    y = y + 37 > bottom ? 0 : y + 37;
  }
}
BENCHMARK(BM_HitAndCaret)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
