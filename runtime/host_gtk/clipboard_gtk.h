#pragma once
// The window host's clipboard: the display's own, shared with every other program.

namespace vexa::ui {

// Call on the UI thread once the display is open.
void install_window_clipboard();

}  // namespace vexa::ui
