/*
 * Turns a draft into the mailbox record shown in Drafts or Sent. Recipients are parsed from the
 * typed To and Cc text, a blank subject gets a default, and the draft's References and In-Reply-To
 * text choose the thread key.
 */
#include "compose/draft_message.h"

#include "compose/recipients.h"
#include "compose/reply_threading.h"
#include "mailbox/ascii_text.h"
#include "mailbox/references.h"

namespace mail::compose {
namespace {

// Each parsed recipient becomes a MailAddress, so any piece that parse_recipients drops never
// reaches the record.
std::vector<MailAddress> addresses(std::string_view typed) {
  std::vector<MailAddress> out;
  for (Recipient& r : parse_recipients(typed)) {
    out.push_back(MailAddress{std::move(r.address), std::move(r.name)});
  }
  return out;
}

}  // namespace

MailMessage message_from_draft(const DraftData& draft, const MailAddress& sender, FolderRole folder,
                               const MessageId& id, std::int64_t minute) {
  MailMessage m;
  m.id = id;
  m.folder = folder;
  m.seen = true;
  m.time = minute;
  m.from = sender;
  m.to = addresses(draft.to);
  m.cc = addresses(draft.cc);
  m.subject = trim_ascii(draft.subject).empty() ? "(no subject)" : draft.subject;
  m.body_text = draft.body;
  m.html = draft.html_body;
  // A reply groups with the conversation it answers, as it will in the recipient's list.
  if (draft.references) m.references = bounded_references(reference_ids(*draft.references));
  if (!m.references.empty()) {
    // The first kept reference keys the thread. Without References, the last id in In-Reply-To is
    // used instead, and the key stays unset when neither yields an id.
    m.thread_key = m.references.front();
  } else if (draft.in_reply_to) {
    const std::vector<std::string> parent = reference_ids(*draft.in_reply_to);
    if (!parent.empty()) m.thread_key = parent.back();
  }
  return m;
}

}  // namespace mail::compose
