// vexa-mail-ctl: lists, searches and changes mail in a running Mail from a script, through the
// action host's local endpoint. Each call sends one request and prints the answer as JSON.
//
//   vexa-mail-ctl resources
//   vexa-mail-ctl resolve ADDRESS
//   vexa-mail-ctl invoke TYPE JSON [--admission view|effect|mutable]
//   vexa-mail-ctl act ADDRESS ACTION [ARGS_JSON]
//   vexa-mail-ctl search QUERY [--limit N]
//
// Exit status: 0 when Mail did it, 1 when Mail refused (its reason on standard error), 2 for a
// wrong call, 3 when no Mail is running.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "launch/startup.h"
#include "vexa/actions/endpoint.h"

namespace {

constexpr auto kTimeout = std::chrono::seconds(90);

int usage() {
  std::fputs(
      "usage: vexa-mail-ctl resources\n"
      "       vexa-mail-ctl resolve ADDRESS\n"
      "       vexa-mail-ctl invoke TYPE JSON [--admission view|effect|mutable]\n"
      "       vexa-mail-ctl act ADDRESS ACTION [ARGS_JSON]\n"
      "       vexa-mail-ctl search QUERY [--limit N]\n",
      stderr);
  return 2;
}

std::optional<nlohmann::json> parse(const std::string& text, const char* what) {
  nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded()) {
    std::fprintf(stderr, "vexa-mail-ctl: %s is not valid JSON\n", what);
    return std::nullopt;
  }
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage();
  const std::string& verb = args[0];
  nlohmann::json request;
  if (verb == "resources" && args.size() == 1) {
    request = {{"op", "resources"}};
  } else if (verb == "resolve" && args.size() == 2) {
    request = {{"op", "resolve"}, {"address", args[1]}};
  } else if (verb == "invoke" && (args.size() == 3 || (args.size() == 5 && args[3] == "--admission"))) {
    auto value = parse(args[2], "the value");
    if (!value) return 2;
    request = {{"op", "invoke"}, {"type", args[1]}, {"value", *value}};
    if (args.size() == 5) request["admission"] = args[4];
  } else if (verb == "act" && (args.size() == 3 || args.size() == 4)) {
    nlohmann::json arguments = nlohmann::json::object();
    if (args.size() == 4) {
      auto parsed = parse(args[3], "the arguments");
      if (!parsed) return 2;
      arguments = *parsed;
    }
    request = {{"op", "invoke"}, {"address", args[1]}, {"action", args[2]}, {"args", arguments}};
  } else if (verb == "search" && (args.size() == 2 || (args.size() == 4 && args[2] == "--limit"))) {
    request = {{"op", "search"}, {"query", args[1]}};
    if (args.size() == 4) {
      char* end = nullptr;
      const unsigned long limit = std::strtoul(args[3].c_str(), &end, 10);
      if (end == args[3].c_str() || *end != '\0') return usage();
      request["limit"] = limit;
    }
  } else {
    return usage();
  }

  auto path = vexa::actions::endpoint_path(mail::core::kAppId);
  if (!path) {
    std::fprintf(stderr, "vexa-mail-ctl: Mail is not running (%s)\n", path.error().c_str());
    return 3;
  }
  auto answer = vexa::actions::request(*path, request, kTimeout);
  if (!answer) {
    std::fprintf(stderr, "vexa-mail-ctl: Mail is not running (nothing answers at %s: %s)\n",
                 path->c_str(), answer.error().c_str());
    return 3;
  }
  std::cout << answer->dump(2) << std::endl;
  if (answer->value("ok", false)) return 0;
  std::fprintf(stderr, "vexa-mail-ctl: %s\n", answer->value("error", std::string("failed")).c_str());
  return 1;
}
