#pragma once
// The reader's HTML body: the web view and its engine (made the first time an HTML message is
// shown), which message's page is loaded in which mode, and whether remote images are allowed
// for it. A page is sent to the engine only when the message or the mode changes, never on a
// redraw; until the engine says it can show pages, the reader draws the safe-text version.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mailbox/types.h"
#include "vexa/ui/webview.h"
#include "views/html_document.h"

namespace mail::views {

enum class BannerKind : std::uint8_t { Rich = 0, SafeText = 1 };

class HtmlBody {
 public:
  // Loads `message`'s page in the wanted mode unless that page is already loaded. A different
  // message starts with remote images blocked.
  void prepare(const MailMessage& message);
  // The message shown has no HTML body: nothing counts as loaded any more.
  void reset_loaded();
  // Flips the remote-images flag of the loaded message; the next prepare reloads.
  void toggle_remote_images() { remote_allowed_ = !remote_allowed_; }

  // Reads the engine's events; true when what the reader shows changed. Links the user followed
  // are handed to `on_link`.
  bool drain_events(const std::function<void(const std::string&)>& on_link);

  bool ready() const { return ready_; }
  bool remote_allowed() const { return remote_allowed_; }
  std::optional<RemoteContent> loaded_mode() const { return loaded_mode_; }
  // The view, once created.
  vexa::ui::WebView* web_view() { return web_view_.get(); }
  bool has_web_view() const { return web_view_ != nullptr; }

  // Where the page was last drawn; absent when it was not, and then input is not offered to it.
  std::optional<vexa::ui::Rect> view_rect;

 private:
  void ensure_view();

  std::shared_ptr<vexa::ui::WebViewEngine> engine_;
  std::unique_ptr<vexa::ui::WebView> web_view_;
  bool ready_ = false;
  std::optional<MessageId> loaded_message_;
  std::optional<RemoteContent> loaded_mode_;
  bool remote_allowed_ = false;
};

// The safe-text card's lines: the top of each line drawn from `text` (split at line feeds)
// starting at `top`, a line advancing by its height (at least 19) plus 5 and an empty line by 9,
// stopping before a line would start `bottom_margin` above `bottom`.
std::vector<double> safe_text_line_tops(std::string_view text, double top, double bottom,
                                        const std::function<double(std::string_view)>& height,
                                        double bottom_margin = 24);

}  // namespace mail::views
