#pragma once
// What the attach and save pickers' answers do, polled once per frame on the window thread.
// The root keeps at most one receiver of each kind and, while one is held, calls its poll each
// frame; a poll that returns a value means the picker is done: drop the receiver (and for a
// save the PendingSave) and show the status text.
//
//   start attach:  if (attach_picker) status(kAttachPickerAlreadyOpen);
//                  else { attach_picker = attach_picker_request().send_open_file();
//                         status(kChooseFileToAttach); }
//   start save:    see attachment_saving.h; then status(kChooseSaveDestination).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compose/attachment_saving.h"
#include "compose/attachment_staging.h"
#include "compose/draft.h"
#include "vexa/ui/portal.h"

namespace mail::compose {

inline constexpr std::string_view kAttachPickerAlreadyOpen = "Attachment picker is already open";
inline constexpr std::string_view kChooseFileToAttach = "Choose a file to attach";
inline constexpr std::string_view kChooseSaveDestination = "Choose where to save the attachment";

// One poll of the attach picker. nullopt while the user is choosing; otherwise the status text,
// after staging a chosen file and adding it to `attachments` (the open composer's list; null
// when the composer was closed, in which case the file is dropped unread).
std::optional<std::string> poll_attach_picker(
    vexa::ui::portal::OpenReceiver& picker, std::vector<DraftAttachment>* attachments,
    const BlobAccess& store = BlobAccess::process_store());

struct SaveOutcome {
  enum class Kind : std::uint8_t { Cancelled = 0, Failed = 1, Saved = 2 };
  Kind kind = Kind::Cancelled;
  std::string status;                 // the status line text
  std::string error;                  // Failed: the reason, for an automation caller
  std::filesystem::path destination;  // Saved
};

// One poll of the save picker for `pending`. nullopt while the user is choosing; otherwise the
// outcome, after writing the attachment when a destination was chosen. An automation caller
// reports Cancelled as "attachment save cancelled", Failed under "mail.attachment_save_failed"
// with `error`, and Saved with the attachment's address.
std::optional<SaveOutcome> poll_save_picker(vexa::ui::portal::SaveReceiver& picker,
                                            const PendingSave& pending);

}  // namespace mail::compose
