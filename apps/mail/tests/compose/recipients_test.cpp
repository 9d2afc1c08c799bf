/*
 * Tests parse_recipients, which splits address text on commas and semicolons into recipients that
 * each have an optional display name and an address. Empty pieces are dropped. Text inside angle
 * brackets is the address and the text before it is the name. A piece without a closed bracket
 * pair stays whole as the address.
 */
#include "compose/recipients.h"

#include <gtest/gtest.h>

namespace mail::compose {
namespace {

TEST(ParseRecipients, SplitsTrimsAndReadsAngleBrackets) {
  struct Case {
    const char* text;
    std::vector<Recipient> recipients;
  };
  // Quotes around a name are removed and backslash escapes inside them resolved, and an empty name
  // becomes no name. Text after '>' is ignored, and the address ends at the first '>', so "a<b>c>"
  // gives "a<b". A colon inside an address literal such as "[IPv6:::1]" does not start a group.
  const std::vector<Case> cases = {
      {"", {}},
      {" , ;, ", {}},
      {"Ann Example <ann@example.com>; bo@example.com,,",
       {{"Ann Example", "ann@example.com"}, {std::nullopt, "bo@example.com"}}},
      {"\"Example, Ann\" <ann@example.com>",  // a comma splits even inside quotes
       {{std::nullopt, "\"Example"}, {"Ann\"", "ann@example.com"}}},
      {"\"Ann Example\" <ann@example.com>", {{"Ann Example", "ann@example.com"}}},
      {"  <ann@example.com>  ", {{std::nullopt, "ann@example.com"}}},
      {"\"\" < ann@example.com >", {{std::nullopt, "ann@example.com"}}},
      {"Ann <ann@example.com> trailing", {{"Ann", "ann@example.com"}}},
      {"Ann <ann@example.com", {{std::nullopt, "Ann <ann@example.com"}}},
      {"ann@example.com> <", {{std::nullopt, "ann@example.com> <"}}},
      {"Ann <a<b>c>", {{"Ann", "a<b"}}},
      {"not an address", {{std::nullopt, "not an address"}}},
      // A group's label goes, its members stay; an empty group gives nothing.
      {"Team: a@example.com, Bo <b@example.com>;, Nobody:;",
       {{std::nullopt, "a@example.com"}, {"Bo", "b@example.com"}}},
      {"a@[IPv6:::1]", {{std::nullopt, "a@[IPv6:::1]"}}},
      {"\"Ann \\\"A\\\" \\\\ Ex\" <ann@example.com>", {{"Ann \"A\" \\ Ex", "ann@example.com"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_recipients(c.text), c.recipients) << c.text;
}

}  // namespace
}  // namespace mail::compose
