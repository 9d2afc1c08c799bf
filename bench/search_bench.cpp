// Mail in the search catalogue at 10,000 messages: indexing and swapping in new contents (what
// a change of the loaded mail costs, off the window's thread), a query by word and by word part,
// and the memory the index holds.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <random>

#include "core/mail_search.h"

namespace {

namespace search = vexa::ui::search;

// Deterministic mailbox from seed 11. Each message gets a subject of two random words and its
// number, one of 500 sender addresses and a 250-word body. time equals n, and every tenth message
// goes to Archive.
mail::core::MailState make_state(std::size_t count) {
  mail::core::MailState st;
  std::mt19937 rng(11);
  const char* words[] = {"invoice", "meeting", "lisbon", "report", "agenda", "travel", "budget",
                         "photos",  "release", "draft",  "review", "coffee", "weekly", "launch"};
  for (std::size_t n = 0; n < count; ++n) {
    mail::MailMessage m;
    m.id = mail::new_uuid_v4();
    m.time = static_cast<std::int64_t>(n);
    // The "#n" suffix makes every subject unique, which the rare query relies on.
    m.subject = std::string(words[rng() % 14]) + " " + words[rng() % 14] + " #" + std::to_string(n);
    m.from = {.address = "sender" + std::to_string(rng() % 500) + "@example.com", .name = "Sender"};
    for (int w = 0; w < 250; ++w) m.body_text += std::string(words[rng() % 14]) + ' ';
    m.folder = n % 10 == 0 ? mail::FolderRole::Archive : mail::FolderRole::Inbox;
    st.messages.merge(std::move(m));
  }
  return st;
}

std::vector<search::CatalogEntry> index(const mail::core::MailState& st) {
  std::vector<search::CatalogEntry> entries;
  // Each (result, text) pair from catalog_sources becomes one entry through index_entry, with the
  // result moved in.
  for (auto& [result, text] : mail::core::catalog_sources(st)) {
    entries.push_back(search::index_entry(std::move(result), text));
  }
  return entries;
}

void BM_RebuildCatalogue(benchmark::State& state) {
  const auto st = make_state(static_cast<std::size_t>(state.range(0)));
  search::SearchCatalog catalog;
  for (auto _ : state) {
    // Each iteration indexes all messages anew, builds fresh contents and swaps them in, so the
    // time covers both construction and replacement.
    auto contents = search::CatalogContents::build(index(st));
    catalog.replace(std::move(*contents));
  }
  // Stats are read after the loop, from the contents of the last replace.
  const auto stats = catalog.stats();
  state.counters["index_MB"] = static_cast<double>(stats.bytes) / 1e6;
  state.counters["tokens"] = static_cast<double>(stats.tokens);
  state.counters["grams"] = static_cast<double>(stats.grams);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_RSS_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_RebuildCatalogue)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Query(benchmark::State& state, const char* query) {
  const auto st = make_state(10000);
  search::SearchCatalog catalog;
  // The catalogue is built once before the loop; only query_page is timed.
  catalog.replace(std::move(*search::CatalogContents::build(index(st))));
  for (auto _ : state) benchmark::DoNotOptimize(catalog.query_page(query, std::nullopt, 256, 256));
}
BENCHMARK_CAPTURE(BM_Query, word, "lisbon agenda")->Unit(benchmark::kMicrosecond);
// "udge" is not a whole word, only part of "budget", so it needs the word-part match.
BENCHMARK_CAPTURE(BM_Query, word_part, "udge")->Unit(benchmark::kMicrosecond);
// "#9999" occurs in a single subject, that of message 9999.
BENCHMARK_CAPTURE(BM_Query, rare, "#9999")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
