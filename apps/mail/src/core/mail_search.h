#pragma once
// Mail in the desktop's search: one catalogue entry per folder and per loaded message, rebuilt
// whenever the loaded mail changed, and the provider that answers the platform's queries. The
// catalogue is shared with whatever thread queries it, under a reader-writer lock; the entries
// are indexed on a thread of their own and only the swap takes the write lock.
#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>

#include "state/mail_state.h"
#include "vexa/background_task.h"
#include "vexa/ui/search.h"

namespace mail::core {

// The catalogue and its lock, shared by the root and the provider.
struct SharedCatalog {
  mutable std::shared_mutex lock;
  vexa::ui::search::SearchCatalog catalog;
};

// The entries for the state: the seven folders, then every loaded message outside Trash.
std::vector<std::pair<vexa::ui::search::SearchResult, std::string>> catalog_sources(
    const MailState& state);

class MailSearchProvider final : public vexa::ui::search::SearchProvider {
 public:
  explicit MailSearchProvider(std::shared_ptr<const SharedCatalog> catalog)
      : catalog_(std::move(catalog)) {}
  std::string name() const override { return "Mail"; }
  vexa::ui::search::CatalogStats stats() const override;
  bool cursor_is_current(const vexa::ui::search::Cursor& cursor) const override;
  vexa::ui::search::Page search(std::string_view query) const override;
  vexa::ui::search::Page search_with_limit(std::string_view query,
                                           std::size_t limit) const override;
  vexa::ui::search::Page query_page(std::string_view query,
                                    std::optional<vexa::ui::search::Cursor> cursor,
                                    std::size_t page_size, std::size_t limit) const override;
  std::optional<vexa::actions::EncodedAction> action_for(
      const vexa::ui::search::SearchResult& result) const override;

 private:
  std::shared_ptr<const SharedCatalog> catalog_;
};

class MailSearch {
 public:
  MailSearch();

  // Starts indexing when the loaded mail changed since the last build; takes in a finished
  // build. Returns the text to report when a replacement failed.
  std::optional<std::string> update(const MailState& state);
  // Whether indexing is under way (the host keeps running frames for it).
  bool busy() const { return worker_.joinable(); }
  const std::optional<std::string>& error() const { return error_; }
  std::shared_ptr<vexa::ui::search::SearchProvider> provider() const { return provider_; }
  std::shared_ptr<const SharedCatalog> catalog() const { return catalog_; }

 private:
  using Built = std::expected<vexa::ui::search::CatalogContents, std::string>;
  std::shared_ptr<SharedCatalog> catalog_;
  std::shared_ptr<MailSearchProvider> provider_;
  // Joined, never detached: indexing uses process-wide text facilities that must outlive it.
  std::jthread worker_;
  std::optional<vexa::Receiver<Built>> result_;
  std::optional<std::uint64_t> building_;  // the revision the running task indexes
  std::optional<std::uint64_t> built_;     // the revision in the catalogue
  std::optional<std::string> error_;
};

}  // namespace mail::core
