#pragma once
// Saving an attachment of a received message to a file the user chose: what may be saved, the
// name offered, and the checks that keep the write from following links or leaving a half file.
//
// Wiring, on the window thread:
//   start:  auto pending = check_save(message_or_null, index, busy);
//           error -> the refusal text; otherwise keep *pending and
//           save_picker_request(*pending).send() as the save picker.
//   answer: a path -> write_attachment(path, pending.attachment.content);
//           "Couldn’t save {name}: {error}" or "Saved {name} to {path}", name being
//           pending.attachment.filename.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "mailbox/types.h"
#include "vexa/ui/portal.h"

namespace mail::compose {

inline constexpr std::string_view kSaveInProgress =
    "another attachment save is already in progress";
inline constexpr std::string_view kAttachmentNotLoaded = "attachment is no longer loaded";

// What a save in progress remembers while its picker is open.
struct PendingSave {
  MessageId message_id{};
  std::size_t index = 0;
  MessageAttachment attachment;  // a copy, content included
  std::string suggested_name;
};

// Whether attachment `index` of `message` may be saved now. `message` is null when it is not
// among the current account's loaded messages; `busy` is true while a save picker is pending, a
// save is being prepared, or an automation save is in flight. The error is the user's text.
std::expected<PendingSave, std::string> check_save(const MailMessage* message, std::size_t index,
                                                   bool busy);

// The save dialog for a checked save: title "Save attachment", accept "Save", the suggested
// name, all files, on the thread "mail-portal-save-attachment".
vexa::ui::portal::PickRequest save_picker_request(const PendingSave& pending);

// Writes `content` to `destination` unless it is too large, the destination is a symbolic link
// or not a regular file, or its parent is missing or not a real folder (a link to a folder
// counts as not one). The write is atomic: the file ends with its old or its whole new content.
std::expected<void, std::string> write_attachment(const std::filesystem::path& destination,
                                                  std::span<const std::uint8_t> content);

}  // namespace mail::compose
