/*
 * Measures and draws UI text with Pango and Cairo, keeping shaped layouts in a per-thread cache.
 * Each public TextRenderer call repairs the UTF-8, scales the size and builds a Key. It then asks
 * the calling thread's TextEngine for a Shaped entry, which is either a cached one or a newly made
 * one. The engine keeps at most kCacheCapacity entries in least-recently-used order. Drawing shows
 * the cached layout at a point, and measuring reads its stored metrics. Elision bisects over
 * prefixes cut at character boundaries, and each trial prefix is shaped and cached like any other
 * text.
 */
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <list>
#include <unordered_map>
#include <vector>

#include "text_context.h"
#include "vexa/ui/text.h"
#include "vexa/utf8.h"

namespace vexa::ui {
namespace {

// Once the cache holds more entries than this, shape() evicts the least recently used one and
// releases its PangoLayout.
constexpr std::size_t kCacheCapacity = 2048;
constexpr std::string_view kEllipsis = "…";
using detail::kParagraphLineSpacing;
using detail::kTextFamily;

// Every field that changes shaping is part of the key, so the same text at another alignment gets
// its own layout. Defaulted equality compares the doubles exactly, so 12.0 and 12.0000001 are
// separate entries.
struct Key {
  std::string text;
  double pixel_size;
  FontWeight weight;
  double wrap_width;  // < 0: one line
  TextAlign align;
  bool operator==(const Key&) const = default;
};

struct KeyHash {
  std::size_t operator()(const Key& k) const {
    std::size_t h = std::hash<std::string>{}(k.text);
    // Folds each field's hash into h in a fixed order with the usual hash-combine step, using the
    // 64-bit golden-ratio constant and two shifts of h.
    auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(std::hash<double>{}(k.pixel_size));
    mix(static_cast<std::size_t>(k.weight));
    mix(std::hash<double>{}(k.wrap_width));
    mix(static_cast<std::size_t>(k.align));
    return h;
  }
};

// The layout belongs to the engine's cache, so a pointer from shape() is valid only until that
// entry is evicted or clear() runs.
struct Shaped {
  PangoLayout* layout = nullptr;
  TextMetrics metrics;
};

// One per UI thread: pango's default font map is per thread, and so are its layouts.
class TextEngine {
 public:
  TextEngine() {
    context_ = pango_font_map_create_context(pango_cairo_font_map_get_default());
    cairo_font_options_t* options = cairo_font_options_create();
    // Metric hinting and hint styling are turned off so that widths scale linearly with size
    // instead of snapping to the pixel grid.
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(context_, options);
    cairo_font_options_destroy(options);
    // Glyph positions stay fractional, so measured widths match what is drawn at fractional sizes.
    pango_context_set_round_glyph_positions(context_, FALSE);
  }
  ~TextEngine() {
    // The cached layouts are released before the context they were created from.
    clear();
    g_object_unref(context_);
  }
  TextEngine(const TextEngine&) = delete;
  TextEngine& operator=(const TextEngine&) = delete;

  // On a hit, splice moves the node to the front without copying it, so the iterator stored in
  // index_ stays valid. On a miss, the new entry goes to the front, so the eviction loop below
  // never removes it. The returned reference must be used before the next shape() call, because
  // that call may evict it.
  const Shaped& shape(Key key) {
    if (auto it = index_.find(key); it != index_.end()) {
      lru_.splice(lru_.begin(), lru_, it->second);
      return it->second->second;
    }
    Shaped shaped = make(key);
    lru_.emplace_front(std::move(key), shaped);
    // The index key is a copy of the key kept in the list node, and the index maps it to that
    // node's iterator.
    index_.emplace(lru_.front().first, lru_.begin());
    while (lru_.size() > kCacheCapacity) {
      auto& last = lru_.back();
      g_object_unref(last.second.layout);
      index_.erase(last.first);
      lru_.pop_back();
    }
    return lru_.front().second;
  }

  void clear() {
    for (auto& entry : lru_) g_object_unref(entry.second.layout);
    lru_.clear();
    index_.clear();
  }
  std::size_t size() const { return lru_.size(); }
  PangoContext* context() const { return context_; }

 private:
  Shaped make(const Key& key) {
    PangoLayout* layout = pango_layout_new(context_);
    PangoFontDescription* font = pango_font_description_from_string(kTextFamily);
    // The size is clamped to at least 1 pixel and given in Pango units, so 14 px becomes 14 ×
    // PANGO_SCALE (1024) = 14336.
    pango_font_description_set_absolute_size(font, std::max(1.0, key.pixel_size) * PANGO_SCALE);
    pango_font_description_set_weight(font, static_cast<PangoWeight>(key.weight));
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    // A width of 0, which the wrapped calls pass for a negative max_width, still wraps. Only the
    // -1 from line_key takes the single-line branch.
    if (key.wrap_width >= 0) {
      pango_layout_set_width(layout, static_cast<int>(key.wrap_width * PANGO_SCALE));
      pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
      pango_layout_set_line_spacing(layout, kParagraphLineSpacing);
      pango_layout_set_alignment(layout, key.align == TextAlign::Center  ? PANGO_ALIGN_CENTER
                                         : key.align == TextAlign::Right ? PANGO_ALIGN_RIGHT
                                                                         : PANGO_ALIGN_LEFT);
    } else {
      // In single-paragraph mode, newlines are drawn as glyphs instead of breaking the line, so
      // the text stays on one line.
      pango_layout_set_single_paragraph_mode(layout, TRUE);
    }
    pango_layout_set_text(layout, key.text.data(), static_cast<int>(key.text.size()));
    PangoRectangle logical{};
    // The logical extents are in Pango units and are divided by PANGO_SCALE below to give pixels.
    pango_layout_get_extents(layout, nullptr, &logical);
    Shaped shaped;
    shaped.layout = layout;
    shaped.metrics.width = static_cast<double>(logical.width) / PANGO_SCALE;
    shaped.metrics.height = static_cast<double>(logical.height) / PANGO_SCALE;
    shaped.metrics.baseline = static_cast<double>(pango_layout_get_baseline(layout)) / PANGO_SCALE;
    return shaped;
  }

  PangoContext* context_ = nullptr;
  std::list<std::pair<Key, Shaped>> lru_;
  std::unordered_map<Key, std::list<std::pair<Key, Shaped>>::iterator, KeyHash> index_;
};

TextEngine& engine() {
  // thread_local gives each thread its own engine, which is built on first use and destroyed when
  // the thread exits.
  thread_local TextEngine instance;
  return instance;
}

// Pango refuses invalid UTF-8; text from mail can be anything.
std::string valid_utf8(std::string_view text) { return vexa::utf8::repair(text); }

Key line_key(std::string text, double pixel_size, FontWeight weight) {
  // A wrap width of -1 selects single-line shaping. Alignment is fixed to Left, so every
  // single-line request for the same text, size and weight shares one entry.
  return Key{std::move(text), pixel_size, weight, -1.0, TextAlign::Left};
}

// cairo_save and cairo_restore keep the colour and current point from leaking into later drawing.
// The layout's top-left corner is placed at (x, y).
void show(Canvas& canvas, PangoLayout* layout, double x, double y, Color color) {
  cairo_t* cr = canvas.native();
  cairo_save(cr);
  cairo_set_source_rgba(cr, color.r, color.g, color.b, color.a);
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, layout);
  cairo_restore(cr);
}

}  // namespace

// Other text code gets the same per-thread context, so it shapes with the same font options.
PangoContext* detail::text_context() { return engine().context(); }

void TextRenderer::set_text_scale(float scale) {
  // A NaN, infinite, zero or negative scale falls back to 1.
  scale_ = std::isfinite(scale) && scale > 0 ? scale : 1.0f;
}

TextMetrics TextRenderer::measure(std::string_view text, double size) const {
  return measure_weighted(text, size, FontWeight::Regular);
}

TextMetrics TextRenderer::measure_weighted(std::string_view text, double size,
                                           FontWeight weight) const {
  return engine().shape(line_key(valid_utf8(text), scaled(size), weight)).metrics;
}

void TextRenderer::draw_text(Canvas& canvas, std::string_view text, double x, double y, double size,
                             Color color) const {
  draw_text_weighted(canvas, text, x, y, size, FontWeight::Regular, color);
}

void TextRenderer::draw_text_weighted(Canvas& canvas, std::string_view text, double x, double y,
                                      double size, FontWeight weight, Color color) const {
  // Empty text returns before shaping, so it creates no cache entry.
  if (text.empty()) return;
  const Shaped& shaped = engine().shape(line_key(valid_utf8(text), scaled(size), weight));
  show(canvas, shaped.layout, x, y, color);
}

std::string TextRenderer::elide_to_width(std::string_view text, double size,
                                         double max_width) const {
  return elide_to_width_weighted(text, size, FontWeight::Regular, max_width);
}

std::string TextRenderer::elide_to_width_weighted(std::string_view text, double size,
                                                  FontWeight weight, double max_width) const {
  const std::string whole = valid_utf8(text);
  const double pixel_size = scaled(size);
  auto width_of = [&](std::string s) {
    return engine().shape(line_key(std::move(s), pixel_size, weight)).metrics.width;
  };
  // Text that fits is returned unchanged, without an ellipsis.
  if (width_of(whole) <= max_width) return whole;

  // Character boundaries, so that a cut never splits a UTF-8 sequence.
  std::vector<std::size_t> cuts;
  // cuts[i] is the byte offset of the i-th character, so "aé" gives {0, 1}.
  for (const char* p = whole.c_str(); *p != '\0'; p = g_utf8_next_char(p)) {
    cuts.push_back(static_cast<std::size_t>(p - whole.c_str()));
  }
  auto candidate = [&](std::size_t count) {
    // candidate(n) keeps the first n characters, drops trailing spaces and tabs, and appends the
    // ellipsis. candidate(0) is the ellipsis alone.
    std::string prefix = whole.substr(0, cuts[count]);
    while (!prefix.empty() && (prefix.back() == ' ' || prefix.back() == '\t')) prefix.pop_back();
    prefix += kEllipsis;
    return prefix;
  };
  // Widths grow with the prefix length, so the longest fitting prefix is found by bisection.
  std::size_t lo = 0, hi = cuts.size() - 1;
  // If even the bare ellipsis is too wide, the result is an empty string.
  if (width_of(candidate(0)) > max_width) return {};
  while (lo < hi) {
    // The upper midpoint ensures each step moves lo or hi. With lo 0 and hi 1, mid is 1, whereas a
    // lower midpoint of 0 could repeat forever. Because hi starts at cuts.size()-1, the whole
    // text, which is already known not to fit, is never tried.
    const std::size_t mid = (lo + hi + 1) / 2;
    if (width_of(candidate(mid)) <= max_width) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  return candidate(lo);
}

TextMetrics TextRenderer::measure_wrapped(std::string_view text, double size, FontWeight weight,
                                          double max_width) const {
  // The alignment is always Left here, so a later draw_wrapped call with another alignment shapes
  // and caches a separate layout.
  Key key{valid_utf8(text), scaled(size), weight, std::max(0.0, max_width), TextAlign::Left};
  return engine().shape(std::move(key)).metrics;
}

void TextRenderer::draw_wrapped(Canvas& canvas, std::string_view text, double x, double y,
                                double size, FontWeight weight, double max_width, TextAlign align,
                                Color color) const {
  if (text.empty()) return;
  Key key{valid_utf8(text), scaled(size), weight, std::max(0.0, max_width), align};
  // The layout pointer is used at once, before any other shape() call could evict it.
  show(canvas, engine().shape(std::move(key)).layout, x, y, color);
}

// Both calls act only on the calling thread's engine.
void TextRenderer::clear_cache() { engine().clear(); }
std::size_t TextRenderer::cache_size() { return engine().size(); }

}  // namespace vexa::ui
