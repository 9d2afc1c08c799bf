/*
 * Tests set_reply_threading, which sets a draft's in_reply_to and references from the original
 * message's Message-ID and its reference list. It also tests reference_ids and references_text,
 * which read and write bracketed id lists. Only the threading fields change. When the original's
 * id is missing, empty, unwritable or too long, both fields stay unset.
 */
#include "compose/reply_threading.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "mailbox/references.h"

namespace mail::compose {
namespace {

using Ids = std::vector<std::string>;

MailMessage original(std::optional<std::string> message_id, Ids references = {}) {
  MailMessage m;
  m.message_id = std::move(message_id);
  m.references = std::move(references);
  return m;
}

TEST(ReplyThreading, NamesTheOriginalAfterItsReferences) {
  struct Case {
    const char* what;
    MailMessage original;
    std::optional<std::string> in_reply_to;
    std::optional<std::string> references;
  };
  // Ids may be stored bare or bracketed. The result brackets each one and drops repeats, counting
  // "<r1@x>" as "r1@x". It also moves the original to the end, even when its own references
  // already list it.
  const std::vector<Case> cases = {
      {"first reply", original("m@x"), "<m@x>", "<m@x>"},
      {"later reply", original("m@x", {"r1@x", "r2@x"}), "<m@x>", "<r1@x> <r2@x> <m@x>"},
      {"repeats and the original itself listed once, the original last",
       original("m@x", {"r1@x", "m@x", "<r1@x>", "r2@x"}), "<m@x>", "<r1@x> <r2@x> <m@x>"},
      {"bracketed id", original(" <m@x> "), "<m@x>", "<m@x>"},
      {"no Message-ID", original(std::nullopt, {"r1@x"}), std::nullopt, std::nullopt},
      {"empty Message-ID", original("<>", {"r1@x"}), std::nullopt, std::nullopt},
      {"Message-ID that cannot be written", original("a b@x", {"r1@x"}), std::nullopt,
       std::nullopt},
      {"Message-ID longer than References may be",
       original(std::string(kMaxReferencesBytes, 'm'), {"r1@x"}), std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    DraftData draft{.to = "ana@example.com"};
    set_reply_threading(draft, c.original);
    EXPECT_EQ(draft.in_reply_to, c.in_reply_to) << c.what;
    EXPECT_EQ(draft.references, c.references) << c.what;
    EXPECT_EQ(draft.to, "ana@example.com") << c.what;
  }
}

TEST(ReplyThreading, ALongThreadKeepsItsRootAndEndsWithTheOriginal) {
  Ids chain;
  // kMaxReferences ids plus the original would be one too many. The root r0 stays, r1 is dropped,
  // and the original ends the list.
  for (std::size_t i = 0; i < kMaxReferences; ++i) chain.push_back("r" + std::to_string(i) + "@x");
  DraftData draft;
  set_reply_threading(draft, original("m@x", chain));
  ASSERT_TRUE(draft.references);
  const Ids ids = reference_ids(*draft.references);
  ASSERT_EQ(ids.size(), kMaxReferences);
  EXPECT_EQ(ids.front(), "r0@x");
  EXPECT_EQ(ids[1], "r2@x");
  EXPECT_EQ(ids.back(), "m@x");
}

TEST(ReferenceIds, TakesWhatStandsBetweenAngleBrackets) {
  struct Case {
    std::string_view text;
    Ids ids;
  };
  // Only text between '<' and the next '>' counts. "<<a@x>>" yields "a@x", while empty brackets
  // and the unclosed "<c@z" yield nothing, and junk or whitespace between ids is skipped.
  const std::vector<Case> cases = {
      {"<a@x> <b@y>", {"a@x", "b@y"}},
      {"junk<a@x>\r\n\t<b@y>tail <c@z", {"a@x", "b@y"}},
      {"<<a@x>>", {"a@x"}},
      {"<> <a@x>", {"a@x"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(reference_ids(c.text), c.ids) << c.text;
  EXPECT_EQ(references_text({"a@x", "b@y"}), "<a@x> <b@y>");
}

}  // namespace
}  // namespace mail::compose
