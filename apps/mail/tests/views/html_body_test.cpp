/*
 * Tests the HTML reader. content_security_policy, content_rules, html_document and document_url
 * build the page and rules sent to a web engine, and safe_text_line_tops places the lines of the
 * plain fallback. The reader pane is driven through a bench whose engine records what it is sent
 * and presents. The tests cover pages sent once per message and remote-content mode, banners that
 * switch between safe text and rich mode, and activated links routed to the link opener, the
 * composer or a status message.
 */
#include "views/html_body.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pane_fixture.h"
#include "vexa/ui/canvas.h"
#include "vexa/ui/link_opener.h"
#include "vexa/ui/text.h"
#include "vexa/ui/webview.h"
#include "views/html_document.h"

namespace mail::views {
namespace {

using testing::id_of;
using testing::message;
using testing::PaneBench;
using vexa::ui::WebLoad;
using vexa::ui::WebRequest;
using vexa::ui::WebRules;

// Blocks every http or https load; the allowed rules block only scripts, style sheets, fonts and
// raw loads, which lets images and media through.
constexpr const char* kBlockedRules =
    R"([{"trigger":{"url-filter":"^https?://"},"action":{"type":"block"}}])";
constexpr const char* kAllowedRules =
    R"([{"trigger":{"url-filter":"^https?://","resource-type":["script","style-sheet","font","raw"]},"action":{"type":"block"}}])";

TEST(HtmlDocument, PolicyRulesPageAndUrl) {
  // The prefix both policies share; the two modes differ only in img-src and media-src.
  const std::string head =
      "default-src 'none'; script-src 'none'; object-src 'none'; frame-src 'none'; child-src "
      "'none'; connect-src 'none'; base-uri 'none'; form-action 'none'; style-src "
      "'unsafe-inline' data:; font-src data:; ";
  EXPECT_EQ(content_security_policy(RemoteContent::Blocked),
            head + "img-src data:; media-src data:;");
  EXPECT_EQ(content_security_policy(RemoteContent::Allowed),
            head + "img-src data: https: http:; media-src data: https:;");
  EXPECT_EQ(content_rules(RemoteContent::Blocked), kBlockedRules);
  EXPECT_EQ(content_rules(RemoteContent::Allowed), kAllowedRules);

  // The message goes in unchanged and unescaped, the policy into the meta element.
  const std::string html = "<p onclick=\"x\">a & b</p><script>evil()</script>";
  // The page carries the policy in a Content-Security-Policy meta element, then no-referrer,
  // utf-8, viewport and a fixed style block, and places the message between the body tags as
  // given.
  EXPECT_EQ(html_document("POLICY", html),
            "<!doctype html><html><head><meta http-equiv=\"Content-Security-Policy\" "
            "content=\"POLICY\"><meta name=\"referrer\" content=\"no-referrer\"><meta "
            "charset=\"utf-8\"><meta name=\"viewport\" content=\"width=device-width, "
            "initial-scale=1\"><style>html,body{margin:0;padding:16px;background:#ffffff;color:"
            "#1f2329;font:14px/1.5 system-ui,-apple-system,Segoe UI,Roboto,sans-serif;word-break:"
            "break-word;overflow-wrap:anywhere}img{max-width:100%;height:auto}a{color:#1a5fd6}"
            "blockquote{border-left:3px solid #d5d9e0;margin:0;padding-left:12px;color:#5d6473}"
            "</style></head><body>" +
                html + "</body></html>");

  // Standard Base64 with its fill, whatever the length.
  const std::vector<std::pair<std::string, std::string>> urls = {
      {"<p>", "PHA+"}, {"<p>?", "PHA+Pw=="}, {"<p>??", "PHA+Pz8="}, {"é", "w6k="}};
  for (const auto& [page, encoded] : urls) {
    EXPECT_EQ(document_url(page), "data:text/html;charset=utf-8;base64," + encoded) << page;
  }
}

TEST(SafeText, LineMetrics) {
  const auto height = [](std::string_view line) { return line == "tall" ? 30.0 : 15.0; };
  // A line advances by at least 19 plus 5, an empty line by 9.
  EXPECT_EQ(safe_text_line_tops("a\n\nb\ntall\nc", 100, 1000, height),
            (std::vector<double>{100, 133, 157, 192}));
  // CRLF counts as a line break: "a" at 0, plus 24 for the empty line, plus 9 gives 33 for "b".
  EXPECT_EQ(safe_text_line_tops("a\r\n\r\nb", 0, 1000, height), (std::vector<double>{0, 33}));
  // Nothing starts closer than 24 to the bottom.
  EXPECT_EQ(safe_text_line_tops("a\nb\nc\nd", 0, 72, height), (std::vector<double>{0, 24, 48}));
  EXPECT_EQ(safe_text_line_tops("a\nb\nc\nd", 0, 71, height), (std::vector<double>{0, 24}));
  EXPECT_TRUE(safe_text_line_tops("", 0, 100, height).empty());
}

// A reader over three messages: 5 and 6 with HTML bodies, 7 plain. The platform's engine is a
// recording test engine the test can reach.
struct HtmlReaderBench : PaneBench {
  // Adds messages 5 and 6 with HTML and 7 as plain text, installs a factory that counts engines
  // and keeps the latest one, and selects message 5.
  HtmlReaderBench() : PaneBench(PaneKind::Reader, {0, 0, 800, 800}) {
    for (int n : {5, 6, 7}) {
      auto m = message(n);
      m.subject = "Topic " + std::to_string(n);
      if (n != 7) m.html = "<p>Page " + std::to_string(n) + "</p>";
      m.body_text = "Page " + std::to_string(n) + "\n\nSecond line";
      add(std::move(m));
    }
    vexa::ui::install_web_engine_factory([this] {
      ++engines_made;
      engine = vexa::ui::TestEngine::create();
      return engine;
    });
    select(5);
  }
  // The installed factory captures this bench, so it is removed on destruction to keep later tests
  // from calling into a destroyed object.
  ~HtmlReaderBench() { vexa::ui::install_web_engine_factory(nullptr); }

  void select(int n) {
    state->selected_message = id_of(n);
    layout();
  }
  void draw() {
    // Clearing first leaves presented() holding only what this draw showed.
    if (engine) engine->clear_presented();
    auto canvas = surface.canvas();
    pane.draw(*canvas);
  }
  void sync() {
    static const vexa::ui::FrameContext ctx{};
    pane.sync(*doc, ctx);
  }
  // The expected requests for message n in a mode: the content rules first, then the load of the
  // page as a data URL.
  std::vector<WebRequest> page(int n, RemoteContent mode) const {
    const auto* m = state->messages.find(id_of(n));
    return {WebRules{std::string(content_rules(mode))},
            WebLoad{document_url(html_document(content_security_policy(mode), *m->html))}};
  }
  std::vector<WebRequest> sent() const {
    return engine ? engine->sent() : std::vector<WebRequest>{};
  }

  vexa::ui::RasterSurface surface{{800, 800}};
  std::shared_ptr<vexa::ui::TestEngine> engine;
  int engines_made = 0;
};

// Concatenates expected request sequences, in order.
std::vector<WebRequest> operator+(std::vector<WebRequest> a, const std::vector<WebRequest>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(HtmlReader, APageIsSentOncePerMessageAndMode) {
  HtmlReaderBench b;
  // Three draws send the blocked page only once, through one engine.
  for (int i = 0; i < 3; ++i) b.draw();
  const auto blocked5 = b.page(5, RemoteContent::Blocked);
  EXPECT_EQ(b.sent(), blocked5);
  EXPECT_EQ(b.engines_made, 1);

  // After WebReady the banner is Rich; pressing its centre allows remote content, and the allowed
  // page is sent once across the next two draws.
  b.engine->push_event(vexa::ui::WebReady{});
  b.sync();
  b.draw();
  ASSERT_EQ(b.pane.banner_kind(), BannerKind::Rich);
  const auto banner = *b.pane.banner();
  b.press(PaneBench::centre(banner).x, PaneBench::centre(banner).y);
  b.draw();
  b.draw();
  const auto allowed5 = b.page(5, RemoteContent::Allowed);
  EXPECT_EQ(b.sent(), blocked5 + allowed5);
  EXPECT_TRUE(b.pane.html().remote_allowed());

  // Another message starts blocked, and so does this one when it comes back.
  b.select(6);
  b.draw();
  b.select(5);
  b.draw();
  EXPECT_EQ(b.sent(), blocked5 + allowed5 + b.page(6, RemoteContent::Blocked) + blocked5);
  EXPECT_FALSE(b.pane.html().remote_allowed());
  // Switching messages reuses the engine rather than making another.
  EXPECT_EQ(b.engines_made, 1);
}

TEST(HtmlReader, PlainMessagesAndBulkModeShowNoPage) {
  HtmlReaderBench b;
  b.select(7);
  b.draw();
  // A plain message makes no engine, web view or banner.
  EXPECT_EQ(b.engines_made, 0);
  EXPECT_FALSE(b.pane.html().has_web_view());
  EXPECT_FALSE(b.pane.banner());

  b.select(5);
  b.draw();
  b.engine->push_event(vexa::ui::WebReady{});
  b.sync();
  // Bulk mode presents no page and shows no banner or view rectangle.
  b.state->bulk_mode = true;
  b.draw();
  EXPECT_TRUE(b.engine->presented().empty());
  EXPECT_FALSE(b.pane.banner());
  EXPECT_FALSE(b.pane.html().view_rect);
}

TEST(HtmlReader, BannerSaysWhatIsShownAndOnlyTheRichOneToggles) {
  HtmlReaderBench b;
  vexa::ui::TextRenderer text;
  // A pill is 30 plus the label's width at size 11.5 plus 14 wide.
  const auto pill_width = [&](std::string_view label) {
    return 30 + text.measure(label, 11.5).width + 14;
  };

  // Until the engine is ready: the safe text, under a banner that does nothing.
  b.draw();
  ASSERT_TRUE(b.pane.banner());
  EXPECT_EQ(b.pane.banner_kind(), BannerKind::SafeText);
  auto banner = *b.pane.banner();
  EXPECT_DOUBLE_EQ(banner.width(), pill_width("Safe text version · Rich HTML unavailable"));
  b.state->pointer = PaneBench::centre(banner);
  EXPECT_EQ(b.pane.tooltip(), std::nullopt);
  // The safe-text banner has no tooltip and lets presses through.
  EXPECT_EQ(b.press(b.state->pointer.x, b.state->pointer.y), vexa::ui::EventResult::Ignored);
  EXPECT_FALSE(b.pane.html().remote_allowed());
  EXPECT_TRUE(b.engine->presented().empty());

  // Ready: the page over the body, the banner 8 below it.
  b.engine->push_event(vexa::ui::WebReady{});
  b.sync();
  b.draw();
  ASSERT_EQ(b.engine->presented().size(), 1u);
  const auto page = b.engine->presented()[0];
  EXPECT_EQ(b.pane.html().view_rect, page);
  banner = *b.pane.banner();
  EXPECT_EQ(b.pane.banner_kind(), BannerKind::Rich);
  EXPECT_EQ(banner.left, page.left);
  // The banner is left-aligned with the page, 8 below its bottom, and 28 high.
  EXPECT_EQ(banner.top, page.bottom + 8);
  EXPECT_EQ(banner.height(), 28);
  EXPECT_DOUBLE_EQ(banner.width(), pill_width("Remote content blocked · Load images"));
  b.state->pointer = PaneBench::centre(banner);
  EXPECT_EQ(b.pane.tooltip(), "Load or block remote images");
  EXPECT_EQ(b.press(b.state->pointer.x, b.state->pointer.y), vexa::ui::EventResult::Consumed);
  b.draw();
  EXPECT_DOUBLE_EQ(b.pane.banner()->width(), pill_width("Remote images loaded"));

  // The engine stopping brings the safe text back.
  b.engine->push_event(vexa::ui::WebUnavailable{"gone"});
  b.sync();
  b.draw();
  EXPECT_EQ(b.pane.banner_kind(), BannerKind::SafeText);
  EXPECT_TRUE(b.engine->presented().empty());
}

TEST(HtmlReader, FollowedLinksGoToTheBrowserTheComposerOrNowhere) {
  HtmlReaderBench b;
  std::vector<std::string> opened;
  // Records each URL instead of opening a browser and reports success.
  vexa::ui::widget::link::install_opener([&](std::string_view url) {
    opened.emplace_back(url);
    return std::expected<void, std::string>{};
  });
  b.draw();
  // Only http and https go to the opener, whatever the scheme's case. The mailto link becomes one
  // ComposeNew intent with its address and subject. The last two only set the status text.
  for (const char* url :
       {"https://example.org/a?b=1", "HTTP://example.org/", "mailto:ann@example.com?subject=Hi",
        "javascript:alert(1)", "file:///etc/passwd"}) {
    b.engine->push_event(vexa::ui::WebLinkActivated{url});
  }
  b.sync();
  EXPECT_EQ(opened, (std::vector<std::string>{"https://example.org/a?b=1", "HTTP://example.org/"}));
  ASSERT_EQ(b.state->intents.size(), 1u);
  const auto* compose = std::get_if<core::intent::ComposeNew>(&b.state->intents.front());
  ASSERT_NE(compose, nullptr);
  EXPECT_EQ(compose->fields.to, "ann@example.com");
  EXPECT_EQ(compose->fields.subject, "Hi");
  EXPECT_EQ(b.state->status, "Only web and mail links open from a message");

  // An opener that fails has its error text shown in the status.
  vexa::ui::widget::link::install_opener([](std::string_view) {
    return std::expected<void, std::string>(std::unexpected("no browser"));
  });
  b.engine->push_event(vexa::ui::WebLinkActivated{"https://example.org/"});
  b.sync();
  EXPECT_EQ(b.state->status, "Couldn’t open link: no browser");
  // Restores the browser-command opener so later tests do not call into this test's locals.
  vexa::ui::widget::link::install_opener(vexa::ui::widget::link::open_with_browser_command);
}

}  // namespace
}  // namespace mail::views
