#include "file_picker.h"

#include <gtk/gtk.h>

#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "vexa/ui/portal_service.h"

namespace vexa::ui {
namespace {

struct Chosen {
  std::filesystem::path path;
  std::string name;
};
struct Cancelled {};
struct Failed {
  std::string error;
};
using Outcome = std::variant<Chosen, Cancelled, Failed>;

// Shared by the waiting picker thread's hand-off and the dialog; when every holder is gone
// without an answer (the main loop stopped first), the promise breaks and the request closes.
struct DialogJob {
  portal::PickJob job;
  std::promise<Outcome> done;
  bool answered = false;

  void answer(Outcome outcome) {
    if (answered) return;
    answered = true;
    done.set_value(std::move(outcome));
  }
};

using JobRef = std::shared_ptr<DialogJob>;

void drop_job(gpointer data) { delete static_cast<JobRef*>(data); }
void drop_job_closure(gpointer data, GClosure*) { drop_job(data); }

Outcome chosen_file(GtkFileChooser* chooser) {
  GFile* file = gtk_file_chooser_get_file(chooser);
  if (file == nullptr) return Failed{"the file dialog returned no file"};
  char* path = g_file_get_path(file);
  char* name = g_file_get_basename(file);
  Outcome outcome = Failed{"the chosen file is not on this computer's file system"};
  if (path != nullptr) outcome = Chosen{path, name != nullptr ? name : ""};
  g_free(path);
  g_free(name);
  g_object_unref(file);
  return outcome;
}

void on_response(GtkNativeDialog* dialog, int response, gpointer data) {
  DialogJob& job = **static_cast<JobRef*>(data);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (response == GTK_RESPONSE_ACCEPT) {
    job.answer(chosen_file(GTK_FILE_CHOOSER(dialog)));
  } else {
    job.answer(Cancelled{});
  }
  G_GNUC_END_IGNORE_DEPRECATIONS
  // The reference taken when the dialog was made; the emission holds its own until it ends.
  g_object_unref(dialog);
}

gboolean show_dialog(gpointer data) {
  const JobRef& ref = *static_cast<JobRef*>(data);
  const portal::PickJob& job = ref->job;
  GtkWindow* parent = nullptr;
  if (GApplication* app = g_application_get_default(); app != nullptr && GTK_IS_APPLICATION(app)) {
    parent = gtk_application_get_active_window(GTK_APPLICATION(app));
  }
  const bool save = job.mode == portal::PickMode::Save;
  // GtkFileDialog only arrives with GTK 4.10; the native chooser is what 4.8 offers, and it
  // falls back to an in-process dialog when no desktop portal runs.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkFileChooserNative* native = gtk_file_chooser_native_new(
      job.title.c_str(), parent, save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
      job.accept_label.c_str(), nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  if (save && !job.suggested_name.empty()) {
    gtk_file_chooser_set_current_name(chooser, job.suggested_name.c_str());
  }
  for (const portal::FileFilter& filter : job.filters) {
    GtkFileFilter* f = gtk_file_filter_new();
    gtk_file_filter_set_name(f, filter.name.c_str());
    for (const std::string& pattern : filter.patterns)
      gtk_file_filter_add_pattern(f, pattern.c_str());
    gtk_file_chooser_add_filter(chooser, f);
    g_object_unref(f);
  }
  G_GNUC_END_IGNORE_DEPRECATIONS
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  g_signal_connect_data(native, "response", G_CALLBACK(on_response), new JobRef(ref),
                        drop_job_closure, GConnectFlags{});
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
  return G_SOURCE_REMOVE;
}

// Runs on the request's own thread and waits there for as long as the user takes.
void pick(portal::PickJob job, portal::PickReply reply) {
  auto dialog = std::make_shared<DialogJob>();
  dialog->job = std::move(job);
  std::future<Outcome> answer = dialog->done.get_future();
  GSource* source = g_idle_source_new();
  // Ahead of the window's frames: a busy frame loop must not keep the dialog from opening.
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, show_dialog, new JobRef(std::move(dialog)), drop_job);
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
  Outcome outcome;
  try {
    outcome = answer.get();
  } catch (const std::future_error&) {
    return;  // the main loop went away first: the dropped reply closes the request
  }
  if (auto* chosen = std::get_if<Chosen>(&outcome)) {
    reply.choose(chosen->path, std::move(chosen->name));
  } else if (auto* failed = std::get_if<Failed>(&outcome)) {
    reply.fail(std::move(failed->error));
  } else {
    reply.cancel();
  }
}

}  // namespace

void install_window_file_picker() { portal::install_picker(pick); }

}  // namespace vexa::ui
