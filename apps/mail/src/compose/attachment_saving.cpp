/*
 * check_save decides, before any picker opens, whether an attachment may be saved, and snapshots
 * it, content included, into a PendingSave. write_attachment checks the size again, inspects the
 * destination and its parent with lstat so that no symbolic link is followed, and only then calls
 * vexa::atomic_write.
 */
#include "compose/attachment_saving.h"

#include <fmt/core.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "compose/attachments.h"
#include "vexa/atomic_write.h"

namespace mail::compose {

std::expected<PendingSave, std::string> check_save(const MailMessage* message, std::size_t index,
                                                   bool busy) {
  // Busy is checked first, so a second request gets kSaveInProgress even when its index is also
  // out of range.
  if (busy) return std::unexpected(std::string(kSaveInProgress));
  if (message == nullptr || index >= message->attachments.size()) {
    return std::unexpected(std::string(kAttachmentNotLoaded));
  }
  const MessageAttachment& attachment = message->attachments[index];
  // A size of zero counts as not downloaded, so an empty attachment cannot be saved.
  if (!attachment.downloaded || attachment.size == 0) {
    return std::unexpected(std::string("attachment content is not downloaded yet"));
  }
  if (attachment.size > kMaxAttachmentBytes) {
    return std::unexpected(
        fmt::format("{} is too large to save here; open it in Files instead", attachment.filename));
  }
  // The declared size must equal the bytes actually held; for example, size 100 with 80 bytes of
  // content is refused.
  if (attachment.size != attachment.content.size()) {
    return std::unexpected(
        std::string("attachment metadata no longer matches its downloaded content"));
  }
  // The copy made here is what gets written later, so changes to the message while the picker is
  // open do not affect the file.
  return PendingSave{message->id, index, attachment, suggested_save_name(attachment.filename)};
}

vexa::ui::portal::PickRequest save_picker_request(const PendingSave& pending) {
  auto request =
      vexa::ui::portal::PickRequest::save("Save attachment", "Save", pending.suggested_name);
  request.thread_name("mail-portal-save-attachment")
      .filter(vexa::ui::portal::FileFilter::all_files());
  return request;
}

std::expected<void, std::string> write_attachment(const std::filesystem::path& destination,
                                                  std::span<const std::uint8_t> content) {
  // The limit is enforced here too, since any caller can pass any span.
  if (content.size() > kMaxAttachmentBytes) {
    return std::unexpected(
        fmt::format("attachment exceeds the {}-byte save limit", kMaxAttachmentBytes));
  }
  struct stat info {};
  // lstat describes a link itself rather than its target. ENOENT is accepted because the
  // destination may be a new file.
  if (::lstat(destination.c_str(), &info) != 0) {
    if (errno != ENOENT) {
      return std::unexpected(
          fmt::format("couldn’t inspect selected destination: {}", std::strerror(errno)));
    }
  } else if (S_ISLNK(info.st_mode)) {
    return std::unexpected(std::string("refusing to overwrite a symbolic-link destination"));
  } else if (!S_ISREG(info.st_mode)) {
    return std::unexpected(std::string("selected destination is not a regular file"));
  }
  const std::filesystem::path parent = destination.parent_path();
  // A bare name such as "report.pdf" has an empty parent path and is refused.
  if (parent.empty() || !destination.has_filename()) {
    return std::unexpected(std::string("selected destination has no parent folder"));
  }
  // Because lstat does not follow links, a link to a folder is reported as S_ISLNK rather than
  // S_ISDIR and is refused below.
  if (::lstat(parent.c_str(), &info) != 0) {
    return std::unexpected(
        fmt::format("couldn’t inspect selected folder: {}", std::strerror(errno)));
  }
  if (!S_ISDIR(info.st_mode)) {
    return std::unexpected(std::string("selected destination is outside a regular folder"));
  }
  return vexa::atomic_write(destination, content);
}

}  // namespace mail::compose
