/*
 * Feeds mail into the desktop search. catalog_sources flattens the state into folder and message
 * entries, each paired with its searchable text. MailSearch::update indexes them on a joinable
 * worker and swaps the finished catalogue in under the write lock. MailSearchProvider answers
 * queries and turns results into reveal actions under the read lock. Only one build runs at a
 * time, so update must be called again and again, each frame while busy, to collect a finished
 * build and to notice a newer mail revision.
 */
#include "core/mail_search.h"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>

#include "automation/mail_operation.h"
#include "mailbox/ascii_text.h"
#include "store/mail_document.h"

namespace mail::core {
namespace {

namespace search = vexa::ui::search;

// Upper bound for both page size and total result limit on every query path, whatever the caller
// asks for.
constexpr std::size_t kMaxPage = 256;
// Roles without a case of their own fall through to the "inbox" icon, and that includes Inbox
// itself.
std::string_view folder_icon(FolderRole role) {
  switch (role) {
    case FolderRole::Starred:
      return "star";
    case FolderRole::Sent:
      return "sent";
    case FolderRole::Drafts:
      return "drafts";
    case FolderRole::Archive:
      return "archive";
    case FolderRole::Trash:
      return "trash";
    case FolderRole::Junk:
      return "junk";
    case FolderRole::Inbox:
      break;
  }
  return "inbox";
}

}  // namespace

// Folder entries come first, in kShownFolderOrder, then one entry per loaded message outside
// Trash. The second member of each pair is the text the indexer matches against, kept apart from
// the displayed fields.
std::vector<std::pair<search::SearchResult, std::string>> catalog_sources(const MailState& state) {
  std::vector<std::pair<search::SearchResult, std::string>> out;
  for (const FolderRole role : kShownFolderOrder) {
    const std::string name(display_name(role));
    out.push_back({{.action_address = "mail.folder:" + std::string(folder_key(role)),
                    .title = name,
                    .subtitle = "Mail folder",
                    .group_label = "Mail folders",
                    .icon = std::string(folder_icon(role))},
                   name});
  }
  state.messages.for_each([&](const MailMessage& m) {
    if (m.folder == FolderRole::Trash) return;
    const std::string_view subject = trim_ascii(m.subject);
    // A missing or empty display name falls back to the bare address.
    const std::string sender = m.from.name && !m.from.name->empty() ? *m.from.name : m.from.address;
    // Labels are joined with single spaces, e.g. {"work", "urgent"} becomes "work urgent".
    std::string labels;
    for (const std::string& label : m.labels) {
      if (!labels.empty()) labels += ' ';
      labels += label;
    }
    // The matched text uses the untrimmed subject and holds both the shown sender and the raw
    // address, so a query on either one finds the message.
    out.push_back({{.action_address = "mail.message:" + store::message_key(m.id),
                    .title = subject.empty() ? "(no subject)" : std::string(subject),
                    .subtitle = sender,
                    .group_label = "Mail",
                    .icon = "envelope"},
                   fmt::format("{}\n{}\n{}\n{}\n{}", m.subject, sender, m.from.address, m.body_text,
                               labels)});
  });
  return out;
}

search::CatalogStats MailSearchProvider::stats() const {
  std::shared_lock read(catalog_->lock);
  return catalog_->catalog.stats();
}

bool MailSearchProvider::cursor_is_current(const search::Cursor& cursor) const {
  std::shared_lock read(catalog_->lock);
  return catalog_->catalog.cursor_is_current(cursor);
}

search::Page MailSearchProvider::search(std::string_view query) const {
  return query_page(query, std::nullopt, kMaxPage, kMaxPage);
}

search::Page MailSearchProvider::search_with_limit(std::string_view query,
                                                   std::size_t limit) const {
  // e.g. a limit of 1000 becomes 256, which then serves as both the page size and the limit.
  const std::size_t capped = std::min(limit, kMaxPage);
  return query_page(query, std::nullopt, capped, capped);
}

search::Page MailSearchProvider::query_page(std::string_view query,
                                            std::optional<search::Cursor> cursor,
                                            std::size_t page_size, std::size_t limit) const {
  // A blank or all-whitespace query returns an empty page without taking the lock.
  const std::string_view trimmed = trim_ascii(query);
  if (trimmed.empty()) return {};
  std::shared_lock read(catalog_->lock);
  return catalog_->catalog.query_page(trimmed, cursor, std::min(page_size, kMaxPage),
                                      std::min(limit, kMaxPage));
}

std::optional<vexa::actions::EncodedAction> MailSearchProvider::action_for(
    const search::SearchResult& result) const {
  const std::string_view address = result.action_address;
  // Message results are checked again against the current catalogue, so a result from a catalogue
  // replaced since the query yields no action. The 13 characters skipped are the "mail.message:"
  // prefix.
  if (address.starts_with("mail.message:")) {
    std::shared_lock read(catalog_->lock);
    if (!catalog_->catalog.find(address)) return std::nullopt;
    return automation::encode(automation::op::RevealMessage{std::string(address.substr(13))});
  }
  if (address.starts_with("mail.folder:")) {
    // Folder keys need no lock: parse_folder_key checks them against the fixed roles after the
    // 12-character "mail.folder:" prefix is skipped.
    const std::string_view key = address.substr(12);
    if (!parse_folder_key(key)) return std::nullopt;
    return automation::encode(automation::op::RevealFolder{std::string(key)});
  }
  return std::nullopt;
}

MailSearch::MailSearch()
    : catalog_(std::make_shared<SharedCatalog>()),
      provider_(std::make_shared<MailSearchProvider>(catalog_)) {}

std::optional<std::string> MailSearch::update(const MailState& state) {
  std::optional<std::string> report;
  // A joinable worker means a build was started, and nothing new starts until its result has been
  // collected.
  if (worker_.joinable()) {
    std::optional<Built> built;
    switch (result_->try_recv(built)) {
      // Still indexing: a newer revision waits until this build is taken in on a later call.
      case vexa::TryRecv::Empty:
        return std::nullopt;
      case vexa::TryRecv::Value:
        if (*built) {
          {
            std::unique_lock write(catalog_->lock);
            // Only the swap holds the write lock, so queries block just for its duration.
            catalog_->catalog.replace(std::move(**built));
          }
          error_.reset();
        } else {
          error_ = built->error();
          report = "Mail search could not replace its catalogue: " + *error_;
        }
        // A failure is retried when the mail changes again, not on every frame.
        built_ = building_;
        break;
      // The channel ended without a value; clearing built_ makes the comparison below start a
      // fresh build.
      case vexa::TryRecv::Closed:
        built_.reset();
        break;
    }
    // The worker has already sent its value or ended by this point, so result_ and building_ are
    // cleared together with the join.
    worker_.join();
    result_.reset();
    building_.reset();
  }
  const std::uint64_t revision = state.messages.change_counter();
  // The catalogue, or a failed attempt, already matches this revision.
  if (built_ == revision) return report;
  auto [sender, receiver] = vexa::make_channel<Built>();
  auto worker = vexa::spawn_joinable(
      "mail-search-index",
      [sources = catalog_sources(state), sender = std::move(sender)](std::stop_token stop) mutable {
        std::vector<search::CatalogEntry> entries;
        entries.reserve(sources.size());
        for (auto& [result, text] : sources) {
          // A stop request ends indexing between entries without sending anything.
          if (stop.stop_requested()) return;
          entries.push_back(search::index_entry(std::move(result), text));
        }
        sender.send(search::CatalogContents::build(std::move(entries)));
      });
  // A failed spawn is recorded against this revision, so it is retried only after the mail
  // changes, not on every call.
  if (!worker) {
    error_ = worker.error();
    built_ = revision;
    return "Mail search could not replace its catalogue: " + *error_;
  }
  worker_ = std::move(*worker);
  result_ = std::move(receiver);
  building_ = revision;
  return report;
}

}  // namespace mail::core
