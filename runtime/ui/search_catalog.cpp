/*
 * Builds an index from catalog entries and answers ranked, paged queries against it.
 * CatalogContents::build checks that each action address is valid and unique. It then turns the
 * entries' tokens into a sorted dictionary of posting lists, with a per-entry list of dictionary
 * indices, keeps the grams as their own posting lists, and sums an estimated byte size.
 * SearchCatalog::replace installs new contents and bumps a generation counter. query_page scores
 * every entry against each normalized query word, sorts and limits the matches, and pages them
 * with a cursor that is honoured only while its generation is current.
 */
#include <algorithm>
#include <map>
#include <unordered_set>

#include "vexa/ui/search.h"

namespace vexa::ui::search {
namespace {

// Accepts a non-empty address with no space, control byte or DEL. Bytes from 0x80 up pass, so
// UTF-8 addresses are allowed. The tests reject an empty address, one holding a space and one
// holding a new line.
bool valid_address(std::string_view address) {
  if (address.empty()) return false;
  for (const char ch : address) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c == 0x7f) return false;
  }
  return true;
}

// Sorted, without repeats.
void merge_into(std::vector<std::uint32_t>& into, const std::vector<std::uint32_t>& more) {
  std::vector<std::uint32_t> out;
  out.reserve(into.size() + more.size());
  std::set_union(into.begin(), into.end(), more.begin(), more.end(), std::back_inserter(out));
  into = std::move(out);
}

// Characters of `word`, each as its bytes.
std::vector<std::string_view> characters(std::string_view word) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < word.size()) {
    const auto c = static_cast<unsigned char>(word[i]);
    // The lead byte alone sets the length, so the split follows the UTF-8 of normalized text: the
    // 0xC3 that starts "é" gives 2 bytes. The min keeps a sequence that is cut short at the end
    // inside the view.
    const std::size_t n = c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
    out.push_back(word.substr(i, std::min(n, word.size() - i)));
    i += n;
  }
  return out;
}

}  // namespace

// Takes the entries by value so tokens, grams and results can be moved out. The first bad or
// repeated address returns an error, and nothing built so far is kept.
std::expected<CatalogContents, std::string> CatalogContents::build(
    std::vector<CatalogEntry> entries) {
  CatalogContents c;
  c.results_.reserve(entries.size());
  c.entry_tokens_.resize(entries.size());
  // A std::map, so the dictionary comes out sorted by text, which the lower_bound prefix scan in
  // query_page needs.
  std::map<std::string, std::vector<std::uint32_t>> words;
  for (std::uint32_t i = 0; i < entries.size(); ++i) {
    CatalogEntry& e = entries[i];
    if (!valid_address(e.result.action_address)) {
      return std::unexpected("invalid action address \"" + e.result.action_address + "\"");
    }
    if (!c.by_address_.emplace(e.result.action_address, i).second) {
      return std::unexpected("duplicate action address \"" + e.result.action_address + "\"");
    }
    // Entry indices only grow, so every posting list is ascending; set_intersection in query_page
    // relies on that for the gram lists.
    for (std::string& token : e.tokens) words[std::move(token)].push_back(i);
    for (std::string& gram : e.grams) c.grams_[std::move(gram)].push_back(i);
    // An estimate in bytes of what the contents hold, reported through stats.
    c.bytes_ += e.result.action_address.size() + e.result.title.size() + e.result.subtitle.size() +
                e.result.group_label.size() + e.result.icon.size() + sizeof(SearchResult);
    c.results_.push_back(std::move(e.result));
  }
  c.tokens_.reserve(words.size());
  for (auto& [text, postings] : words) {
    const auto index = static_cast<std::uint32_t>(c.tokens_.size());
    // Words are visited in sorted order, so each entry's list of dictionary indices comes out
    // ascending too.
    for (const std::uint32_t entry : postings) c.entry_tokens_[entry].push_back(index);
    c.bytes_ += text.size() + postings.size() * sizeof(std::uint32_t) + sizeof(Posting);
    c.tokens_.push_back({text, std::move(postings)});
  }
  for (const auto& tokens : c.entry_tokens_) c.bytes_ += tokens.size() * sizeof(std::uint32_t);
  for (const auto& [gram, postings] : c.grams_) {
    c.bytes_ += gram.size() + postings.size() * sizeof(std::uint32_t) + 32;
  }
  return c;
}

// Bumping the generation makes every cursor from earlier pages stale, so paging restarts instead
// of an offset pointing into other contents.
void SearchCatalog::replace(CatalogContents contents) {
  contents_ = std::move(contents);
  ++generation_;
}

CatalogStats SearchCatalog::stats() const {
  return {contents_.results_.size(), contents_.tokens_.size(), contents_.grams_.size(), generation_,
          contents_.bytes_};
}

std::optional<SearchResult> SearchCatalog::find(std::string_view action_address) const {
  const auto it = contents_.by_address_.find(std::string(action_address));
  if (it == contents_.by_address_.end()) return std::nullopt;
  return contents_.results_[it->second];
}

Page SearchCatalog::query_page(std::string_view query, std::optional<Cursor> cursor,
                               std::size_t page_size, std::size_t limit) const {
  Page page;
  // Query words go through the same normalization and token split as indexed text, with repeats
  // dropped. A blank query or a zero limit yields an empty page.
  const std::vector<std::string> words = index_tokens(normalize_search_text(query));
  if (words.empty() || limit == 0) return page;
  const auto& c = contents_;

  // Score per entry: for each query word the best of whole word (3), start (2), part (1); an
  // entry missing any word is out.
  std::vector<std::uint32_t> score(c.results_.size(), 0);
  std::vector<std::uint8_t> best(c.results_.size(), 0);
  std::vector<std::uint32_t> candidates;
  for (std::size_t w = 0; w < words.size(); ++w) {
    const std::string& word = words[w];
    std::fill(best.begin(), best.end(), 0);
    // Whole words and starts: the sorted dictionary's range beginning with the word.
    auto it = std::lower_bound(c.tokens_.begin(), c.tokens_.end(), word,
                               [](const auto& p, const std::string& q) { return p.text < q; });
    // Walks every dictionary word that starts with the query word. For "rep" that is "report",
    // "reporting" and "reports", all kind 2; a word equal to the query scores 3.
    for (; it != c.tokens_.end() && it->text.compare(0, word.size(), word) == 0; ++it) {
      const std::uint8_t kind = it->text.size() == word.size() ? 3 : 2;
      for (const std::uint32_t e : it->entries) best[e] = std::max(best[e], kind);
    }
    // Parts of words: entries holding every three-character run of the word, then checked.
    const auto chars = characters(word);
    // Words shorter than three characters have no grams, so they can match only as whole words or
    // starts.
    if (chars.size() >= 3) {
      std::optional<std::vector<std::uint32_t>> both;
      for (std::size_t i = 0; i + 3 <= chars.size(); ++i) {
        std::string gram;
        gram.append(chars[i]).append(chars[i + 1]).append(chars[i + 2]);
        const auto g = c.grams_.find(gram);
        // A gram absent from the index means no entry can contain the word.
        if (g == c.grams_.end()) {
          both = std::vector<std::uint32_t>{};
          break;
        }
        if (!both) {
          both = g->second;
        } else {
          std::vector<std::uint32_t> kept;
          std::set_intersection(both->begin(), both->end(), g->second.begin(), g->second.end(),
                                std::back_inserter(kept));
          *both = std::move(kept);
        }
        if (both->empty()) break;
      }
      for (const std::uint32_t e : both.value_or(std::vector<std::uint32_t>{})) {
        if (best[e] != 0) continue;
        // The grams may come from different words of the entry, so a real substring test on the
        // entry's own words confirms the match. Entries already matched as a whole word or a start
        // keep that higher score.
        for (const std::uint32_t t : c.entry_tokens_[e]) {
          if (c.tokens_[t].text.find(word) != std::string::npos) {
            best[e] = 1;
            break;
          }
        }
      }
    }
    std::vector<std::uint32_t> kept;
    // The first word seeds the candidates in ascending entry order, and each later word only
    // filters them, so an entry must match every word.
    if (w == 0) {
      for (std::uint32_t e = 0; e < best.size(); ++e) {
        if (best[e] != 0) kept.push_back(e);
      }
    } else {
      for (const std::uint32_t e : candidates) {
        if (best[e] != 0) kept.push_back(e);
      }
    }
    for (const std::uint32_t e : kept) score[e] += best[e];
    candidates = std::move(kept);
    if (candidates.empty()) return page;
  }
  // stable_sort keeps entry order among equal scores. For "report" in the tests, "report" itself
  // scores 3, the start "reports" scores 2 and the part "unreported" scores 1, so the three
  // entries come in that order.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return score[a] > score[b]; });
  if (candidates.size() > limit) candidates.resize(limit);
  // total counts the matches left after the limit cut, not all matches.
  page.total = candidates.size();
  // A stale cursor starts again at 0, and an offset past the end gives an empty page. With 6
  // matches and a page size of 4, the first page covers 0 to 4 and gets a cursor at 4; the second
  // covers 4 to 6 and gets none.
  std::size_t from = cursor && cursor_is_current(*cursor) ? cursor->offset : 0;
  from = std::min(from, candidates.size());
  const std::size_t to = std::min(candidates.size(), from + page_size);
  for (std::size_t i = from; i < to; ++i) page.results.push_back(c.results_[candidates[i]]);
  if (to < candidates.size()) page.next = Cursor{generation_, to};
  return page;
}

}  // namespace vexa::ui::search
