/*
 * Parses the embedded en-US catalogue on first use and keeps it for the life of the process; a
 * missing or unparsable resource prints to stderr and aborts.
 */
#include "views/catalog.h"

#include <cstdio>
#include <cstdlib>

#include "resources/embedded_files.h"

namespace mail::views {
namespace {

vexa::ui::i18n::EmbeddedCatalog load() {
  const auto source = resources::find("en-US.ftl");
  if (!source) {
    std::fputs("mail: the embedded catalogue en-US.ftl is missing\n", stderr);
    std::abort();
  }
  auto parsed = vexa::ui::i18n::EmbeddedCatalog::parse("en-US", *source);
  if (!parsed) {
    std::fprintf(stderr, "mail: the embedded catalogue does not parse: %s\n",
                 parsed.error().c_str());
    std::abort();
  }
  return std::move(*parsed);
}

}  // namespace

const vexa::ui::i18n::EmbeddedCatalog& catalog() {
  // A function-local static, so the load runs once, on the first call, even when several threads
  // call at the same time.
  static const vexa::ui::i18n::EmbeddedCatalog instance = load();
  return instance;
}

}  // namespace mail::views
