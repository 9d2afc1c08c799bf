// Runs the live mail worker from JSON lines on stdin and prints every event as a JSON line on
// stdout, so integration tests can talk to real servers through exactly the code the app uses.
//
//   {"command":"connect","config":{...,"secret":"..."}}
//   {"command":"sync","config":{...},"folder":"inbox"}
//   {"command":"store_flags"|"purge","config":{...},"message":{"message_id":..,"folder":..,
//    "seen":..,"starred":..}}
//   {"command":"move","config":{...},"message":{...},"target":"archive"}
//   {"command":"send","config":{...},"draft":{...}[,"reply_to":{"message_id":..,"references":[..]}]}
//     (with reply_to, the draft is threaded under that message as the composer threads a reply)
//   {"command":"oauth_sign_in","email":"...","provider":"google"|"microsoft"}
//
// Each event line carries "elapsed_ms" (fractional) from reading its command to the event's
// arrival, before the line is written. Option: --timeout-ms N.
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "compose/reply_threading.h"
#include "engine/live_backend.h"
#include "engine/worker.h"
#include "mail_record_json.h"
#include "mailbox/overloaded.h"
#include "mailbox/types.h"
#include "store/stored_config.h"

namespace {

using nlohmann::json;
using namespace mail;
using namespace mail::engine;

// Maps each WorkerEvent alternative to one JSON object named by "event". Synced messages include
// attachment content, so tests can compare the actual bytes. Failed and Finished carry the command
// kind, so output can be matched to the command that caused it.
json event_json(const WorkerEvent& event) {
  return std::visit(
      Overloaded{
          [](const Connected& e) {
            return json{{"event", "Connected"}, {"email", e.email}};
          },
          [](const FoldersListed& e) {
            json names = json::array();
            // Only the mailbox names are printed.
            for (const auto& m : e.mailboxes) names.push_back(m.name);
            return json{{"event", "FoldersListed"}, {"email", e.email}, {"mailboxes", names}};
          },
          [](const Synced& e) {
            json messages = json::array();
            for (const auto& m : e.messages) {
              messages.push_back(vexa::testing::record_json(m, true));
            }
            return json{{"event", "Synced"},
                        {"folder", folder_key(e.folder)},
                        {"email", e.email},
                        {"messages", messages}};
          },
          [](const Delivered& e) {
            return json{{"event", "Delivered"}, {"bytes", e.bytes}};
          },
          [](const SignedIn& e) {
            return json{{"event", "SignedIn"}, {"account_key", e.account_key}};
          },
          [](const Failed& e) {
            return json{{"event", "Failed"},
                        {"kind", e.command_kind},
                        {"label", e.label},
                        {"message", e.message}};
          },
          [](const Finished& e) {
            return json{{"event", "Finished"}, {"kind", e.command_kind}};
          },
      },
      event);
}

// A missing key is read as an empty string, and parse_folder_key decides whether that maps to a
// role.
std::optional<FolderRole> folder_of(const json& j, const char* key) {
  return parse_folder_key(j.value(key, std::string()));
}

std::expected<WorkerCommand, std::string> parse_command(const json& j) {
  // oauth_sign_in is checked first because it takes no account config.
  if (j.at("command") == "oauth_sign_in") {
    const std::string provider = j.at("provider").get<std::string>();
    // Any other provider is rejected before a command is built.
    if (provider != "google" && provider != "microsoft") {
      return std::unexpected("unknown provider " + provider);
    }
    return make_oauth_sign_in(j.at("email").get<std::string>(), provider == "google"
                                                                    ? OAuthProvider::Google
                                                                    : OAuthProvider::Microsoft);
  }
  auto config = stored_config_from_json(j.at("config"));
  if (!config) return std::unexpected(config.error());
  // The secret is read straight from the config JSON and set on the parsed config. A missing
  // secret becomes an empty string.
  config->secret = j.at("config").value("secret", std::string());
  const std::string name = j.at("command").get<std::string>();
  // The lambda runs only for commands that act on a message, so j.at("message") throws only for
  // those. Main catches that exception and reports it as a DriverError.
  auto message = [&]() {
    MailMessage m;
    const json& in = j.at("message");
    // An absent or null message_id leaves the field unset.
    if (in.contains("message_id") && !in["message_id"].is_null()) {
      m.message_id = in["message_id"].get<std::string>();
    }
    // A missing or unknown folder defaults to Inbox, whereas sync and move reject an unknown
    // folder.
    m.folder = folder_of(in, "folder").value_or(FolderRole::Inbox);
    m.seen = in.value("seen", false);
    m.starred = in.value("starred", false);
    return m;
  };
  if (name == "connect") return make_connect(*config);
  if (name == "sync") {
    auto folder = folder_of(j, "folder");
    if (!folder) return std::unexpected(std::string("unknown folder"));
    return make_sync_folder(*config, *folder);
  }
  if (name == "store_flags") return make_store_flags(*config, message());
  if (name == "purge") return make_purge_message(*config, message());
  if (name == "move") {
    auto target = folder_of(j, "target");
    if (!target) return std::unexpected(std::string("unknown target"));
    return make_move_message(*config, message(), *target);
  }
  if (name == "send") {
    auto draft = mail::draft_from_json(j.at("draft"));
    if (!draft) return std::unexpected(draft.error());
    // Threading is applied before make_send, so the sent draft carries the reply headers. Only
    // message_id and references are rebuilt for the original message.
    if (j.contains("reply_to")) {
      const json& in = j.at("reply_to");
      MailMessage original;
      if (in.contains("message_id") && !in["message_id"].is_null()) {
        original.message_id = in["message_id"].get<std::string>();
      }
      original.references = in.value("references", std::vector<std::string>{});
      mail::compose::set_reply_threading(*draft, original);
    }
    return make_send(*config, *draft);
  }
  // Reached only after the config parsed, so an unknown name with a bad config reports the config
  // error instead.
  return std::unexpected("unknown command " + name);
}

}  // namespace

int main(int argc, char** argv) {
  LiveOptions options;
  // The bound i + 1 < argc means a trailing --timeout-ms with no value is ignored. std::stol
  // throws on a non-numeric value.
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--timeout-ms") {
      options.timeout = std::chrono::milliseconds(std::stol(argv[i + 1]));
    }
  }
  auto backend = make_live_backend(options);
  // If the backend cannot be built, the error goes to stderr and the exit status is 1.
  if (!backend) {
    std::fprintf(stderr, "engine_driver: %s\n", backend.error().c_str());
    return 1;
  }
  WorkerHandle worker = start_worker(std::move(*backend));
  std::string line;
  // Commands run one at a time: the next line is read only after the current command's events end.
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    const auto started = std::chrono::steady_clock::now();
    std::expected<WorkerCommand, std::string> command;
    try {
      // json::parse, at() and get() throw on malformed input. The exception is turned into a
      // DriverError line, and the loop goes on to the next command.
      command = parse_command(json::parse(line));
    } catch (const std::exception& e) {
      command = std::unexpected(std::string(e.what()));
    }
    if (!command) {
      // The replace handler substitutes invalid UTF-8 in the error text instead of throwing.
      std::cout << json{{"event", "DriverError"}, {"error", command.error()}}.dump(
                       -1, ' ', false, json::error_handler_t::replace)
                << std::endl;
      continue;
    }
    worker.commands.send(std::move(*command));
    // If recv yields nothing, the loop ends and the driver moves on to the next input line.
    while (auto event = worker.events.recv()) {
      // Taken before the event is written out, so it covers the engine's work only.
      const double elapsed_ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
              .count();
      json out = event_json(*event);
      out["elapsed_ms"] = elapsed_ms;
      // Replacing rather than throwing: a test tool must never die on what a message contains.
      std::cout << out.dump(-1, ' ', false, json::error_handler_t::replace) << std::endl;
      // Finished is the last event for a command, so the driver goes back to reading stdin after
      // it.
      if (std::holds_alternative<Finished>(*event)) break;
    }
  }
  return 0;
}
