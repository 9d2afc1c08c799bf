/*
 * Wraps a cairo context so callers draw in logical units: the constructor scales the context by
 * the scale factor, and the destructor undoes that scale along with any clips still pushed. Shape
 * calls such as fill_rect and stroke_circle each build, paint and drop their own path. The
 * begin_path … fill_path/stroke_path calls instead let a caller build one path over several calls.
 * begin_top_layer can redirect later drawing from the base context to a second context that a
 * callback supplies. RasterSurface owns an ARGB32 image surface and one lazily made context, hands
 * out Canvases over it, and reads pixels back or writes a PNG.
 */
#include "vexa/ui/canvas.h"

#include <cairo.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "vexa/ui/image_store.h"

namespace vexa::ui {
namespace {

void set_color(cairo_t* cr, Color c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

}  // namespace

// cr_ starts as the base context. This save pairs with the restore of base_ in the destructor, so
// the scale does not stay on the caller's context. With scale 2, a 10-unit rectangle covers 20
// device pixels.
Canvas::Canvas(cairo_t* cr, double scale_factor) : cr_(cr), base_(cr), scale_factor_(scale_factor) {
  cairo_save(cr_);
  cairo_scale(cr_, scale_factor_, scale_factor_);
}

// Clips pushed after a switch to the top layer live on top_ (cr_ by then), while those on the base
// were popped by begin_top_layer. So this loop and the two restores unwind each context exactly
// once.
Canvas::~Canvas() {
  // Unbalanced clips would leak into whoever draws next with the same context.
  while (clip_depth_ > 0) pop_clip();
  cairo_restore(base_);
  if (top_ != nullptr) cairo_restore(top_);
}

// Stored only; begin_top_layer calls it at most once, on the first switch.
void Canvas::set_top_layer(std::function<cairo_t*()> open) { open_top_ = std::move(open); }

// The input flag is OR-ed on every call, even when already on top. Only the first call switches.
// Base clips are popped so the top layer starts unclipped. If there is no native view or callback,
// or the callback yields null or the base context itself, drawing stays on the base context
// although on_top_ is now true. A real top context gets its own save and scale, which the
// destructor restores.
void Canvas::begin_top_layer(bool takes_input) {
  top_takes_input_ = top_takes_input_ || takes_input;
  if (on_top_) return;
  on_top_ = true;
  while (clip_depth_ > 0) pop_clip();
  if (!native_view_ || !open_top_) return;
  cairo_t* top = open_top_();
  if (top == nullptr || top == base_) return;
  top_ = top;
  cairo_save(top_);
  cairo_scale(top_, scale_factor_, scale_factor_);
  cr_ = top_;
}

// Maps both corners through cr_'s full current matrix, including translations and the scale, to
// device space, then divides the scale back out. With scale 2 after translate(10, 5), point (1, 1)
// goes to device (22, 12) and comes back as (11, 6).
Rect Canvas::to_window(Rect rect) const {
  double x1 = rect.left, y1 = rect.top, x2 = rect.right, y2 = rect.bottom;
  cairo_user_to_device(cr_, &x1, &y1);
  cairo_user_to_device(cr_, &x2, &y2);
  return {x1 / scale_factor_, y1 / scale_factor_, x2 / scale_factor_, y2 / scale_factor_};
}

// SOURCE replaces pixels, alpha included, instead of blending over them; the paint reaches only
// the current clip. The save/restore keeps the operator from persisting.
void Canvas::clear(Color color) {
  cairo_save(cr_);
  cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
  set_color(cr_, color);
  cairo_paint(cr_);
  cairo_restore(cr_);
}

void Canvas::fill_rect(Rect rect, Color color) {
  if (rect.empty()) return;
  cairo_new_path(cr_);
  cairo_rectangle(cr_, rect.left, rect.top, rect.width(), rect.height());
  set_color(cr_, color);
  cairo_fill(cr_);
}

// The radius is clamped to half the shorter side: a 40×10 rect with radius 8 gets r = 5, giving
// fully round ends. A radius of 0 or below gives a plain rectangle. The new sub-path stops cairo
// from joining a line from any current point to the first arc. The corners then run clockwise from
// the top-right.
void Canvas::rounded_path(Rect rect, double radius) {
  const double r = std::clamp(radius, 0.0, std::min(rect.width(), rect.height()) / 2.0);
  cairo_new_path(cr_);
  if (r <= 0) {
    cairo_rectangle(cr_, rect.left, rect.top, rect.width(), rect.height());
    return;
  }
  constexpr double kPi = std::numbers::pi;
  cairo_new_sub_path(cr_);
  cairo_arc(cr_, rect.right - r, rect.top + r, r, -kPi / 2, 0);
  cairo_arc(cr_, rect.right - r, rect.bottom - r, r, 0, kPi / 2);
  cairo_arc(cr_, rect.left + r, rect.bottom - r, r, kPi / 2, kPi);
  cairo_arc(cr_, rect.left + r, rect.top + r, r, kPi, 3 * kPi / 2);
  cairo_close_path(cr_);
}

void Canvas::fill_rounded_rect(Rect rect, double radius, Color color) {
  if (rect.empty()) return;
  rounded_path(rect, radius);
  set_color(cr_, color);
  cairo_fill(cr_);
}

void Canvas::stroke_rect(Rect rect, Color color, double width) {
  stroke_rounded_rect(rect, 0, color, width);
}

// Insetting by half the width puts the stroke's outer edge on the rectangle, and the radius
// shrinks by the same half so the outer curve keeps the requested radius. For a 0..10 box with
// width 2, the path runs at 1..9 and the ink covers 0..10. A box thinner than the line draws
// nothing.
void Canvas::stroke_rounded_rect(Rect rect, double radius, Color color, double width) {
  if (rect.empty() || width <= 0) return;
  // Stroke inside the rectangle so that adjacent boxes do not overlap their borders.
  const Rect inner = rect.inset(width / 2);
  if (inner.width() < 0 || inner.height() < 0) return;
  rounded_path(inner, std::max(0.0, radius - width / 2));
  set_color(cr_, color);
  cairo_set_line_width(cr_, width);
  cairo_stroke(cr_);
}

// There is no empty or width check here; a zero-length line is handed to cairo as is.
void Canvas::line(Point from, Point to, Color color, double width) {
  cairo_new_path(cr_);
  cairo_move_to(cr_, from.x, from.y);
  cairo_line_to(cr_, to.x, to.y);
  set_color(cr_, color);
  cairo_set_line_width(cr_, width);
  cairo_stroke(cr_);
}

void Canvas::fill_circle(Point centre, double radius, Color color) {
  if (radius <= 0) return;
  cairo_new_path(cr_);
  cairo_arc(cr_, centre.x, centre.y, radius, 0, 2 * std::numbers::pi);
  set_color(cr_, color);
  cairo_fill(cr_);
}

void Canvas::stroke_circle(Point centre, double radius, Color color, double width) {
  if (radius <= 0 || width <= 0) return;
  cairo_new_path(cr_);
  cairo_arc(cr_, centre.x, centre.y, radius, 0, 2 * std::numbers::pi);
  set_color(cr_, color);
  cairo_set_line_width(cr_, width);
  cairo_stroke(cr_);
}

// Clips to dest and scales the image to fill it, so aspect ratio is not kept: a 100×50 image in a
// 200×200 rect is scaled by 2 across and 4 down. The save/restore undoes the clip and the
// transform.
void Canvas::draw_image(const Image& image, Rect dest) {
  if (dest.empty() || image.width() <= 0 || image.height() <= 0) return;
  cairo_save(cr_);
  cairo_new_path(cr_);
  cairo_rectangle(cr_, dest.left, dest.top, dest.width(), dest.height());
  cairo_clip(cr_);
  cairo_translate(cr_, dest.left, dest.top);
  cairo_scale(cr_, dest.width() / image.width(), dest.height() / image.height());
  cairo_set_source_surface(cr_, image.native(), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_GOOD);
  cairo_paint(cr_);
  cairo_restore(cr_);
}

// These build a path piece by piece; fill_path or stroke_path then paints it, and cairo's fill and
// stroke clear it for the next shape.
void Canvas::begin_path() { cairo_new_path(cr_); }
void Canvas::move_to(Point p) { cairo_move_to(cr_, p.x, p.y); }
void Canvas::begin_sub_path() { cairo_new_sub_path(cr_); }
void Canvas::line_to(Point p) { cairo_line_to(cr_, p.x, p.y); }
void Canvas::curve_to(Point c1, Point c2, Point end) {
  cairo_curve_to(cr_, c1.x, c1.y, c2.x, c2.y, end.x, end.y);
}
void Canvas::arc(Point centre, double radius, double from, double to) {
  if (radius <= 0) return;
  cairo_arc(cr_, centre.x, centre.y, radius, from, to);
}
void Canvas::close_path() { cairo_close_path(cr_); }

void Canvas::fill_path(Color color) {
  set_color(cr_, color);
  cairo_fill(cr_);
}

// A non-positive width discards the path so it cannot leak into the next shape. The round caps and
// joins are scoped by save/restore, leaving other strokes with cairo's defaults.
void Canvas::stroke_path(Color color, double width) {
  if (width <= 0) {
    cairo_new_path(cr_);
    return;
  }
  cairo_save(cr_);
  cairo_set_line_cap(cr_, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_width(cr_, width);
  set_color(cr_, color);
  cairo_stroke(cr_);
  cairo_restore(cr_);
}

void Canvas::push_clip(Rect rect) { push_clip_rounded(rect, 0); }

// Each push takes one save counted in clip_depth_, so pop_clip and the destructor can unwind
// exactly that many. An empty rect becomes a zero-area rect at its top-left, which clips
// everything out. The new clip intersects any clip already in force.
void Canvas::push_clip_rounded(Rect rect, double radius) {
  cairo_save(cr_);
  ++clip_depth_;
  if (rect.empty()) rect = Rect{rect.left, rect.top, rect.left, rect.top};
  rounded_path(rect, radius);
  cairo_clip(cr_);
}

// Extra pops are ignored, so they can never restore a save taken by the constructor or by save().
void Canvas::pop_clip() {
  if (clip_depth_ == 0) return;
  --clip_depth_;
  cairo_restore(cr_);
}

// The extents are in cr_'s current user units, so they shift with translate and the layer in use.
Rect Canvas::clip_bounds() const {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  cairo_clip_extents(cr_, &x1, &y1, &x2, &y2);
  return {x1, y1, x2, y2};
}

// These saves are not counted in clip_depth_; callers must balance them themselves.
void Canvas::save() { cairo_save(cr_); }
void Canvas::restore() { cairo_restore(cr_); }
void Canvas::translate(double dx, double dy) { cairo_translate(cr_, dx, dy); }

// A non-positive scale falls back to 1. Pixel sizes round and are at least 1, so 100.4 logical
// units at scale 1.5 (150.6) give 151 pixels.
RasterSurface::RasterSurface(Size logical, double scale_factor)
    : logical_(logical),
      scale_factor_(scale_factor > 0 ? scale_factor : 1.0),
      pixel_width_(std::max(1, static_cast<int>(std::lround(logical.width * scale_factor_)))),
      pixel_height_(std::max(1, static_cast<int>(std::lround(logical.height * scale_factor_)))),
      surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixel_width_, pixel_height_)) {}

RasterSurface::~RasterSurface() {
  if (cr_ != nullptr) cairo_destroy(cr_);
  cairo_surface_destroy(surface_);
}

// Every Canvas from this surface shares one context, created on first use; each Canvas saves and
// restores its own state on it.
std::unique_ptr<Canvas> RasterSurface::canvas() {
  if (cr_ == nullptr) cr_ = cairo_create(surface_);
  return std::make_unique<Canvas>(cr_, scale_factor_);
}

// Returns 0 outside the surface. The flush makes pending drawing visible in memory. Rows are
// `stride` bytes apart, which may exceed width × 4, and each pixel is one native-endian 32-bit
// ARGB word.
std::uint32_t RasterSurface::pixel(int x, int y) {
  if (x < 0 || y < 0 || x >= pixel_width_ || y >= pixel_height_) return 0;
  cairo_surface_flush(surface_);
  const unsigned char* data = cairo_image_surface_get_data(surface_);
  const int stride = cairo_image_surface_get_stride(surface_);
  return *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4);
}

// A failure comes back as text naming the path and cairo's status string.
std::expected<void, std::string> RasterSurface::write_png(const std::filesystem::path& path) {
  cairo_surface_flush(surface_);
  const cairo_status_t status = cairo_surface_write_to_png(surface_, path.c_str());
  if (status != CAIRO_STATUS_SUCCESS) {
    return std::unexpected(
        fmt::format("could not write {}: {}", path.string(), cairo_status_to_string(status)));
  }
  return {};
}

}  // namespace vexa::ui
