#pragma once
// The window host's link opener: http and https URLs go to the system's default handler.

namespace vexa::ui {

// Makes widget::link::try_os_open use the system's default handler. Call on the UI thread
// before the main loop runs; the opener itself may then be called from any thread.
void install_window_url_opener();

}  // namespace vexa::ui
