/*
 * Checks the PKCE helpers. base64url is checked against fixed byte vectors, and code_challenge
 * against a fixed verifier and challenge pair. make_pkce and make_state are checked over twenty
 * rounds for length, alphabet, a challenge that agrees with its verifier, and no repeats.
 */
#include "setup/pkce.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace mail::setup {
namespace {

// True when every character is in the unpadded URL-safe Base64 alphabet; an empty text also
// passes, because find_first_not_of then returns npos.
bool url_safe(const std::string& text) {
  return text.find_first_not_of(
             "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") ==
         std::string::npos;
}

TEST(Base64Url, UrlSafeAlphabetWithoutPadding) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::string text;
  };
  // Unpadded output length is ceil(8n/6) characters: 1 byte gives 2, 2 give 3, 3 give 4, 4 give 6,
  // and the 32-byte vector gives 43.
  const std::vector<Case> cases = {
      {{}, ""},
      {{'f'}, "Zg"},
      {{'f', 'o'}, "Zm8"},
      {{'f', 'o', 'o'}, "Zm9v"},
      {{'f', 'o', 'o', 'b'}, "Zm9vYg"},
      {{0xfb, 0xff, 0xbf}, "-_-_"},  // 62 and 63 are "-" and "_", not "+" and "/"
      // RFC 7636 appendix B: the octets of the example code verifier.
      {{116, 24,  223, 180, 151, 153, 224, 37,  79, 250, 96, 125, 216, 173, 187, 186,
        22,  212, 37,  77,  105, 214, 191, 240, 91, 88,  5,  88,  83,  132, 141, 121},
       "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"},
  };
  for (const Case& c : cases) EXPECT_EQ(base64url(c.bytes), c.text) << c.text;
}

TEST(Pkce, ChallengeIsS256OfTheVerifierText) {
  // RFC 7636 appendix B.
  EXPECT_EQ(code_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(Pkce, FreshValuesOfTheRightShapeEveryTime) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    const Pkce pkce = make_pkce();
    // 43 is the unpadded length of 32 encoded bytes; the 22 expected of a state is the length 16
    // bytes would give.
    EXPECT_EQ(pkce.verifier.size(), 43u);
    EXPECT_TRUE(url_safe(pkce.verifier)) << pkce.verifier;
    EXPECT_EQ(pkce.challenge, code_challenge(pkce.verifier));
    EXPECT_EQ(pkce.challenge.size(), 43u);
    const std::string state = make_state();
    EXPECT_EQ(state.size(), 22u);
    EXPECT_TRUE(url_safe(state)) << state;
    // Verifiers and states share one set, so any value produced twice across the twenty rounds
    // fails its insert.
    EXPECT_TRUE(seen.insert(pkce.verifier).second);
    EXPECT_TRUE(seen.insert(state).second);
  }
}

}  // namespace
}  // namespace mail::setup
