/*
 * Checks the window file picker end to end against a real GTK main loop. Each request is sent, the
 * loop is spun until the dialog's window appears, and the dialog is then answered through its
 * widgets. The save dialog's accept button must yield the suggested file name, and closing an open
 * dialog must yield a cancellation. The test skips without a DISPLAY or when GTK cannot start.
 */
#include "file_picker.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

#include "vexa/ui/portal.h"
#include "vexa/ui/portal_service.h"

namespace vexa::ui {
namespace {

using namespace std::chrono_literals;

// Runs the main loop, as the window host does, until `done` or a few seconds pass.
bool spin_until(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // The iteration does not block, so the deadline is checked between iterations; the short sleep
    // keeps the poll from spinning hot.
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  return true;
}

GtkWindow* window_titled(const std::string& title) {
  GListModel* windows = gtk_window_get_toplevels();
  for (guint i = 0; i < g_list_model_get_n_items(windows); ++i) {
    auto* window = GTK_WINDOW(g_list_model_get_item(windows, i));
    // The item came with a reference of its own; dropping it at once still leaves the window held
    // by the toplevel list.
    g_object_unref(window);
    const char* t = gtk_window_get_title(window);
    // Only a visible window matches, so a dialog that is not yet shown, or is already hidden, is
    // passed over.
    if (t != nullptr && title == t && gtk_widget_get_visible(GTK_WIDGET(window))) return window;
  }
  return nullptr;
}

class WindowFilePicker : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr || !gtk_init_check()) {
      GTEST_SKIP() << "needs a display";
    }
    install_window_file_picker();
  }
  // Clears the installed picker so it does not outlive the fixture.
  void TearDown() override { portal::install_picker(nullptr); }
};

// Without a desktop portal the chooser is an in-process dialog, so the test can answer it.
TEST_F(WindowFilePicker, TheDialogShowsOnTheMainLoopAndItsAnswerReachesTheReceiver) {
  auto rx = portal::PickRequest::save("Save attachment", "Save", "report.pdf")
                .filter(portal::FileFilter::all_files())
                .send();
  GtkWindow* dialog = nullptr;
  ASSERT_TRUE(spin_until([&] { return (dialog = window_titled("Save attachment")) != nullptr; }));
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkWidget* accept = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  ASSERT_NE(accept, nullptr);
  // The chooser loads its folder asynchronously before it accepts a name in it.
  const auto loaded = std::chrono::steady_clock::now() + 300ms;
  // The main loop keeps iterating during the wait. The result is ignored because this wait always
  // ends by its own time check, well before the five-second deadline.
  spin_until([&] { return std::chrono::steady_clock::now() > loaded; });
  gtk_widget_activate(accept);
  G_GNUC_END_IGNORE_DEPRECATIONS
  std::optional<portal::SaveAnswer> answer;
  ASSERT_TRUE(spin_until([&] { return rx.try_recv(answer) != TryRecv::Empty; }));
  ASSERT_TRUE(answer.has_value());
  ASSERT_TRUE(std::holds_alternative<std::filesystem::path>(*answer));
  EXPECT_EQ(std::get<std::filesystem::path>(*answer).filename(), "report.pdf")
      << "the suggested name was offered";

  auto cancelled = portal::PickRequest::open("Attach file", "Attach").send_open_file();
  ASSERT_TRUE(spin_until([&] { return (dialog = window_titled("Attach file")) != nullptr; }));
  // Closing the window instead of pressing a cancel button still reaches the receiver as
  // PickCancelled.
  gtk_window_close(dialog);
  std::optional<portal::OpenAnswer> open_answer;
  ASSERT_TRUE(spin_until([&] { return cancelled.try_recv(open_answer) != TryRecv::Empty; }));
  ASSERT_TRUE(open_answer.has_value());
  EXPECT_TRUE(std::holds_alternative<portal::PickCancelled>(*open_answer));
}

}  // namespace
}  // namespace vexa::ui
