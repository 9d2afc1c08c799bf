/*
 * Turns free text into the normalized form, word tokens and three-character grams that the catalog
 * indexes and queries with. normalize_search_text takes an ASCII fast path. Otherwise it repairs
 * the UTF-8, decomposes it with GLib's compatibility normalization, drops combining marks,
 * collapses every non-alphanumeric run to one space and case-folds the result. index_tokens splits
 * that text on spaces without repeats, and index_grams slides a three-character window over each
 * token. index_entry applies all of these to at most kIndexedTextBytes of an entry's text.
 */
#include <glib.h>

#include <algorithm>
#include <string>
#include <unordered_set>

#include "vexa/ui/search.h"
#include "vexa/utf8.h"

namespace vexa::ui::search {
namespace {

// Each character of valid UTF-8 text, as its code point and its bytes.
template <typename Visit>
void for_each_char(std::string_view text, Visit visit) {
  // Expects valid UTF-8, since g_utf8_next_char steps by the lead byte alone.
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const char* next = g_utf8_next_char(p);
    visit(g_utf8_get_char(p), std::string_view(p, static_cast<std::size_t>(next - p)));
    p = next;
  }
}

// Plain ASCII, the bulk of mail: letters and digits lowered, every other run one space.
std::string normalize_ascii(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Starting as if after a space drops leading separators, and the trailing one is popped below: "
  // Hello,   WORLD!  " becomes "hello world".
  bool space = true;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
    if (alnum) {
      out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
      space = false;
    } else if (!space) {
      out += ' ';
      space = true;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace

std::string normalize_search_text(std::string_view text) {
  // Pure ASCII skips the GLib work.
  if (std::all_of(text.begin(), text.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return normalize_ascii(text);
  }
  // Repair comes first because g_utf8_normalize returns null on invalid input. The tests show
  // invalid bytes ending up as a separator.
  const std::string valid = utf8::repair(text);
  // Compatibility decomposition splits accents from their letters (and ligatures, full-width
  // forms), so the marks can go; case folding then makes "Straße" and "STRASSE" one word.
  gchar* decomposed =
      g_utf8_normalize(valid.data(), static_cast<gssize>(valid.size()), G_NORMALIZE_ALL);
  std::string stripped;
  // On a null result the text stays empty, so the function returns "".
  if (decomposed != nullptr) {
    stripped.reserve(valid.size());
    bool space = true;  // no leading space
    for_each_char(decomposed, [&](gunichar c, std::string_view bytes) {
      if (g_unichar_ismark(c)) return;
      if (g_unichar_isalnum(c)) {
        stripped.append(bytes);
        space = false;
      } else if (!space) {
        stripped += ' ';
        space = true;
      }
    });
    g_free(decomposed);
  }
  while (!stripped.empty() && stripped.back() == ' ') stripped.pop_back();
  // Folding runs after the split, on the already collapsed text.
  gchar* folded = g_utf8_casefold(stripped.data(), static_cast<gssize>(stripped.size()));
  std::string out = folded != nullptr ? folded : "";
  g_free(folded);
  return out;
}

std::vector<std::string> index_tokens(std::string_view normalized) {
  std::vector<std::string> tokens;
  // The views point into normalized, which outlives this loop. Tokens keep the order of first
  // appearance, so "to be or not to be" gives to, be, or, not.
  std::unordered_set<std::string_view> seen;
  std::size_t start = 0;
  while (start < normalized.size()) {
    std::size_t end = normalized.find(' ', start);
    if (end == std::string_view::npos) end = normalized.size();
    const std::string_view word = normalized.substr(start, end - start);
    if (!word.empty() && seen.insert(word).second) tokens.emplace_back(word);
    start = end + 1;
  }
  return tokens;
}

// Windows count characters, not bytes, matching the three-character runs that query_page builds
// from a query word; the two must keep producing the same bytes. A gram already seen in an earlier
// word is skipped, so "abcd ab bcd" gives abc and bcd.
std::vector<std::string> index_grams(std::string_view normalized) {
  std::vector<std::string> grams;
  std::unordered_set<std::string> seen;
  for (const std::string& word : index_tokens(normalized)) {
    std::vector<std::string_view> chars;
    for_each_char(word, [&](gunichar, std::string_view bytes) { chars.push_back(bytes); });
    for (std::size_t i = 0; i + 3 <= chars.size(); ++i) {
      std::string gram;
      gram.reserve(chars[i].size() + chars[i + 1].size() + chars[i + 2].size());
      gram.append(chars[i]).append(chars[i + 1]).append(chars[i + 2]);
      if (seen.insert(gram).second) grams.push_back(std::move(gram));
    }
  }
  return grams;
}

CatalogEntry index_entry(SearchResult result, std::string_view searchable_text) {
  // The cut is by bytes and may split a multi-byte character; normalize_search_text repairs
  // non-ASCII text before decoding it.
  std::string_view indexed = searchable_text.substr(0, kIndexedTextBytes);
  const std::string normalized = normalize_search_text(indexed);
  CatalogEntry entry;
  entry.result = std::move(result);
  entry.tokens = index_tokens(normalized);
  entry.grams = index_grams(normalized);
  return entry;
}

}  // namespace vexa::ui::search
