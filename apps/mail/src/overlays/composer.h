#pragma once
// The composer surface inside its floating window: the title bar, the To, Cc, Bcc and Subject
// fields, the formatting toolbar and the format switch, the body (the rich-text editor, or the
// same editor holding plain lines), the staged attachments, the link prompt bar and the buttons.
// It owns what is on screen; the root decides what its actions do (send, save, attach).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compose/draft.h"
#include "compose/reply_fields.h"
#include "compose/rich_document.h"
#include "overlays/composer_body.h"
#include "vexa/channel.h"
#include "vexa/ui/event.h"
#include "vexa/ui/text.h"
#include "vexa/ui/text_input.h"
#include "vexa/ui/widget.h"

namespace mail::core {

// What an input asked of the root.
enum class ComposerAction : std::uint8_t {
  None,
  Send,
  SaveDraft,
  Discard,
  Close,  // Escape, or the title bar's close button: the composer closes, nothing is stored
  Attach,
  FormatChanged,
};

// The toolbar's commands in order ("bold", "italic", ... "link"); empty past the end.
std::string_view composer_tool_command(std::size_t index);

enum class ComposerFocus : std::uint8_t { To = 0, Cc = 1, Bcc = 2, Subject = 3, Body = 4 };

struct ComposerGeometry {
  vexa::ui::Rect window{};
  vexa::ui::Rect title_bar{};
  vexa::ui::Rect close{};
  std::array<vexa::ui::Rect, 4> fields{};  // To, Cc, Bcc, Subject (empty when hidden)
  std::array<vexa::ui::Point, 4> labels{};
  vexa::ui::Rect cc_bcc{};
  std::vector<vexa::ui::Rect> tools;  // toolbar buttons in command order (HTML format only)
  vexa::ui::Rect format{};
  vexa::ui::Rect body{};
  std::vector<vexa::ui::Rect> chips;    // one per staged attachment
  std::vector<vexa::ui::Rect> removes;  // the remove control on each chip
  vexa::ui::Rect prompt{};              // the link prompt bar, when open
  vexa::ui::Rect prompt_input{};
  vexa::ui::Rect prompt_add{};
  vexa::ui::Rect prompt_cancel{};
  vexa::ui::Rect send{};
  vexa::ui::Rect save{};
  vexa::ui::Rect discard{};
  vexa::ui::Rect attach{};
};

class Composer {
 public:
  Composer();

  // Opens on these fields (a reset composer): Cc/Bcc shown when there is a Cc, the body loaded
  // into the editor of the current format.
  void open(const compose::ComposeFields& fields, bool plain);
  // Opens on a stored draft: its fields and attachments, the plain body into the editor.
  void open_draft(const DraftData& draft, bool plain);
  void close();
  bool is_open() const { return open_; }

  // The draft as it stands: fields as typed, the body in the current format, the attachments.
  DraftData capture() const;
  bool plain() const { return plain_; }
  // Switches the format, carrying the body over (the rich body's plain rendering, or the plain
  // lines parsed into blocks).
  void set_plain(bool plain);

  std::vector<DraftAttachment>& attachments() { return attachments_; }
  const std::vector<DraftAttachment>& attachments() const { return attachments_; }
  // The reply's threading headers, carried into the captured draft.
  void set_threading(std::optional<std::string> in_reply_to, std::optional<std::string> references);
  void set_calendar(std::optional<std::string> ics) { calendar_ics_ = std::move(ics); }

  bool cc_bcc_shown() const { return cc_bcc_shown_; }
  std::optional<ComposerFocus> focus() const { return focus_; }
  void set_focus(std::optional<ComposerFocus> focus);
  const vexa::ui::TextInput& field(ComposerFocus f) const {
    return fields_[static_cast<std::size_t>(f)];
  }
  const compose::RichEditor& editor() const { return editor_; }
  bool prompt_open() const { return prompt_open_; }
  // What an input method is composing in the body, drawn at the caret until it commits.
  const std::string& preedit() const { return preedit_; }

  // --- Surface ------------------------------------------------------------------------
  void sync(vexa::persist::Document& doc, const vexa::ui::FrameContext& ctx);
  // Lays the composer out in its window rectangle.
  void place(vexa::ui::Rect window, float text_scale);
  const ComposerGeometry& geometry() const { return geometry_; }
  void draw(vexa::ui::Canvas& canvas);
  // Presses inside the window that the window itself did not take (moving, resizing), keys and
  // text; the root carries out the returned action.
  ComposerAction handle_event(const vexa::ui::Event& event, vexa::persist::Document& doc);
  // "mail.compose:..." identifiers.
  std::optional<ComposerAction> perform_semantic_action(std::string_view id,
                                                        std::string_view action);
  bool set_semantic_value(std::string_view id, std::string_view value);
  vexa::ui::AccessNode accessibility() const;
  bool needs_redraw() const;
  // A paste waits for the clipboard's answer, which the next frames collect.
  bool paste_pending() const { return paste_.has_value(); }
  void reset_redraw();

 private:
  void reset(bool plain);
  void load_body(std::string_view text);
  void run_command(std::string_view command);
  void apply_link();
  bool field_shown(std::size_t index) const { return index == 0 || index == 3 || cc_bcc_shown_; }
  void move_focus(bool backwards);
  std::string title() const;

  bool open_ = false;
  bool plain_ = false;
  bool cc_bcc_shown_ = false;
  std::vector<vexa::ui::TextInput> fields_;  // To, Cc, Bcc, Subject
  compose::RichEditor editor_;
  std::vector<DraftAttachment> attachments_;
  std::optional<std::string> in_reply_to_;
  std::optional<std::string> references_;
  std::optional<std::string> calendar_ics_;
  bool prompt_open_ = false;
  vexa::ui::TextInput prompt_;
  std::optional<ComposerFocus> focus_;
  bool prompt_focused_ = false;
  bool dragging_body_ = false;
  std::string preedit_;
  std::optional<vexa::Receiver<std::string>> paste_;
  std::optional<ComposerFocus> paste_target_;
  bool clipboard_key(const vexa::ui::KeyEvent& key, vexa::persist::Document& doc);
  std::string selected_text() const;
  void collect_paste(vexa::persist::Document& doc);

  ComposerBody body_;
  ComposerGeometry geometry_;
  vexa::ui::TextRenderer text_;
  float text_scale_ = 1.0f;
  vexa::ui::Point pointer_{-1, -1};
  bool redraw_ = true;
};

}  // namespace mail::core
