#pragma once
// The platform's search catalogue: applications hand it entries (each found again by its action
// address) and the desktop's search queries it by words and word parts, a page at a time. A
// catalogue is plain data; whoever shares one between threads guards it (readers and one
// writer), and builds replacement contents outside that guard.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vexa/actions/registry.h"

namespace vexa::ui::search {

struct SearchResult {
  std::string action_address;  // the entry's identity: "mail.message:…"
  std::string title;
  std::string subtitle;
  std::string group_label;
  std::string icon;
  friend bool operator==(const SearchResult&, const SearchResult&) = default;
};

// Lower case without accents, runs of anything that is not a letter or digit as one space,
// trimmed; valid UTF-8 whatever came in.
std::string normalize_search_text(std::string_view text);
// The distinct words of normalised text, in order of first appearance.
std::vector<std::string> index_tokens(std::string_view normalized);
// The distinct three-character runs inside its words (characters, not bytes).
std::vector<std::string> index_grams(std::string_view normalized);

// How much of an entry's text is indexed: the start of a long body says what it is about, and
// the catalogue stays bounded for large mailboxes.
inline constexpr std::size_t kIndexedTextBytes = 4096;

struct CatalogEntry {
  SearchResult result;
  std::vector<std::string> tokens;
  std::vector<std::string> grams;
};

// Builds an entry from its searchable text with the functions above.
CatalogEntry index_entry(SearchResult result, std::string_view searchable_text);

struct CatalogStats {
  std::size_t entries = 0;
  std::size_t tokens = 0;  // distinct words
  std::size_t grams = 0;   // distinct three-character runs
  std::uint64_t generation = 0;
  std::size_t bytes = 0;  // roughly what the index holds in memory
  friend bool operator==(const CatalogStats&, const CatalogStats&) = default;
};

// Where the next page starts, valid only for the catalogue contents it was taken from.
struct Cursor {
  std::uint64_t generation = 0;
  std::size_t offset = 0;
  friend bool operator==(const Cursor&, const Cursor&) = default;
};

struct Page {
  std::vector<SearchResult> results;
  std::optional<Cursor> next;
  std::size_t total = 0;  // matches within the limit
};

// Indexed entries ready to be swapped in.
class CatalogContents {
 public:
  // Fails, leaving nothing built, when an address is empty, holds white space or a control
  // character, or occurs twice.
  static std::expected<CatalogContents, std::string> build(std::vector<CatalogEntry> entries);
  CatalogContents() = default;

 private:
  friend class SearchCatalog;
  struct Posting {
    std::string text;
    std::vector<std::uint32_t> entries;
  };
  std::vector<SearchResult> results_;
  std::vector<std::vector<std::uint32_t>> entry_tokens_;  // indexes into tokens_
  std::vector<Posting> tokens_;                           // sorted by text
  std::unordered_map<std::string, std::vector<std::uint32_t>> grams_;
  std::unordered_map<std::string, std::uint32_t> by_address_;
  std::size_t bytes_ = 0;
};

class SearchCatalog {
 public:
  // Swaps the contents in and advances the generation: earlier cursors are no longer current.
  void replace(CatalogContents contents);
  CatalogStats stats() const;
  bool cursor_is_current(const Cursor& cursor) const { return cursor.generation == generation_; }
  // Entries holding every word of the query as a word, a word's start or (from three characters
  // on) a part of a word; whole words rank first, then starts, then parts, then catalogue order.
  // At most `limit` matches are counted, `page_size` returned from the cursor on; a cursor from
  // other contents starts over.
  Page query_page(std::string_view query, std::optional<Cursor> cursor, std::size_t page_size,
                  std::size_t limit) const;
  std::optional<SearchResult> find(std::string_view action_address) const;

 private:
  CatalogContents contents_;
  std::uint64_t generation_ = 0;
};

// What an application answers the desktop's search with.
class SearchProvider {
 public:
  virtual ~SearchProvider() = default;
  virtual std::string name() const = 0;
  virtual CatalogStats stats() const = 0;
  virtual bool cursor_is_current(const Cursor& cursor) const = 0;
  virtual Page search(std::string_view query) const = 0;
  virtual Page search_with_limit(std::string_view query, std::size_t limit) const = 0;
  virtual Page query_page(std::string_view query, std::optional<Cursor> cursor,
                          std::size_t page_size, std::size_t limit) const = 0;
  // The action that leads back to what a result names, if it still exists.
  virtual std::optional<actions::EncodedAction> action_for(const SearchResult& result) const = 0;
};

}  // namespace vexa::ui::search
