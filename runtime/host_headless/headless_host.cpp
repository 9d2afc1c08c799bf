/*
 * Runs a widget root against a document with no window. Each frame runs posted work, syncs the
 * root with the document, commits, and paints into an off-screen RasterSurface when layout or the
 * root asks. Events and semantic actions go straight to the root, each followed by a commit. Work
 * from other threads enters through post, which wakes run_until's sleep and calls the waker;
 * next_frame_due paces frames by kFrameInterval or the root's next wakeup. The status listener
 * hears each change of painted toast text.
 */
#include "headless_host.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "vexa/log.h"
#include "vexa/ui/layout.h"
#include "vexa/ui/link_opener.h"
#include "vexa/ui/text.h"
#include "vexa/ui/theme.h"
#include "vexa/ui/toast.h"

namespace vexa::ui {
namespace {

constexpr const char* kTarget = "vexa::host";

}  // namespace

// A non-positive scale factor falls back to 1.0.
HeadlessHost::HeadlessHost(std::unique_ptr<Widget> root, std::unique_ptr<persist::Document> doc,
                           Size window, double scale_factor)
    : doc_(std::move(doc)),
      root_(std::move(root)),
      window_(window),
      scale_factor_(scale_factor > 0 ? scale_factor : 1.0) {
  // Without a window there is no browser of the system to hand links to.
  widget::link::install_opener(widget::link::open_with_browser_command);
}

HeadlessHost::~HeadlessHost() {
  // Whatever the last call changed must not be lost with the process.
  if (doc_ && doc_->has_pending_changes()) commit();
}

// Each call takes a fresh now, so the frame and a screenshot's redraw see the current time.
FrameContext HeadlessHost::context() const {
  FrameContext ctx;
  ctx.now = Clock::now();
  ctx.text_scale = text_scale_;
  ctx.scale_factor = scale_factor_;
  ctx.window = window_;
  return ctx;
}

// Failures are logged here and still returned, so callers that drop the result leave a trace in
// the log.
std::expected<void, std::string> HeadlessHost::commit() {
  auto result = doc_->commit();
  if (!result) {
    log::error(kTarget, "host: could not save the document", {{"error", result.error()}});
  }
  return result;
}

// The waker is copied under the lock and called after its release, so it runs without
// posted_mutex_ held.
void HeadlessHost::post(std::function<void()> work) {
  std::function<void()> waker;
  {
    std::lock_guard lock(posted_mutex_);
    posted_.push_back(std::move(work));
    waker = waker_;
  }
  posted_ready_.notify_all();
  if (waker) waker();
}

void HeadlessHost::set_waker(std::function<void()> waker) {
  std::lock_guard lock(posted_mutex_);
  waker_ = std::move(waker);
}

// One item at a time is taken under the lock and run without it, so work may post more, which this
// same loop runs; the document is committed after each item.
void HeadlessHost::run_posted() {
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard lock(posted_mutex_);
      if (posted_.empty()) return;
      work = std::move(posted_.front());
      posted_.pop_front();
    }
    work();
    commit();
  }
}

void HeadlessHost::run_frame() {
  // Posted work goes first so its document changes are synced in this same frame.
  run_posted();
  const FrameContext ctx = context();
  last_frame_ = ctx.now;
  ++frames_run_;
  root_->sync(*doc_, ctx);
  commit();
  // The first frame always draws, since there is no surface yet.
  if (layout_dirty_ || !surface_ || root_->needs_redraw()) draw_frame(ctx);
}

void HeadlessHost::draw_frame(const FrameContext& ctx) {
  // A surface of a different size than the window, e.g. after resize, is replaced.
  if (!surface_ || surface_->logical_size().width != window_.width ||
      surface_->logical_size().height != window_.height) {
    surface_ = std::make_unique<RasterSurface>(window_, scale_factor_);
  }
  {
    auto canvas = surface_->canvas();
    lay_out_and_paint(*root_, ctx, *canvas);
  }
  layout_dirty_ = false;
  ++frames_drawn_;

  std::optional<std::string> painted = toast::last_painted_text();
  // The listener hears only changes, including the change to no text.
  if (painted != status_) {
    status_ = std::move(painted);
    if (status_listener_) status_listener_(status_);
  }
}

bool HeadlessHost::idle() {
  return !root_->needs_animation_frame() && !root_->needs_idle_sync() && !root_->needs_redraw() &&
         !root_->next_wakeup().has_value();
}

// With last frame at t and pending work, due is t+kFrameInterval; a wakeup before that still waits
// for the cadence (max), a later one is used as is; nullopt means nothing to wait for.
std::optional<Clock::time_point> HeadlessHost::next_frame_due() {
  const Clock::time_point cadence = last_frame_ + kFrameInterval;
  if (root_->needs_animation_frame() || root_->needs_idle_sync() || root_->needs_redraw() ||
      layout_dirty_) {
    return cadence;
  }
  if (auto wake = root_->next_wakeup()) return std::max(*wake, cadence);
  return std::nullopt;
}

// Runs at least one frame, checks idle before the deadline, then sleeps until the earlier of due
// and deadline or until work is posted; returns the idle state at the end.
bool HeadlessHost::run_until(Clock::time_point deadline, bool stop_when_idle) {
  for (;;) {
    run_frame();
    if (stop_when_idle && idle()) return true;
    if (Clock::now() >= deadline) break;
    const auto due = next_frame_due();
    // Asleep until the next frame, or until work is posted.
    std::unique_lock lock(posted_mutex_);
    posted_ready_.wait_until(lock, due ? std::min(*due, deadline) : deadline,
                             [this] { return !posted_.empty(); });
  }
  return idle();
}

EventResult HeadlessHost::deliver(const Event& event) {
  // Committed after every event, so each change is saved before the caller goes on.
  const EventResult result = root_->handle_event(event, *doc_);
  commit();
  return result;
}

bool HeadlessHost::perform_semantic_action(std::string_view id, std::string_view action,
                                           std::optional<std::string_view> value) {
  // "set_value" without a value is refused without calling the root.
  const bool accepted = action == "set_value"
                            ? value && root_->set_semantic_value(id, *value, *doc_)
                            : root_->perform_semantic_action(id, action, *doc_);
  commit();
  return accepted;
}

void HeadlessHost::resize(Size window) {
  window_ = window;
  layout_dirty_ = true;
}

void HeadlessHost::set_text_scale(float scale) {
  // A non-finite or non-positive scale falls back to 1.
  text_scale_ = std::isfinite(scale) && scale > 0 ? scale : 1.0f;
  layout_dirty_ = true;
}

std::expected<void, std::string> HeadlessHost::screenshot(const std::filesystem::path& path) {
  // Stale state is drawn first, so the PNG shows the state as of this call.
  if (layout_dirty_ || !surface_ || root_->needs_redraw()) draw_frame(context());
  return surface_->write_png(path);
}

}  // namespace vexa::ui
