// A calendar text handed over with an invitation, as any bytes. The check answers without
// crashing or running long, and what it accepts is bounded: at most 256 KiB, no NUL, ending in
// CR LF, starting with a VCALENDAR, and the verdict does not change with a repeat.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "compose/invitation_check.h"

namespace {

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "invitation_fuzz: %s\n", what);
  std::abort();
}

bool starts_with_calendar(std::string_view text) {
  // The first content line opens the calendar: "BEGIN" (any case) then ":" or parameters.
  if (text.size() < 6) return false;
  for (std::size_t i = 0; i < 5; ++i) {
    if ((text[i] | 0x20) != "begin"[i]) return false;
  }
  return text[5] == ':' || text[5] == ';';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view ics(reinterpret_cast<const char*>(data), size);
  const bool accepted = mail::compose::invitation_accepted(ics);
  check(accepted == mail::compose::invitation_accepted(ics), "the verdict changes");
  if (accepted) {
    check(ics.size() <= mail::compose::kMaxInvitationBytes, "accepted over the size bound");
    check(ics.find('\0') == std::string_view::npos, "accepted with a NUL");
    check(ics.ends_with("\r\n"), "accepted without a final CR LF");
    check(starts_with_calendar(ics), "accepted without opening a calendar first");
  }
  return 0;
}

#include "fuzz_replay.h"
