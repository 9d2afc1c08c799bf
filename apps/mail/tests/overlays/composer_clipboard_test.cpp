#include <gtest/gtest.h>

#include "overlays/composer.h"
#include "vexa/ui/clipboard.h"
#include "vexa/ui/persist.h"

namespace mail::core {
namespace {

vexa::ui::KeyEvent ctrl(std::string key) {
  vexa::ui::KeyEvent event;
  event.key = std::move(key);
  event.modifiers.ctrl = true;
  return event;
}

// Without a window the process's own clipboard stands in, so copy, cut and paste run whole.
TEST(ComposerClipboard, CutFromTheBodyPastesIntoAFieldAndBack) {
  auto doc = vexa::persist::open_memory();
  Composer composer;
  composer.open(compose::ComposeFields{.to = "ann@example.org", .body = "first line\nsecond"},
                false);
  composer.place({0, 0, 560, 460}, 1.0f);
  ASSERT_EQ(composer.focus(), ComposerFocus::Body);
  composer.handle_event(ctrl("a"), *doc);
  composer.handle_event(ctrl("x"), *doc);
  EXPECT_EQ(composer.capture().body, "");
  composer.set_focus(ComposerFocus::Subject);
  composer.handle_event(ctrl("v"), *doc);
  EXPECT_FALSE(composer.paste_pending());
  EXPECT_EQ(composer.field(ComposerFocus::Subject).text(), "first line second")
      << "a one-line field takes the text without its line break";
  composer.set_focus(ComposerFocus::Body);
  composer.handle_event(ctrl("V"), *doc);
  EXPECT_EQ(composer.capture().body, "first line\nsecond");
}

// An input method's composing text shows at the caret and leaves the body untouched until the
// commit arrives as text.
TEST(ComposerInputMethod, PreeditIsShownUntilCommitted) {
  auto doc = vexa::persist::open_memory();
  Composer composer;
  composer.open(compose::ComposeFields{.to = "ann@example.org"}, false);
  composer.place({0, 0, 560, 460}, 1.0f);
  composer.handle_event(vexa::ui::PreeditEvent{"にほ", 6}, *doc);
  EXPECT_EQ(composer.preedit(), "にほ");
  EXPECT_EQ(composer.capture().body, "");
  composer.handle_event(vexa::ui::TextEvent{"日本"}, *doc);
  EXPECT_EQ(composer.preedit(), "");
  EXPECT_EQ(composer.capture().body, "日本");
}

}  // namespace
}  // namespace mail::core
