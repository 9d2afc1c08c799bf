/*
 * Builds demonstration scenes of the mail app from a name: a fixed list of names, a window size
 * for each, a state filled from the sample mailbox, and build_scene. build_scene creates the app
 * in a fresh temporary directory, then alters the state, queues intents or presets the setup sheet
 * for the named scene. The state is shared between this setup and the app, so changes made after
 * the app is built still reach it. Queued intents take effect when dispatch_intents runs at the
 * end, and the one scene that needs the document defers its work to the first sync. An absent name
 * counts as wide; unknown names get the default size and the unaltered sample view.
 */
#include "scenes/scenes.h"

#include <array>
#include <cstdlib>
#include <filesystem>

#include "mailbox/conversations.h"
#include "scenes/sample_mailbox.h"

namespace mail::core {

namespace {

// Compares name exactly, with case, against each listed C string; an empty list gives false.
bool one_of(const std::string& name, std::initializer_list<const char*> names) {
  for (const char* n : names) {
    if (name == n) return true;
  }
  return false;
}

// mkdtemp under the system temporary directory; empty when it cannot be made.
std::filesystem::path make_scene_directory() {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) return {};
  // mkdtemp replaces the trailing XXXXXX inside the buffer itself, so pattern becomes the created
  // directory's path; it needs a writable buffer, hence data() on a std::string.
  std::string pattern = (base / "vexa-mail-sample-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

}  // namespace

// A function-local static, built on first use; the returned reference stays valid for the rest of
// the program.
const std::vector<std::string>& scene_names() {
  static const std::vector<std::string> names = {"wide",
                                                 "narrow",
                                                 "narrow_detail",
                                                 "narrow_drawer",
                                                 "mid",
                                                 "compose",
                                                 "compose_narrow",
                                                 "setup",
                                                 "setup_narrow",
                                                 "setup_add",
                                                 "setup_oauth",
                                                 "firstrun",
                                                 "html_mail",
                                                 "search",
                                                 "preview",
                                                 "bulk",
                                                 "bulk_purge_confirmation",
                                                 "reply",
                                                 "context_menu",
                                                 "loading",
                                                 "empty",
                                                 "offline",
                                                 "error"};
  return names;
}

std::pair<std::uint32_t, std::uint32_t> scene_window_size(const std::optional<std::string>& scene) {
  // Names absent from every list below, wide and unknown names included, get 1280 by 800.
  const std::string name = scene.value_or("wide");
  if (one_of(name,
             {"narrow", "narrow_detail", "narrow_drawer", "compose_narrow", "setup_narrow"})) {
    return {560, 860};
  }
  if (name == "mid") return {1000, 720};
  if (one_of(name, {"compose", "reply"})) return {1180, 820};
  if (one_of(name, {"setup", "setup_add", "setup_oauth", "firstrun", "error"})) return {1100, 780};
  if (name == "html_mail") return {1280, 820};
  return {1280, 800};
}

SharedState sample_state() {
  auto state = std::make_shared<MailState>();
  state->current_minute = now_minutes();
  SampleMailbox sample = load_sample_mailbox(state->current_minute);
  for (std::size_t i = 0; i < sample.accounts.size(); ++i) {
    // Each account's id is derived from its email address, and its messages are merged under that
    // id before the slot is added.
    store::AccountEntry entry{store::account_id_for(sample.accounts[i].email), sample.accounts[i],
                              true, false};
    for (auto& m : sample.account_messages[i]) state->messages.merge(std::move(m), entry.id);
    state->accounts.push_back(AccountSlot{std::move(entry)});
  }
  // Runs only after all accounts exist; the top message of the current folder is then selected,
  // and that selection can be empty.
  state->follow_current_account();
  state->selected_message = top_message(state->messages, state->current_folder);
  return state;
}

vexa::ui::LaunchedRoot build_scene(const std::optional<std::string>& scene) {
  const std::string name = scene.value_or("wide");
  // A scene never touches the user's files: without a directory of its own it persists
  // nothing, its document included.
  std::filesystem::path dir = make_scene_directory();
  PersistenceLocation location;
  if (!dir.empty()) location = {PersistenceLocation::Kind::Directory, dir};

  // firstrun starts from an empty state with no accounts or messages; every other scene starts
  // from the sample mailbox.
  SharedState state = name == "firstrun" ? std::make_shared<MailState>() : sample_state();
  auto app = std::make_unique<MailApp>(state, std::nullopt, location);
  // The callback needs a raw pointer because the unique_ptr itself is later moved into the
  // LaunchedRoot, while the app object stays where it is.
  MailApp* root = app.get();

  if (name == "loading") {
    app->core().mark_busy_for_scene();
    state->set_status("Syncing Inbox…");
  } else if (name == "empty") {
    state->messages.clear();
    state->selected_message.reset();
  } else if (name == "offline") {
    state->set_status("You’re offline · Showing downloaded mail");
  } else if (name == "narrow_detail") {
    app->main_view().shell().set_detail_shown(true);
    app->main_view().shell().snap();
  } else if (name == "narrow_drawer") {
    auto& shell = app->main_view().shell();
    if (shell.has_sidebar()) shell.set_sidebar_mode(vexa::ui::SidebarMode::Open);
    shell.snap_sidebar(true);
  } else if (name == "bulk") {
    state->bulk_mode = true;
    // Selects the first two entries of the current folder, or fewer if it holds less.
    for (const auto& entry : folder_entries(state->messages, state->current_folder)) {
      if (state->bulk_selection.size() == 2) break;
      state->bulk_selection.push_back(entry.id);
    }
  } else if (name == "bulk_purge_confirmation") {
    // Moving needs the document, which the first frame brings.
    app->on_first_sync([root](vexa::persist::Document& doc) {
      MailState& st = root->state();
      std::vector<MessageId> moving;
      // Runs on the first frame that has the document: picks up to two Inbox messages, moves them
      // to Trash, opens Trash and queues the purge confirmation.
      for (const auto& entry : folder_entries(st.messages, FolderRole::Inbox)) {
        if (moving.size() == 2) break;
        moving.push_back(entry.id);
      }
      st.bulk_mode = true;
      st.bulk_selection = moving;
      root->commands().bulk_action(BulkAction::MoveToTrash, doc);
      root->commands().open_folder(st.current_account_index(), FolderRole::Trash);
      // Bulk mode and the selection are set again after the move and the folder change, so the
      // confirmation is queued with those messages selected whatever the calls left.
      st.bulk_mode = true;
      st.bulk_selection = moving;
      st.queue(intent::ConfirmBulkPurge{});
    });
  } else if (name == "context_menu") {
    if (state->selected_message) {
      // The menu opens on the selected message only when there is one.
      state->queue(intent::OpenContextMenu{*state->selected_message, 790, 206});
    }
  } else if (name == "search") {
    state->search_query = "spatial";
  } else if (name == "setup" || name == "setup_narrow") {
    // Edits account 0 of the sample; the intent is only queued here and opens at the final
    // dispatch.
    state->queue(intent::OpenAccountSetup{.edit = true, .account_index = 0});
  } else if (name == "setup_add" || name == "setup_oauth" || name == "error") {
    state->queue(intent::OpenAccountSetup{.edit = false, .account_index = 0});
    // Dispatched earlier than in the other scenes, so the sheet is open before text is typed into
    // its fields.
    app->dispatch_intents();
    SetupSheet& sheet = app->setup_sheet();
    if (name == "setup_oauth") {
      // Typed as a user would: the hints pick the provider's servers and OAuth.
      sheet.set_field_text(1, "robin.hale@gmail.com", *state);
    } else if (name == "error") {
      // Indices follow the sheet's field order: 0 display name, 1 email, 4 IMAP host, 6 SMTP host.
      sheet.set_field_text(0, "Sam Porter", *state);
      sheet.set_field_text(1, "sam@porter-studio.example", *state);
      sheet.set_field_text(4, "mail.porter-studio.example", *state);
      sheet.set_field_text(6, "mail.porter-studio.example", *state);
      // The error appears only through the status line set here.
      state->set_status(
          "Couldn’t connect to IMAP. Check the server, port, and TLS settings, then try again.");
    }
  } else if (name == "compose" || name == "compose_narrow") {
    state->queue(intent::ComposeNew{});
  } else if (name == "reply") {
    if (auto first = top_message(state->messages, FolderRole::Inbox)) {
      state->queue(intent::Reply{*first});
    }
  } else if (name == "html_mail") {
    // The newest message of the folder that has an HTML body: the newsletter.
    for (const auto& entry : folder_entries(state->messages, state->current_folder)) {
      const MailMessage* m = state->messages.find(entry.id);
      // Stops at the first entry, in folder order, whose message exists and has an HTML body;
      // without one, the selection stays as sample_state set it.
      if (m != nullptr && m->html) {
        state->selected_message = entry.id;
        break;
      }
    }
  } else if (name == "preview") {
    // Previews the selected message straight away, through the commands rather than a queued
    // intent.
    if (state->selected_message) app->commands().preview_message(*state->selected_message);
  }
  // Scenes whose surfaces are not built yet start in the default sample view.
  app->dispatch_intents();
  return vexa::ui::LaunchedRoot{std::move(app), dir, dir.empty()};
}

}  // namespace mail::core
