/*
 * Checks small helpers against fixed tables: civil dates and weekdays, byte-size text, URI
 * component encoding and decoding, form-query parsing, UTF-8 caret steps, base64 and XML escaping.
 */
#include <gtest/gtest.h>

#include "vexa/crypto.h"
#include "vexa/ui/date.h"
#include "vexa/ui/format.h"
#include "vexa/ui/text_selection.h"
#include "vexa/ui/uri.h"
#include "vexa/xml_escape.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Days count from 1970-01-01, and weekdays run from Sunday as 0: day 0 is a Thursday (4) and 19904
// is Sunday 2024-06-30. The cases include leap day 2000, non-leap 1900, year 0 and year 9999.
TEST(Date, CivilDatesAndWeekdays) {
  struct Case {
    std::int64_t days;
    vexa::ui::date::CivilDate date;
    unsigned weekday;
  };
  const std::vector<Case> cases = {
      {0, {1970, 1, 1}, 4},     {-1, {1969, 12, 31}, 3},      {11016, {2000, 2, 29}, 2},
      {11017, {2000, 3, 1}, 3}, {-25508, {1900, 3, 1}, 4},    {19904, {2024, 6, 30}, 0},
      {-719468, {0, 3, 1}, 3},  {2932896, {9999, 12, 31}, 5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vexa::ui::date::civil_from_days(c.days), c.date) << c.days;
    EXPECT_EQ(vexa::ui::date::days_from_civil(c.date.year, c.date.month, c.date.day), c.days);
    EXPECT_EQ(vexa::ui::date::weekday(c.days), c.weekday) << c.days;
  }
  // About 1600 samples, 997 days apart, across roughly 2190 years each side of 1970 must
  // round-trip exactly.
  for (std::int64_t d = -800000; d <= 800000; d += 997) {
    const auto date = vexa::ui::date::civil_from_days(d);
    ASSERT_EQ(vexa::ui::date::days_from_civil(date.year, date.month, date.day), d);
  }
}

TEST(Format, Bytes) {
  // Units step by 1024 with one decimal and stop at GB, so 5 TiB prints as 5120.0 GB. 1048575, one
  // byte short of a MiB, is expected as 1.0 MB, not 1024.0 KB.
  const std::vector<std::pair<std::uint64_t, std::string>> cases = {
      {0, "0 B"},
      {512, "512 B"},
      {1023, "1023 B"},
      {1024, "1.0 KB"},
      {1536, "1.5 KB"},
      {1048575, "1.0 MB"},
      {2 * 1048576, "2.0 MB"},
      {1073741824, "1.0 GB"},
      {5ull * 1099511627776ull, "5120.0 GB"},
  };
  for (const auto& [count, text] : cases) EXPECT_EQ(vexa::ui::format::bytes(count), text) << count;
}

// Only letters, digits and -._~ pass through. Every other byte, including NUL and each byte of a
// multibyte character, becomes %XX in uppercase hex.
TEST(Uri, EncodeComponentKeepsOnlyUnreserved) {
  EXPECT_EQ(vexa::ui::uri::encode_component("AZaz09-._~"), "AZaz09-._~");
  EXPECT_EQ(vexa::ui::uri::encode_component("a b&c=d/é+"), "a%20b%26c%3Dd%2F%C3%A9%2B");
  EXPECT_EQ(vexa::ui::uri::encode_component(std::string_view("\0\xff", 2)), "%00%FF");
}

// Plus stays literal, hex digits may be either case, malformed escapes pass through unchanged, and
// a byte that is not valid UTF-8 becomes U+FFFD.
TEST(Uri, DecodeComponentKeepsPlus) {
  const Pairs cases = {{"a%20b+c", "a b+c"},
                       {"%e2%82%AC", "\u20ac"},
                       {"%", "%"},
                       {"%zz%4", "%zz%4"},
                       {"%FF", "\ufffd"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(vexa::ui::uri::decode_component(in), out) << in;
}

TEST(Uri, ParseFormQuery) {
  struct Case {
    const char* query;
    Pairs pairs;
  };
  // In queries plus means space, the empty pair between && is dropped, a key without = gets an
  // empty value, and only the first = splits. Bad UTF-8 turns into replacement characters:
  // "%E2%82x" gives one before x, and "%ED%A0%80" gives three.
  const std::vector<Case> cases = {
      {"code=4%2F0Ab&state=xyz", {{"code", "4/0Ab"}, {"state", "xyz"}}},
      {"error=access_denied&code=1", {{"error", "access_denied"}, {"code", "1"}}},
      {"a+b=c+d%20e", {{"a b", "c d e"}}},
      {"flag&&x=", {{"flag", ""}, {"x", ""}}},
      {"x=a=b", {{"x", "a=b"}}},
      {"bad=%zz%4%", {{"bad", "%zz%4%"}}},
      {"plus=%2B", {{"plus", "+"}}},
      {"u=%C3%A9", {{"u", "é"}}},
      {"u=%FF", {{"u", "\xEF\xBF\xBD"}}},
      {"u=%C3", {{"u", "\xEF\xBF\xBD"}}},
      {"u=%E2%82x", {{"u", "\xEF\xBF\xBDx"}}},
      {"u=%ED%A0%80", {{"u", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}}},
      {"", {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(vexa::ui::uri::parse_form_query(c.query), c.pairs) << c.query;
}

TEST(TextSelection, StepsByCodePoint) {
  const std::string text =
      "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x93\x8E"
      "b";  // a é € 📎 b
  // Byte offsets where each character starts (one, two, three and four-byte sequences), ending at
  // the length 11.
  const std::vector<std::size_t> boundaries = {0, 1, 3, 6, 10, 11};
  for (std::size_t i = 0; i + 1 < boundaries.size(); ++i) {
    EXPECT_EQ(vexa::ui::text_selection::next_char_boundary(text, boundaries[i]), boundaries[i + 1]);
    EXPECT_EQ(vexa::ui::text_selection::prev_char_boundary(text, boundaries[i + 1]), boundaries[i]);
  }
  // Positions past the end clamp: next stays at 11, and prev from 99 lands on the start of the
  // last character.
  EXPECT_EQ(vexa::ui::text_selection::next_char_boundary(text, 11), 11u);
  EXPECT_EQ(vexa::ui::text_selection::next_char_boundary(text, 99), 11u);
  EXPECT_EQ(vexa::ui::text_selection::prev_char_boundary(text, 0), 0u);
  EXPECT_EQ(vexa::ui::text_selection::prev_char_boundary(text, 99), 10u);

  // Malformed bytes step one at a time, so the caret never gets stuck or skips text.
  const std::string broken = "\xE2\x82x\x80\x80";
  // The lead byte E2 is not followed by its full sequence, so each byte counts alone, and the
  // stray continuation bytes at 3 and 4 do too.
  EXPECT_EQ(vexa::ui::text_selection::next_char_boundary(broken, 0), 1u);
  EXPECT_EQ(vexa::ui::text_selection::prev_char_boundary(broken, 5), 4u);
  EXPECT_EQ(vexa::ui::text_selection::prev_char_boundary(broken, 2), 1u);
}

// RFC 4648's vectors, plus bytes that are not text and a size past one encoding chunk.
TEST(Base64, StandardAlphabetWithFill) {
  // The last vector yields '+' and '/', the two symbols besides letters and digits in the standard
  // alphabet.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xfb\xff\x00", 3), "+/8A"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(vexa::crypto::base64(in), out) << in;
  // One full encoding chunk plus two bytes, so a second EVP_EncodeBlock call handles the two-byte
  // remainder, and only that remainder carries '=' fill.
  const std::string large((3 << 20) + 2, 'a');
  const std::string encoded = vexa::crypto::base64(large);
  EXPECT_EQ(encoded.size(), 4 * ((large.size() + 2) / 3));
  EXPECT_EQ(encoded.substr(encoded.size() - 8), "YWFhYWE=");
  EXPECT_EQ(encoded.find_first_not_of("YWFh"), encoded.size() - 2);
}

// Text escaping leaves both quote marks alone, while attribute escaping also turns " and ' into
// entities.
TEST(XmlEscape, TextAndAttributes) {
  EXPECT_EQ(vexa::xml_escape::escape_text("a<b>&\"'"), "a&lt;b&gt;&amp;\"'");
  EXPECT_EQ(vexa::xml_escape::escape_attr("a<b>&\"'"), "a&lt;b&gt;&amp;&quot;&#39;");
}

}  // namespace
