#pragma once
// The window host's file picker: the system's file dialog, shown on the GTK main loop.

namespace vexa::ui {

// Makes portal requests show a native file dialog over the active window. Each request's own
// thread hands the dialog to the main context and waits there for the answer, so the frame
// loop never blocks; the chosen file is opened on that thread, not the main one.
void install_window_file_picker();

}  // namespace vexa::ui
