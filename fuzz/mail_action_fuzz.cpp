// An automation request's value, as any bytes a local program could send. Decoding never fails
// loudly: a value that decodes encodes back to the same JSON and decodes again to the same
// variant, and the message-id parameter's schema lets through only what the catalogue promises.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "automation/mail_action.h"
#include "automation/mail_operation.h"
#include "vexa/actions/resource.h"

namespace {

// Aborting makes libFuzzer, or the replay driver, report the input as a crash.
void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "mail_action_fuzz: %s\n", what);
  std::abort();
}

// Built once by an immediately invoked lambda. The schema limits ids to 1 to 256 entries of 1 to
// 128 characters each, the bounds recounted below.
const vexa::actions::ActionSpec& ids_action() {
  static const vexa::actions::ActionSpec spec = [] {
    vexa::actions::ActionSpec s{.id = "archive-messages"};
    s.params.push_back(vexa::actions::ActionParam{
        .name = "ids", .kind = vexa::actions::ActionParam::Kind::Array, .required = true}
                           .with_schema({{"minItems", 1},
                                         {"maxItems", 256},
                                         {"items", {{"minLength", 1}, {"maxLength", 128}}}}));
    return s;
  }();
  return spec;
}

// Counts bytes that are not UTF-8 continuation bytes (10xxxxxx), which for valid UTF-8 is the code
// point count: "é" is the two bytes C3 A9 and counts once. Schema lengths count characters, not
// bytes.
std::size_t characters(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xc0) != 0x80;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // With exceptions off, invalid JSON gives a discarded value instead of throwing, and such input
  // is dropped.
  const nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded()) return 0;

  // Any value that decodes as a mail action must survive encode and decode unchanged, and encoding
  // the result again must give identical JSON.
  if (auto action = mail::automation::mail_action_from_json(value)) {
    const nlohmann::json again = mail::automation::to_json(*action);
    auto back = mail::automation::mail_action_from_json(again);
    check(back.has_value(), "an encoded mail action does not decode");
    check(*back == *action, "a mail action changes on its way through JSON");
    check(mail::automation::to_json(*back) == again, "encoding is not stable");
  }
  // Operations get the same round trip, without the second encoding comparison.
  if (auto operation = mail::automation::mail_operation_from_json(value)) {
    const nlohmann::json again = mail::automation::to_json(*operation);
    auto back = mail::automation::mail_operation_from_json(again);
    check(back.has_value(), "an encoded mail operation does not decode");
    check(*back == *operation, "a mail operation changes on its way through JSON");
  }

  const vexa::actions::ActionArgs args(value);
  // Whatever the validator accepts for the ids action must meet the schema's limits, which the
  // code below recounts independently.
  if (vexa::actions::validate_args(ids_action(), args)) {
    const nlohmann::json& ids = value.at("ids");
    check(ids.is_array() && !ids.empty() && ids.size() <= 256, "ids outside 1 to 256 items");
    for (const auto& id : ids) {
      check(id.is_string(), "an id that is not text");
      // The check before this aborts on non-strings, so get_ref only ever sees strings.
      const std::size_t n = characters(id.get_ref<const std::string&>());
      check(n >= 1 && n <= 128, "an id outside 1 to 128 characters");
    }
  }
  return 0;
}

#include "fuzz_replay.h"
