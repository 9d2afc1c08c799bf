#pragma once
// The account setup sheet: a modal over the main view where an account is added, edited or
// removed. It owns the eight fields, the toggles and the two background tasks (provider
// discovery and account verification), lays itself out, draws, takes input and publishes its
// accessible nodes. Nothing is stored until the servers accepted exactly the settings on screen.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/account_verification.h"
#include "setup/oauth_provider.h"
#include "setup/provider_settings.h"
#include "state/mail_state.h"
#include "store/account_form.h"
#include "vexa/background_task.h"
#include "vexa/ui/event.h"
#include "vexa/ui/modal.h"
#include "vexa/ui/text.h"
#include "vexa/ui/text_input.h"
#include "vexa/ui/widget.h"

namespace mail::core {

// What the sheet needs from the application around it.
class SetupHost {
 public:
  virtual ~SetupHost() = default;
  virtual MailState& mail_state() = 0;
  virtual bool has_worker() const = 0;
  // Where the account list and the vault live; nullopt: nothing is persisted.
  virtual std::optional<std::filesystem::path> account_dir() const = 0;
  // The account at `index` was just stored: make it current, show its Inbox and connect to it.
  virtual void account_saved(std::size_t index) = 0;
  // The account list shrank: the selection and the views follow the new list.
  virtual void account_removed() = 0;
  virtual void submit_sign_in(std::string email, setup::OAuthProvider provider) = 0;
};

inline constexpr std::size_t kSetupFieldCount = 8;
enum class SetupField : std::uint8_t {
  DisplayName = 0,
  Email = 1,
  Username = 2,
  Password = 3,
  ImapHost = 4,
  ImapPort = 5,
  SmtpHost = 6,
  SmtpPort = 7,
};

inline constexpr std::string_view kVerificationEnded =
    "Account verification ended without a result";
inline constexpr std::string_view kSettingsChanged =
    "Account settings changed; verify them again before saving";
inline constexpr std::string_view kDiscoveryEnded =
    "Provider discovery ended without a result; enter server details manually";

// What a discovery thread hands back: nothing found is a result too (the fallback guess).
struct DiscoveryOutcome {
  std::optional<setup::ProviderSettings> settings;
};
using DiscoveryTask = vexa::BackgroundTask<DiscoveryOutcome>;

// The two background starts, replaceable so tests decide what the network would say.
struct SetupWork {
  std::function<std::expected<engine::VerificationTask, std::string>(AccountForm,
                                                                     engine::VerificationOptions)>
      verify;
  std::function<std::expected<DiscoveryTask, std::string>(std::string email)> discover;
  static SetupWork real();
};

// Where each control sits, in window coordinates, after the last placement.
struct SetupGeometry {
  std::array<vexa::ui::Rect, kSetupFieldCount> fields{};
  std::array<vexa::ui::Point, kSetupFieldCount> labels{};
  vexa::ui::Point sign_in_label{};
  vexa::ui::Rect auth_choice{};
  vexa::ui::Rect sign_in_button{};
  vexa::ui::Point note{};
  double note_width = 0;
  vexa::ui::Rect imap_tls{};
  vexa::ui::Rect smtp_tls{};
  vexa::ui::Point imap_tls_caption{};
  vexa::ui::Point smtp_tls_caption{};
  vexa::ui::Point hint{};
  double hint_width = 0;
  vexa::ui::Rect save{};
  vexa::ui::Rect cancel{};
  vexa::ui::Rect remove{};
  double content_height = 0;
  bool wide = false;
};

class SetupSheet {
 public:
  SetupSheet();

  // --- State operations ---------------------------------------------------------------
  // Adding (`editing` empty) or editing the account at that index of `accounts`.
  void open(std::optional<std::size_t> editing, const std::vector<AccountSlot>& accounts,
            MailState& state);
  void close(MailState& state);
  bool is_open() const { return open_; }
  std::optional<std::size_t> editing() const { return editing_; }

  AccountForm read_form() const;
  void field_edited(MailState& state) { provider_hints(false, state); }
  void toggle_imap_tls();
  void toggle_smtp_tls();
  void choose_auth(AuthMethod auth);
  void save_and_verify(SetupHost& host);
  void remove_account(SetupHost& host);
  void provider_sign_in(SetupHost& host);
  // Collects what the background tasks delivered; called on every pass of the frame.
  void poll(SetupHost& host);
  bool has_pending_tasks() const { return verification_.has_value() || discovery_.has_value(); }
  bool verifying() const { return verification_.has_value(); }
  bool discovering() const { return discovery_.has_value(); }

  // Sets a field's text as if typed there (automation, scenes); runs the hints.
  void set_field_text(std::size_t index, std::string text, MailState& state);
  const vexa::ui::TextInput& input(std::size_t index) const { return inputs_[index]; }
  bool imap_tls() const { return imap_tls_; }
  bool smtp_tls() const { return smtp_tls_; }
  AuthMethod auth() const { return auth_; }
  std::optional<setup::OAuthProvider> provider() const { return provider_; }
  std::optional<std::size_t> focused_field() const { return focus_; }
  void focus_field(std::optional<std::size_t> index);
  // The next or previous field of the focus order (the password is left out under OAuth).
  void move_focus(bool backwards);

  // The save button's text for the current activity.
  std::string save_label() const;
  std::string sign_in_label() const;
  std::string sign_in_note() const;

  // --- Surface ------------------------------------------------------------------------
  void sync(vexa::persist::Document& doc, const vexa::ui::FrameContext& ctx);
  // Places the sheet in `window` (the root rectangle).
  void place(vexa::ui::Rect window, float text_scale);
  const SetupGeometry& geometry() const { return geometry_; }
  const vexa::ui::ModalLayout& modal_layout() const { return frame_.layout(); }
  void draw(vexa::ui::Canvas& canvas);
  // Every event is the sheet's while it is open.
  void handle_event(const vexa::ui::Event& event, vexa::persist::Document& doc, SetupHost& host);
  // The controls' identifiers ("mail.setup:..."); false for ids the sheet does not know or
  // controls that are not there.
  bool perform_semantic_action(std::string_view id, std::string_view action, SetupHost& host);
  bool set_semantic_value(std::string_view id, std::string_view value, SetupHost& host);
  vexa::ui::AccessNode accessibility() const;
  bool needs_redraw() const;
  void reset_redraw();

  void set_work(SetupWork work) { work_ = std::move(work); }
  void set_verification_options(engine::VerificationOptions options) {
    verification_options_ = std::move(options);
  }

 private:
  struct Verification {
    std::optional<std::size_t> editing;
    engine::VerificationTask task;
    AccountForm snapshot;
  };
  struct Discovery {
    std::optional<std::size_t> editing;
    DiscoveryTask task;
    AccountForm snapshot;
  };

  void rebuild_inputs(const AccountForm& form);
  std::string field_text(SetupField field) const { return inputs_[index(field)].text(); }
  void set_field(SetupField field, std::string text);
  static std::size_t index(SetupField field) { return static_cast<std::size_t>(field); }
  bool field_blank(SetupField field) const;
  bool field_shown(std::size_t index) const;

  // Provider hints (setup_hints.cpp).
  void provider_hints(bool start_discovery, MailState& state);
  void start_discovery(MailState& state);
  void collect_discovery(SetupHost& host);
  void apply_discovery(const DiscoveryOutcome& outcome, const AccountForm& snapshot);

  void collect_verification(SetupHost& host);
  void apply_verification(const engine::VerificationResult& result, SetupHost& host);

  void layout_content(double width, float text_scale);

  bool open_ = false;
  std::optional<std::size_t> editing_;
  std::string editing_name_;
  std::vector<vexa::ui::TextInput> inputs_;  // always kSetupFieldCount, in field order
  bool imap_tls_ = true;
  bool smtp_tls_ = true;
  AuthMethod auth_ = AuthMethod::Password;
  std::optional<setup::OAuthProvider> provider_;
  std::optional<std::size_t> focus_;
  std::optional<Verification> verification_;
  std::optional<Discovery> discovery_;
  SetupWork work_;
  engine::VerificationOptions verification_options_;

  vexa::ui::ModalFrame frame_;
  SetupGeometry geometry_;
  vexa::ui::TextRenderer text_;
  float text_scale_ = 1.0f;
  double scroll_ = 0;
  bool reveal_focus_ = false;
  bool discovery_start_failed_ = false;
  vexa::ui::Point pointer_{-1, -1};
  bool redraw_ = true;
};

}  // namespace mail::core
