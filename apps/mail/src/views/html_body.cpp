/*
 * Drives the reader's HTML body through its web engine. prepare works out whether the message or
 * the remote-content mode has changed, and only then sends the blocking rules and the page as a
 * Base64 data URL. prepare also creates the view and engine the first time they are needed.
 * drain_events turns the engine's readiness and link events into a single "changed" result.
 * reset_loaded forgets what is loaded, so the next prepare always reloads. safe_text_line_tops
 * lays out the plain-text fallback that is drawn until the engine is ready.
 */
#include "views/html_body.h"

#include <algorithm>

#include "mailbox/overloaded.h"

namespace mail::views {

void HtmlBody::ensure_view() {
  if (web_view_) return;
  engine_ = vexa::ui::new_web_engine();
  ready_ = false;
  web_view_ = std::make_unique<vexa::ui::WebView>(engine_);
  web_view_->with_test_id("mail_html_body");
}

void HtmlBody::prepare(const MailMessage& message) {
  if (!message.html) return;
  // Before any message is loaded, loaded_message_ is empty, so the first prepare always counts as
  // a new message.
  const bool other_message = !loaded_message_ || *loaded_message_ != message.id;
  if (other_message) {
    loaded_message_ = message.id;
    remote_allowed_ = false;
  }
  const RemoteContent wanted = remote_allowed_ ? RemoteContent::Allowed : RemoteContent::Blocked;
  if (!other_message && loaded_mode_ == wanted) return;
  const std::string page = html_document(content_security_policy(wanted), *message.html);
  ensure_view();
  // The rules go to the engine ahead of the page that depends on them.
  engine_->send(vexa::ui::WebRules{std::string(content_rules(wanted))});
  engine_->send(vexa::ui::WebLoad{document_url(page)});
  loaded_mode_ = wanted;
}

void HtmlBody::reset_loaded() {
  loaded_message_.reset();
  loaded_mode_.reset();
  view_rect.reset();
}

bool HtmlBody::drain_events(const std::function<void(const std::string&)>& on_link) {
  if (!engine_) return false;
  bool changed = false;
  for (auto& event : engine_->drain_events()) {
    std::visit(Overloaded{[&](const vexa::ui::WebReady&) {
                            // The result is true only when readiness actually flips, so a repeated
                            // ready or unavailable event does not cause a redraw.
                            changed = changed || !ready_;
                            ready_ = true;
                          },
                          [&](const vexa::ui::WebUnavailable&) {
                            changed = changed || ready_;
                            ready_ = false;
                          },
                          [&](const vexa::ui::WebLinkActivated& link) { on_link(link.url); }},
               event);
  }
  return changed;
}

std::vector<double> safe_text_line_tops(std::string_view text, double top, double bottom,
                                        const std::function<double(std::string_view)>& height,
                                        double bottom_margin) {
  std::vector<double> tops;
  double y = top;
  for (;;) {
    if (y > bottom - bottom_margin) break;
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A CRLF ending is trimmed, so the carriage return is neither measured nor makes a blank line
    // look non-empty.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) {
      y += 9;
    } else {
      tops.push_back(y);
      // For example, starting at top 0 with line heights 14 then 30: the tops are 0 and 24 (14 is
      // raised to 19, plus 5), and y then becomes 59.
      y += std::max(height(line), 19.0) + 5;
    }
    // A text without a final line feed ends here, after its last line is handled.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return tops;
}

}  // namespace mail::views
