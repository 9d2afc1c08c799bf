/*
 * Tests RichTextLayout's caret placement, hit testing, line wrapping, selection rectangles,
 * clamping of bad style runs, repair of invalid UTF-8 and drawing of link runs. shape gives every
 * layout the same size and weight. hit_caret turns an offset into a point at its caret and hits it
 * back, so most checks are round trips between caret_geometry and hit. A parameterized suite runs
 * those round trips over several scripts, including combining marks, emoji sequences, CJK and
 * right-to-left Arabic.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "vexa/ui/canvas.h"
#include "vexa/ui/richtext.h"
#include "vexa/ui/text.h"
#include "vexa/utf8.h"

namespace vexa::ui::richtext {
namespace {

constexpr double kSize = 14;
constexpr double kNoWrap = 0;

// All layouts share size 14 and regular weight; the tests below that pass kNoWrap as the width
// expect the text on one line.
RichTextLayout shape(std::string_view text, double width = kNoWrap,
                     const std::vector<StyleRun>& runs = {}, float scale = 1.0f) {
  return RichTextLayout::shape_styled(text, runs, kSize, FontWeight::Regular, width, scale);
}

// Every byte not of the form 10xxxxxx starts a code point, and the end is added. For "e" followed
// by the two-byte U+0301 that gives 0, 1 and 3.
std::vector<std::size_t> code_point_offsets(const std::string& text) {
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      offsets.push_back(i);
    }
  }
  return offsets;
}

// Aims at the vertical middle of the caret for the offset, so a round trip checks that
// caret_geometry and hit agree.
std::size_t hit_caret(const RichTextLayout& layout, std::size_t offset) {
  const CaretGeometry caret = layout.caret_geometry(offset);
  return layout.hit(caret.x, caret.top + caret.height / 2);
}

struct RoundTripCase {
  std::string name;
  std::string text;
  std::vector<std::size_t> stops;  // the caret positions: boundaries of user-perceived characters
  bool rtl = false;
};

class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// Each case's stops are byte offsets. "a" plus two four-byte emoji gives 0, 1, 9, 10. The family
// joins three four-byte emoji with two three-byte joiners, 1 + 18 = 19. Each CJK character takes
// three bytes and each Arabic letter two.
TEST_P(RoundTrip, HittingTheCaretGivesItsOffset) {
  const RoundTripCase& c = GetParam();
  const RichTextLayout layout = shape(c.text);
  for (std::size_t stop : c.stops) EXPECT_EQ(hit_caret(layout, stop), stop) << "stop " << stop;

  // An offset inside a cluster has no caret position of its own.
  for (std::size_t offset : code_point_offsets(c.text)) {
    // Offsets inside a cluster, such as 1 in the combining case, must snap to one of the stops.
    const std::size_t hit = hit_caret(layout, offset);
    EXPECT_TRUE(std::ranges::find(c.stops, hit) != c.stops.end()) << offset << " hit " << hit;
  }

  // Carets advance in reading order along the one line.
  for (std::size_t i = 1; i < c.stops.size(); ++i) {
    const double before = layout.caret_geometry(c.stops[i - 1]).x;
    const double after = layout.caret_geometry(c.stops[i]).x;
    // In right-to-left text each later caret lies further left.
    if (c.rtl) {
      EXPECT_LT(after, before) << c.stops[i];
    } else {
      EXPECT_GT(after, before) << c.stops[i];
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, RoundTrip,
    ::testing::Values(
        RoundTripCase{"ascii", "Hi, you", {0, 1, 2, 3, 4, 5, 6, 7}},
        RoundTripCase{"combining_acute", "e\u0301e\u0301", {0, 3, 6}},
        RoundTripCase{"skin_tone_emoji", "a\U0001F44D\U0001F3FDb", {0, 1, 9, 10}},
        RoundTripCase{"zwj_family", "x\U0001F468\u200D\U0001F469\u200D\U0001F467y", {0, 1, 19, 20}},
        RoundTripCase{"cjk", "中文字", {0, 3, 6, 9}},
        RoundTripCase{"arabic", "سلام", {0, 2, 4, 6, 8}, true}),
    [](const auto& info) { return info.param.name; });

// At width 120 the sentence has to wrap, and every code point offset must still round-trip, line
// ends included.
TEST(RichTextLayout, WrapsIntoLinesThatSelectionSpans) {
  const std::string text = "The quick brown fox jumps over the lazy dog and keeps on running";
  const double width = 120;
  const RichTextLayout layout = shape(text, width);

  std::set<double> tops;
  double previous_top = 0;
  for (std::size_t offset : code_point_offsets(text)) {
    const CaretGeometry caret = layout.caret_geometry(offset);
    // Caret tops never fall back as offsets rise, so lines fill in text order.
    EXPECT_GE(caret.top, previous_top) << offset;
    EXPECT_LE(caret.x, width) << offset;
    EXPECT_GT(caret.height, 0);
    previous_top = caret.top;
    tops.insert(caret.top);
    EXPECT_EQ(hit_caret(layout, offset), offset) << "offset " << offset;
  }
  ASSERT_GE(tops.size(), 3u);

  // Expects one highlight per line, each at its line's top, stacked without gaps, with every line
  // but the last reaching the right edge.
  const std::vector<Rect> all = layout.selection_rects(0, text.size());
  ASSERT_EQ(all.size(), tops.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i].top, *std::next(tops.begin(), static_cast<long>(i)));
    EXPECT_GE(all[i].left, 0);
    EXPECT_LE(all[i].right, width);
    EXPECT_FALSE(all[i].empty());
    if (i + 1 < all.size()) {
      EXPECT_EQ(all[i].bottom, all[i + 1].top) << "no gap between highlighted lines";
      EXPECT_EQ(all[i].right, width) << "a selection going on reaches the right edge";
    }
  }
  EXPECT_LE(all.back().bottom, layout.height());

  // From the middle of the first line into the second: two rects, the first starting at the caret.
  const std::size_t start = text.find("quick");
  // Hitting just below the second line's top at x 0 gives that line's first offset.
  const std::size_t second_line = layout.hit(0, *std::next(tops.begin()) + 1);
  // The range is given end first, so this also checks that selection_rects orders its bounds.
  const std::vector<Rect> part = layout.selection_rects(second_line + 2, start);
  ASSERT_EQ(part.size(), 2u);
  EXPECT_EQ(part[0].left, layout.caret_geometry(start).x);
  EXPECT_EQ(part[1].left, 0);
  EXPECT_EQ(part[1].right, layout.caret_geometry(second_line + 2).x);

  // Points outside clamp: above the first line, below the last, right of a line, left of it.
  EXPECT_EQ(layout.hit(-50, -50), 0u);
  EXPECT_EQ(layout.hit(1000, 1000), text.size());
  // Far right at the first line's height must stay on the first line.
  const std::size_t line_end = layout.hit(1000, 1);
  EXPECT_EQ(layout.caret_geometry(line_end).top, 0) << "the end of the first line, not the next";
  EXPECT_GT(line_end, start);
  EXPECT_EQ(layout.hit(-10, *std::next(tops.begin()) + 1), second_line);
}

TEST(RichTextLayout, StylesChangeTheShapingAndBadRunsAreClamped) {
  const std::string text = "Bold words here";
  const double regular = shape(text).width();
  const double bold =
      shape(text, kNoWrap, {{.start = 0, .end = text.size(), .bold = true}}).width();
  EXPECT_GT(bold, regular);

  // Past the end, inverted, empty, inside a character: cut or ignored, never a crash.
  const std::vector<StyleRun> odd = {{.start = 0, .end = 1000, .bold = true},
                                     {.start = 9, .end = 2, .italic = true},
                                     {.start = 4, .end = 4, .underline = true},
                                     {.start = 3, .end = 8, .bold = true, .link = true},
                                     {.start = 2000, .end = 3000, .italic = true}};
  const RichTextLayout clamped = shape(text, kNoWrap, odd);
  EXPECT_EQ(clamped.text(), text);
  EXPECT_DOUBLE_EQ(clamped.width(), bold);

  const std::string accented = "caf\u00e9 ok";
  // In "café" the é takes bytes 3 and 4, so a run starting at 4 begins inside it.
  const RichTextLayout mid_char =
      shape(accented, kNoWrap, {{.start = 4, .end = 5, .italic = true}, {.start = 5, .end = 99}});
  EXPECT_GT(mid_char.width(), 0);

  // Sizes are given before the text scale.
  EXPECT_NEAR(shape(text, kNoWrap, {}, 2.0f).width(), 2 * regular, 0.02 * regular);
  // Doubling the scale must roughly double the width, within 2 percent, and a negative scale must
  // shape exactly like scale 1.
  EXPECT_DOUBLE_EQ(shape(text, kNoWrap, {}, -1.0f).width(), regular);
}

TEST(RichTextLayout, EmptyTextHasOneLineAndClampsOffsets) {
  // Empty text still has the height of one line, the same as "x", and a caret at 0 with positive
  // height.
  const RichTextLayout empty = shape("");
  const double line = shape("x").height();
  EXPECT_DOUBLE_EQ(empty.height(), line);
  const CaretGeometry caret = empty.caret_geometry(0);
  EXPECT_EQ(caret.x, 0);
  EXPECT_EQ(caret.top, 0);
  EXPECT_GT(caret.height, 0);
  EXPECT_EQ(empty.caret_geometry(7).x, 0);
  EXPECT_EQ(empty.hit(40, 40), 0u);
  EXPECT_TRUE(empty.selection_rects(0, 5).empty());

  // A default-constructed layout has no lines at all: zero height, and every hit gives 0.
  const RichTextLayout none;
  EXPECT_EQ(none.height(), 0);
  EXPECT_EQ(none.hit(3, 3), 0u);
  EXPECT_TRUE(none.text().empty());
  EXPECT_TRUE(none.selection_rects(0, 1).empty());

  const std::string text = "Hello there";
  const RichTextLayout layout = shape(text);
  // Offsets past the end clamp to the end, and a reversed selection equals the ordered one.
  EXPECT_EQ(layout.caret_geometry(500).x, layout.caret_geometry(text.size()).x);
  EXPECT_GT(layout.caret_geometry(text.size()).x, layout.caret_geometry(text.size() - 1).x);
  EXPECT_EQ(layout.selection_rects(6, 500), layout.selection_rects(6, text.size()));
  EXPECT_EQ(layout.selection_rects(500, 6), layout.selection_rects(6, text.size()));
  EXPECT_TRUE(layout.selection_rects(4, 4).empty());
}

TEST(RichTextLayout, InvalidUtf8IsRepairedAndOffsetsReferToTheRepair) {
  // The length is given explicitly so all 11 bytes, invalid ones included, reach the layout.
  const std::string bad = std::string("ab\xff\xfe cd\xe2\x82 \xc3", 11);
  const RichTextLayout layout = shape(bad, 40, {{.start = 1, .end = 9, .bold = true}});
  EXPECT_EQ(layout.text(), vexa::utf8::repair(bad));
  EXPECT_TRUE(vexa::utf8::is_valid(layout.text()));
  // Offsets run two past the repaired end, and the style run 1 to 9 is given in raw byte terms;
  // every hit and every rect must still stay inside the repaired text.
  for (std::size_t offset = 0; offset <= layout.text().size() + 2; ++offset) {
    const std::size_t hit = hit_caret(layout, offset);
    EXPECT_LE(hit, layout.text().size());
    for (const Rect& rect : layout.selection_rects(offset, 0)) {
      EXPECT_FALSE(rect.empty());
      EXPECT_LE(rect.bottom, layout.height());
    }
  }
}

// Counts pixels whose colour is close to `rgb` (opaque over white, any antialiasing aside).
int count_pixels(RasterSurface& surface, std::uint32_t rgb, int from_x, int to_x) {
  // Compares only the low three bytes, channel by channel, taking the largest difference; the top
  // byte is ignored. A difference under 40 counts as a match.
  int count = 0;
  for (int y = 0; y < surface.pixel_height(); ++y) {
    for (int x = std::max(0, from_x); x < std::min(to_x, surface.pixel_width()); ++x) {
      const std::uint32_t px = surface.pixel(x, y);
      int distance = 0;
      for (int shift : {0, 8, 16}) {
        distance = std::max(distance, std::abs(static_cast<int>((px >> shift) & 0xff) -
                                               static_cast<int>((rgb >> shift) & 0xff)));
      }
      if (distance < 40) ++count;
    }
  }
  return count;
}

TEST(RichTextLayout, DrawsLinkRunsInTheLinkColour) {
  const std::string text = "plain link";
  // Bytes 6 to 10 are "link".
  const RichTextLayout layout = shape(text, kNoWrap, {{.start = 6, .end = 10, .link = true}});
  // The link range starts one pixel past the caret before "link", and the plain range ends at the
  // caret after "plain", so the two counting ranges don't overlap.
  const int link_from = static_cast<int>(layout.caret_geometry(6).x) + 1;
  const int plain_to = static_cast<int>(layout.caret_geometry(5).x);
  const double width = layout.width();
  TextRenderer renderer;

  // Two different link colours are tried, so a hard-coded colour could not pass.
  for (std::uint32_t link : {0x0000ffu, 0xff0000u}) {
    RasterSurface surface({120, 30});
    auto canvas = surface.canvas();
    canvas->clear(Color::hex(0xffffff));
    renderer.draw_rich(*canvas, layout, 0, 0, Color::hex(0x000000), Color::hex(link));
    EXPECT_GT(count_pixels(surface, link, link_from, 120), 10) << std::hex << link;
    EXPECT_EQ(count_pixels(surface, link, 0, plain_to), 0) << "plain text stays in the text colour";
    EXPECT_GT(count_pixels(surface, 0x000000, 0, plain_to), 10);
  }
  EXPECT_DOUBLE_EQ(layout.width(), width) << "colouring links must not reshape the text";
}

}  // namespace
}  // namespace vexa::ui::richtext
