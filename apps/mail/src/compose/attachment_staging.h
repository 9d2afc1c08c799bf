#pragma once
// Staging a picked file as a draft attachment: its content goes into the blob store and comes
// back verified before the draft may refer to it.
//
// Wiring, on the window thread when the attach picker answers with a file:
//   auto staged = stage_opened_file(std::move(file));    // file: vexa::ui::portal::OpenedFile
//   if (!staged) status("Couldn’t attach " + file_name + ": " + staged.error());
//   else if (!add_attachment(draft.attachments, *staged)) status(kAttachmentRefused);
//   else status("Attached " + file_name);
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "compose/draft.h"
#include "vexa/ui/portal.h"

namespace mail::compose {

inline constexpr std::string_view kAttachmentTooLarge = "attachments are limited to 32 MiB";

// The blob-store operations staging relies on. The process's store is the default; tests put a
// store in its place that loses or alters what it is given.
struct BlobAccess {
  std::function<std::expected<std::string, std::string>(std::span<const std::uint8_t>)> put;
  std::function<std::optional<std::vector<std::uint8_t>>(std::string_view hash)> get;
  std::function<bool(std::string_view hash, std::span<const std::uint8_t>)> verify;

  static BlobAccess process_store();
};

// The attach dialog: title "Attach file", accept "Attach", all files, on the thread
// "mail-portal-stage-attachment"; send it with send_open_file().
vexa::ui::portal::PickRequest attach_picker_request();

// Reads the open file `fd` (owned: closed on every path; the path it came from is never used),
// refuses anything but a regular file of at most 32 MiB, stores the bytes and checks that the
// store gives them back intact. The record is named by staged_name(picked_name), typed by that
// name, and valid. The error is the text shown after "Couldn’t attach {name}: ".
std::expected<DraftAttachment, std::string> stage_file(
    int fd, std::string_view picked_name, const BlobAccess& store = BlobAccess::process_store());

// The same for a file the picker opened, under the name the picker showed.
std::expected<DraftAttachment, std::string> stage_opened_file(
    vexa::ui::portal::OpenedFile file, const BlobAccess& store = BlobAccess::process_store());

}  // namespace mail::compose
