#include "url_opener.h"

#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <expected>
#include <future>
#include <memory>
#include <string>
#include <string_view>

#include "vexa/ui/link_opener.h"

namespace vexa::ui {
namespace {

// The handler may start a program or talk over D-Bus first; a stopped main loop must not hold
// the caller for ever.
constexpr auto kHandOffLimit = std::chrono::seconds(10);

using Result = std::expected<void, std::string>;

struct OpenJob {
  std::string url;
  std::promise<Result> done;
  std::atomic<bool> abandoned{false};
};

Result launch(const std::string& url) {
  GdkDisplay* display = gdk_display_get_default();
  GdkAppLaunchContext* context =
      display != nullptr ? gdk_display_get_app_launch_context(display) : nullptr;
  GError* error = nullptr;
  const gboolean ok = g_app_info_launch_default_for_uri(
      url.c_str(), context != nullptr ? G_APP_LAUNCH_CONTEXT(context) : nullptr, &error);
  if (context != nullptr) g_object_unref(context);
  if (ok) return {};
  std::string text = error != nullptr ? error->message : "the system could not open the link";
  if (error != nullptr) g_error_free(error);
  return std::unexpected(std::move(text));
}

gboolean run_job(gpointer data) {
  auto& job = **static_cast<std::shared_ptr<OpenJob>*>(data);
  // A caller that gave up has already reported a failure: opening now would surprise the user.
  if (!job.abandoned) job.done.set_value(launch(job.url));
  return G_SOURCE_REMOVE;
}

void drop_job(gpointer data) { delete static_cast<std::shared_ptr<OpenJob>*>(data); }

Result open_url(std::string_view url) {
  const std::string text(url);
  const char* scheme = g_uri_peek_scheme(text.c_str());
  const std::string name = scheme != nullptr ? scheme : "";
  if (name != "http" && name != "https") {
    return std::unexpected(
        name.empty()
            ? std::string("not a link to a web page (only http and https are opened)")
            : "links of the kind \"" + name + "\" are not opened (only http and https are)");
  }
  GMainContext* main = g_main_context_default();
  if (g_main_context_is_owner(main)) return launch(text);
  // GIO's application lookup belongs to the main context (its monitor is tied to it), so a call
  // from another thread runs there and this thread waits for the answer.
  auto job = std::make_shared<OpenJob>();
  job->url = text;
  std::future<Result> answer = job->done.get_future();
  GSource* source = g_idle_source_new();
  g_source_set_callback(source, run_job, new std::shared_ptr<OpenJob>(job), drop_job);
  g_source_attach(source, main);
  g_source_unref(source);
  if (answer.wait_for(kHandOffLimit) != std::future_status::ready) {
    job->abandoned = true;
    // The job may have been answering just then; its answer wins.
    if (answer.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
      return std::unexpected(std::string("the window did not answer in time"));
    }
  }
  return answer.get();
}

}  // namespace

void install_window_url_opener() { widget::link::install_opener(open_url); }

}  // namespace vexa::ui
