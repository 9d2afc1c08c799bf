#include "views/catalog.h"

#include <gtest/gtest.h>

#include <set>

namespace mail::views {
namespace {

// The sheet and list read their texts by key: a key missing from the catalogue would show the
// key itself on screen, and a typed text that drifted would show the wrong words.
TEST(Catalog, CarriesEveryKeyWithItsText) {
  const std::pair<const char*, const char*> cases[] = {
      {"mail-search-placeholder", "Search"},
      {"mail-setup-subtitle-add", "Enter your email — server details fill in automatically."},
      {"mail-setup-save", "Save & verify"},
      {"mail-setup-verifying", "Verifying…"},
      {"mail-setup-finding-provider", "Finding provider…"},
      {"mail-setup-oauth-note-unavailable",
       "Not available in this installation · Password sign-in is available."},
      {"mail-setup-oauth-provider-fallback", "your provider"},
      {"mail-compose-attach", "📎 Attach"},
  };
  for (const auto& [key, text] : cases) EXPECT_EQ(tr(key), text) << key;
  EXPECT_EQ(tr_args("mail-setup-oauth-sign-in", {{"provider", "Google"}}), "Sign in with Google");
  EXPECT_EQ(catalog().locale(), "en-US");
  const auto keys = catalog().keys();
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), keys.size())
      << "a key is defined twice";
}

}  // namespace
}  // namespace mail::views
