/*
 * Tests fields_from_mailto, which turns a mailto link into new-message fields, or into nothing
 * when the text is not a mailto link. The scheme and header names match without regard to case,
 * and values are percent-decoded. Repeated "to" headers are joined with ", ", while bcc and
 * unknown headers are dropped.
 */
#include "compose/mailto.h"

#include <gtest/gtest.h>

namespace mail::compose {
namespace {

TEST(Mailto, LinksBecomeNewMessageFields) {
  struct Case {
    const char* url;
    std::optional<ComposeFields> fields;
  };
  const std::vector<Case> cases = {
      {"mailto:ann@example.com", ComposeFields{.to = "ann@example.com"}},
      {"MAILTO:ann+tag@example.com", ComposeFields{.to = "ann+tag@example.com"}},
      {"mailto:a@example.com,b@example.com?cc=c%40example.com&Subject=Hi%20there%21&body=L1%0D%"
       "0AL2",
       ComposeFields{.to = "a@example.com,b@example.com",
                     .cc = "c@example.com",
                     .subject = "Hi there!",
                     .body = "L1\r\nL2"}},
      {"mailto:?to=a@example.com&to=b@example.com&bcc=spy@example.com&x=1",
       ComposeFields{.to = "a@example.com, b@example.com"}},
      {"mailto:%E2%82%AC%FF@example.com?subject=%&body=#frag",
       ComposeFields{.to = "\u20ac\ufffd@example.com", .subject = "%"}},
      {"https://example.com/", std::nullopt},
      {"mailt", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(fields_from_mailto(c.url), c.fields) << c.url;
}

}  // namespace
}  // namespace mail::compose
