/*
 * Reads a picked file through its descriptor under a size cap, stores the bytes in a blob store,
 * reads them back to verify them, and builds a DraftAttachment whose content_id is derived from
 * the store's hash. BlobAccess bundles the store's put, get and verify functions so another store
 * can be used in its place; process_store binds the process-wide vexa::blobstore functions.
 * stage_file owns the descriptor, and stage_opened_file hands it over from a picker's OpenedFile.
 */
#include "compose/attachment_staging.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "compose/attachments.h"
#include "vexa/blobstore.h"

namespace mail::compose {
namespace {

// Must run directly after the failing call, before anything else can change errno.
std::string system_error() { return std::strerror(errno); }

// Up to kMaxAttachmentBytes + 1 bytes, so a file that grew after it was inspected shows up as
// too large instead of being cut short silently.
std::expected<std::vector<std::uint8_t>, std::string> read_bounded(int fd, std::uint64_t expected) {
  std::vector<std::uint8_t> bytes;
  // The buffer starts at the expected size plus one; for example, st_size 10 gives 11 bytes, so a
  // 10-byte file ends with read returning 0 and the buffer is trimmed back to 10.
  bytes.resize(std::min<std::uint64_t>(expected, kMaxAttachmentBytes) + 1);
  std::size_t filled = 0;
  for (;;) {
    // When the buffer is full it doubles, up to kMaxAttachmentBytes + 1. Once a full buffer is
    // already past the limit, reading stops, and the caller sees more bytes than allowed.
    if (filled == bytes.size()) {
      if (bytes.size() > kMaxAttachmentBytes) break;
      bytes.resize(std::min<std::uint64_t>(bytes.size() * 2, kMaxAttachmentBytes + 1));
    }
    const ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (n < 0) {
      // A read interrupted by a signal is retried instead of treated as an error.
      if (errno == EINTR) continue;
      return std::unexpected("could not read selected file: " + system_error());
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  // Trims to the bytes actually read, which can be fewer than st_size if the file shrank.
  bytes.resize(filled);
  return bytes;
}

std::expected<std::vector<std::uint8_t>, std::string> read_file(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    return std::unexpected("could not inspect selected file: " + system_error());
  }
  if (!S_ISREG(info.st_mode))
    return std::unexpected(std::string("the selected item is not a regular file"));
  // Refuses a file that is too large before reading anything.
  if (static_cast<std::uint64_t>(info.st_size) > kMaxAttachmentBytes) {
    return std::unexpected(std::string(kAttachmentTooLarge));
  }
  auto bytes = read_bounded(fd, static_cast<std::uint64_t>(info.st_size));
  // Catches a file that grew past the limit between fstat and the read.
  if (bytes && bytes->size() > kMaxAttachmentBytes) {
    return std::unexpected(std::string(kAttachmentTooLarge));
  }
  return bytes;
}

// The hash the store gave, once the store has shown it holds exactly these bytes.
std::expected<std::string, std::string> retain(std::span<const std::uint8_t> bytes,
                                               const BlobAccess& store) {
  if (bytes.size() > kMaxAttachmentBytes) return std::unexpected(std::string(kAttachmentTooLarge));
  auto hash = store.put(bytes);
  if (!hash)
    return std::unexpected(std::string("could not retain attachment content for this draft"));
  // Reads the bytes back and compares them with the originals, then asks the store to verify them
  // against the hash, so a store that loses or alters the content is caught.
  const std::optional<std::vector<std::uint8_t>> back = store.get(*hash);
  if (!back || back->size() != bytes.size() ||
      !std::equal(bytes.begin(), bytes.end(), back->begin()) || !store.verify(*hash, *back)) {
    return std::unexpected(std::string("attachment content failed integrity verification"));
  }
  return hash;
}

}  // namespace

vexa::ui::portal::PickRequest attach_picker_request() {
  auto request = vexa::ui::portal::PickRequest::open("Attach file", "Attach");
  request.thread_name("mail-portal-stage-attachment")
      .filter(vexa::ui::portal::FileFilter::all_files());
  return request;
}

BlobAccess BlobAccess::process_store() {
  return {vexa::blobstore::put, vexa::blobstore::get, vexa::blobstore::verify};
}

std::expected<DraftAttachment, std::string> stage_file(int fd, std::string_view picked_name,
                                                       const BlobAccess& store) {
  // UniqueFd owns the descriptor so that it is closed on every path; reset closes it as soon as
  // reading is done, before the store is used.
  vexa::ui::portal::UniqueFd owned(fd);
  auto bytes = read_file(owned.get());
  owned.reset();
  if (!bytes) return std::unexpected(bytes.error());
  auto hash = retain(*bytes, store);
  if (!hash) return std::unexpected(hash.error());
  DraftAttachment record;
  record.content_id = content_identity_for(*hash);
  record.filename = staged_name(picked_name);
  // The MIME type comes from the staged file name, not from the content.
  record.mime = mime_type_for(record.filename);
  record.size = bytes->size();
  return record;
}

std::expected<DraftAttachment, std::string> stage_opened_file(vexa::ui::portal::OpenedFile file,
                                                              const BlobAccess& store) {
  const std::string name = file.name();
  // release hands the raw descriptor to stage_file, which takes ownership of it.
  return stage_file(std::move(file).into_file().release(), name, store);
}

}  // namespace mail::compose
