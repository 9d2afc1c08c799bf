/*
 * Tests normalization, token and gram extraction on sample strings, then SearchCatalog's ranking,
 * paging, generation handling, address checks and the indexing cut-off. entry, catalog and titles
 * let each case build and install a catalog in one call and compare results by title. A build
 * error fails the test through the catalog helper.
 */
#include "vexa/ui/search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vexa::ui::search {
namespace {

TEST(SearchText, NormalisesTokensAndGrams) {
  // The cases cover collapsed separators, stripped accents, folding of ß, compatibility forms,
  // invalid bytes, punctuation inside words, and CJK text, which has no alphanumeric breaks and so
  // stays one word.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  Hello,   WORLD!  ", "hello world"},
      {"Crème Brûlée", "creme brulee"},
      {"STRASSE straße", "strasse strasse"},
      {"ﬁle ＡＢＣ", "file abc"},  // ligature and full-width forms
      {"a\xff\xfe"
       "b",
       "a b"},  // invalid bytes are a separator
      {"re: [Q3] report_final.pdf", "re q3 report final pdf"},
      {"日本語のメール", "日本語のメール"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_search_text(in), out) << in;
  EXPECT_EQ(index_tokens("to be or not to be"),
            (std::vector<std::string>{"to", "be", "or", "not"}));
  EXPECT_EQ(index_grams("abcd ab bcd"), (std::vector<std::string>{"abc", "bcd"}));
  // Runs of characters, not bytes.
  EXPECT_EQ(index_grams("日本語の"), (std::vector<std::string>{"日本語", "本語の"}));
}

// Builds an entry holding only an address and a title; the title is what titles returns for
// comparison.
CatalogEntry entry(std::string address, std::string title, std::string text) {
  return index_entry({.action_address = std::move(address), .title = std::move(title)}, text);
}

// A build error fails the test and leaves the catalog empty.
SearchCatalog catalog(std::vector<CatalogEntry> entries) {
  SearchCatalog c;
  auto contents = CatalogContents::build(std::move(entries));
  EXPECT_TRUE(contents) << contents.error();
  if (contents) c.replace(std::move(*contents));
  return c;
}

std::vector<std::string> titles(const Page& page) {
  std::vector<std::string> out;
  for (const auto& r : page.results) out.push_back(r.title);
  return out;
}

// With these texts, "report" is a whole word only in one, a start in two and only a part in three,
// which sets the expected order.
TEST(SearchCatalog, FindsWordsStartsAndPartsInThatOrder) {
  const SearchCatalog c = catalog({
      entry("m:1", "one", "Quarterly report attached"),
      entry("m:2", "two", "reporting lines for the reports team"),
      entry("m:3", "three", "Unreported expenses"),
      entry("m:4", "four", "Lunch on Friday"),
  });
  const auto query = [&](std::string_view q) { return titles(c.query_page(q, {}, 10, 256)); };
  EXPECT_EQ(query("report"), (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(query("REPORT  quarterly"), (std::vector<std::string>{"one"}));
  EXPECT_EQ(query("rep"), (std::vector<std::string>{"one", "two", "three"}));
  // "porte" sits inside "unreported" only.
  EXPECT_EQ(query("porte"), (std::vector<std::string>{"three"}));  // a part of a word only
  // "fri" matches as the start of "friday".
  EXPECT_EQ(query("fri lunch"), (std::vector<std::string>{"four"}));
  EXPECT_TRUE(query("report lunch").empty());
  EXPECT_TRUE(query("   ").empty());
  EXPECT_TRUE(query("xyz").empty());
  EXPECT_EQ(c.find("m:2")->title, "two");
  EXPECT_FALSE(c.find("m:9"));
}

TEST(SearchCatalog, PagesHoldTheirGenerationAndLimits) {
  std::vector<CatalogEntry> many;
  for (int i = 0; i < 10; ++i) {
    many.push_back(entry("m:" + std::to_string(i), std::to_string(i), "weekly digest"));
  }
  SearchCatalog c = catalog(many);
  // All ten entries score the same, so the stable sort keeps entry order. The limit of 6 caps
  // total, and pages of 4 split the six matches 4 and 2.
  const Page first = c.query_page("digest", {}, 4, 6);
  EXPECT_EQ(titles(first), (std::vector<std::string>{"0", "1", "2", "3"}));
  EXPECT_EQ(first.total, 6u);
  ASSERT_TRUE(first.next);
  const Page second = c.query_page("digest", first.next, 4, 6);
  EXPECT_EQ(titles(second), (std::vector<std::string>{"4", "5"}));
  EXPECT_FALSE(second.next);
  EXPECT_TRUE(c.cursor_is_current(*first.next));

  // New contents: old cursors start over.
  auto contents = CatalogContents::build({entry("m:x", "x", "digest")});
  ASSERT_TRUE(contents);
  c.replace(std::move(*contents));
  EXPECT_FALSE(c.cursor_is_current(*first.next));
  // The stale cursor restarts at 0, giving "x" rather than an empty page from offset 4.
  EXPECT_EQ(titles(c.query_page("digest", first.next, 4, 6)), (std::vector<std::string>{"x"}));
  // Two replace calls, the helper's and this one, give generation 2.
  EXPECT_EQ(c.stats().generation, 2u);
  EXPECT_EQ(c.stats().entries, 1u);
}

TEST(SearchCatalog, BadAddressesBuildNothing) {
  // A repeated address, an empty one, one with a space and one with a new line: each makes the
  // whole list fail to build.
  const std::vector<std::vector<CatalogEntry>> bad = {
      {entry("m:1", "a", "x"), entry("m:1", "b", "y")},
      {entry("", "a", "x")},
      {entry("m: 1", "a", "x")},
      {entry("m:\n", "a", "x")},
  };
  for (const auto& entries : bad) EXPECT_FALSE(CatalogContents::build(entries));
}

// A long body is indexed only by its start, so a large mailbox stays bounded.
TEST(SearchCatalog, IndexesTheStartOfLongText) {
  // The six bytes of " early" end exactly at kIndexedTextBytes, so "early" is indexed and " late"
  // falls beyond the cut.
  std::string body(kIndexedTextBytes - 6, 'a');
  body += " early late";
  const SearchCatalog c = catalog({entry("m:1", "long", body)});
  EXPECT_EQ(titles(c.query_page("early", {}, 10, 10)), (std::vector<std::string>{"long"}));
  EXPECT_TRUE(c.query_page("late", {}, 10, 10).results.empty());
}

}  // namespace
}  // namespace vexa::ui::search
