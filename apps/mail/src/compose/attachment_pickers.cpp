/*
 * Polls a picker's receiver once without blocking: nullopt means no answer yet, and any value
 * means the picker is finished. For the attach picker, a chosen file is staged into the blob store
 * and appended to the composer's attachment list, and the result is a status line. For the save
 * picker, the pending attachment's copied content is written to the chosen path, and the result is
 * a SaveOutcome.
 */
#include "compose/attachment_pickers.h"

#include <fmt/core.h>

#include <utility>

#include "compose/attachments.h"

namespace mail::compose {

namespace portal = vexa::ui::portal;

std::optional<std::string> poll_attach_picker(portal::OpenReceiver& picker,
                                              std::vector<DraftAttachment>* attachments,
                                              const BlobAccess& store) {
  std::optional<portal::OpenAnswer> answer;
  switch (picker.try_recv(answer)) {
    case vexa::TryRecv::Empty:
      return std::nullopt;
    case vexa::TryRecv::Closed:
      return "Attachment picker disconnected before selecting a file";
    case vexa::TryRecv::Value:
      break;
  }
  // Cancellation and failure are checked before the closed-composer case, so a cancelled picker
  // reports "cancelled" even after the composer closed.
  if (std::holds_alternative<portal::PickCancelled>(*answer)) {
    return "Attachment selection cancelled";
  }
  if (auto* failed = std::get_if<portal::PickFailed>(&*answer)) {
    return "Couldn’t open attachment picker: " + failed->error;
  }
  portal::OpenedFile& file = std::get<portal::OpenedFile>(*answer);
  // With no composer to receive the file, it is dropped without being read or stored.
  if (attachments == nullptr)
    return "Attachment selection cancelled because the composer was closed";
  // The name is copied first because `file` is moved into staging on the next line.
  const std::string name = file.name();
  auto staged = stage_opened_file(std::move(file), store);
  if (!staged) return fmt::format("Couldn’t attach {}: {}", name, staged.error());
  // Staging succeeded, but add_attachment can still refuse the record, which yields the shared
  // refusal text.
  if (!add_attachment(*attachments, std::move(*staged))) return std::string(kAttachmentRefused);
  return "Attached " + name;
}

std::optional<SaveOutcome> poll_save_picker(portal::SaveReceiver& picker,
                                            const PendingSave& pending) {
  std::optional<portal::SaveAnswer> answer;
  switch (picker.try_recv(answer)) {
    case vexa::TryRecv::Empty:
      return std::nullopt;
    case vexa::TryRecv::Closed: {
      // Closed fills both the status and the error with the same text, so an automation caller
      // also gets a reason.
      const std::string text = "Attachment save picker stopped unexpectedly";
      return SaveOutcome{SaveOutcome::Kind::Failed, text, text, {}};
    }
    case vexa::TryRecv::Value:
      break;
  }
  if (std::holds_alternative<portal::PickCancelled>(*answer)) {
    return SaveOutcome{SaveOutcome::Kind::Cancelled, "Attachment save cancelled", {}, {}};
  }
  if (auto* failed = std::get_if<portal::PickFailed>(&*answer)) {
    return SaveOutcome{SaveOutcome::Kind::Failed,
                       "Attachment save unavailable: " + failed->error,
                       failed->error,
                       {}};
  }
  // The only remaining alternative is the chosen destination path.
  const std::filesystem::path& destination = std::get<std::filesystem::path>(*answer);
  const std::string& name = pending.attachment.filename;
  // write_attachment makes its own size and destination checks, so a failure here comes back as
  // text.
  auto written = write_attachment(destination, pending.attachment.content);
  if (!written) {
    return SaveOutcome{SaveOutcome::Kind::Failed,
                       fmt::format("Couldn’t save {}: {}", name, written.error()),
                       written.error(),
                       {}};
  }
  return SaveOutcome{SaveOutcome::Kind::Saved,
                     fmt::format("Saved {} to {}", name, destination.string()),
                     {},
                     destination};
}

}  // namespace mail::compose
