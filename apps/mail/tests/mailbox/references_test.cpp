#include "mailbox/references.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mail {
namespace {

using Ids = std::vector<std::string>;

Ids numbered(int count, std::size_t width = 0) {
  Ids out;
  for (int i = 0; i < count; ++i) {
    std::string id = "m" + std::to_string(i) + "@x";
    if (id.size() < width) id.insert(0, width - id.size(), 'p');
    out.push_back(std::move(id));
  }
  return out;
}

TEST(BoundedReferences, UnusableIdsAreDroppedAndAShortListStaysAsItIs) {
  EXPECT_EQ(bounded_references({"a@x", "", "b c@x", "<d@x>", "e\r\n@x", "\x7f@x", "é@x", "f@x"}),
            (Ids{"a@x", "é@x", "f@x"}));
  EXPECT_EQ(bounded_references(numbered(kMaxReferences)), numbered(kMaxReferences));
}

TEST(BoundedReferences, ALongListKeepsItsRootAndTheNewestEntries) {
  const Ids kept = bounded_references(numbered(100));
  ASSERT_EQ(kept.size(), kMaxReferences);
  EXPECT_EQ(kept.front(), "m0@x");
  EXPECT_EQ(kept[1], "m37@x");
  EXPECT_EQ(kept.back(), "m99@x");
}

TEST(BoundedReferences, TheByteLimitCountsTheHeaderTextTheIdsMake) {
  // 40 ids of 397 bytes cost 400 each with brackets and a space: 20 fit in 8192 bytes.
  const Ids kept = bounded_references(numbered(40, 397));
  ASSERT_EQ(kept.size(), 20u);
  EXPECT_EQ(kept.front(), numbered(1, 397).front());
  EXPECT_EQ(kept.back(), numbered(40, 397).back());

  // A root too long to fit is given up rather than the rest of the thread.
  Ids huge = {std::string(kMaxReferencesBytes, 'r'), "a@x", "b@x"};
  EXPECT_EQ(bounded_references(huge), (Ids{"a@x", "b@x"}));
  // The newest entry that does not fit ends what is kept.
  huge = {"a@x", "b@x", std::string(kMaxReferencesBytes, 'n')};
  EXPECT_EQ(bounded_references(huge), (Ids{"a@x"}));
}

}  // namespace
}  // namespace mail
