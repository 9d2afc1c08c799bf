/*
 * Tests the MX helpers. read_mx_records picks MX records out of a JSON resolver answer,
 * mx_provider maps one exchanger host to a MailProvider by its suffix, and exchangers_provider
 * chooses a provider from a record list.
 */
#include "setup/mx_records.h"

#include <gtest/gtest.h>

namespace mail::setup {
namespace {

// Only three of the ten answers survive. Entries are dropped for type 5, a preference prefixed by
// a letter, 70000 (above 16 bits), a type written as a string, data that is an array, missing
// data, or an entry that is not an object. Padding and a tab inside data are accepted, 15.0 counts
// as 15, and the order of the answer is kept.
TEST(ReadMxRecords, KeepsWellFormedMxAnswersInOrder) {
  const char* body = R"({"Status":0,"Answer":[
      {"name":"example.com.","type":15,"TTL":300,"data":"20 in1-smtp.messagingengine.com."},
      {"name":"example.com.","type":5,"data":"10 alias.example.com."},
      {"name":"example.com.","type":15,"data":" 10\tmx.example.net. "},
      {"name":"example.com.","type":15,"data":"x10 bad.example.net."},
      {"name":"example.com.","type":15,"data":"70000 too.big.example.net."},
      {"name":"example.com.","type":"15","data":"5 string-type.example.net."},
      {"name":"example.com.","type":15,"data":["5 not-a-string.example.net."]},
      {"name":"example.com.","type":15},
      "not an object",
      {"name":"example.com.","type":15.0,"data":"0 ."}
  ]})";
  const std::vector<MxRecord> expected = {
      {20, "in1-smtp.messagingengine.com."}, {10, "mx.example.net."}, {0, "."}};
  EXPECT_EQ(read_mx_records(body), expected);
}

// Each body gives an empty list: empty or non-JSON text, no Answer field, an Answer that is an
// object or null, a truncated array, or data holding a byte that is not valid UTF-8.
TEST(ReadMxRecords, UnusableAnswersGiveNoRecords) {
  for (const char* body : {"", "not json", "[]", "{}", R"({"Answer":{"type":15,"data":"1 a."}})",
                           R"({"Answer":null})", R"({"Answer":[{"type":15,"data":"1 a."})",
                           "{\"Answer\":[{\"type\":15,\"data\":\"1 \xff.\"}]}"}) {
    EXPECT_TRUE(read_mx_records(body).empty()) << body;
  }
}

// Matching ignores case and any number of trailing dots. The brand must end the host, so
// google.com followed by another domain is not matched, nor is an empty or all-dot name.
TEST(MxProvider, MapsBrandSuffixes) {
  struct Case {
    const char* host;
    std::optional<MailProvider> provider;
  };
  const std::vector<Case> cases = {
      {"aspmx.l.google.com.", MailProvider::Google},
      {"ALT1.ASPMX.L.GOOGLE.COM", MailProvider::Google},
      {"alt2.aspmx.l.googlemail.com..", MailProvider::Google},
      {"example-com.mail.protection.outlook.com.", MailProvider::Microsoft},
      {"mta7.am0.yahoodns.net.", MailProvider::Yahoo},
      {"in2-smtp.messagingengine.com.", MailProvider::Fastmail},
      {"mx01.mail.icloud.com.", MailProvider::ICloud},
      {"mx.example.com.", std::nullopt},
      {"google.com.example.net", std::nullopt},
      {"", std::nullopt},
      {"...", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(mx_provider(c.host), c.provider) << c.host;
}

// The recognised host with the lowest preference number wins, answer order breaks ties, and
// unknown hosts are skipped even when they are more preferred.
TEST(ExchangersProvider, MostPreferredRecognisedHostWins) {
  struct Case {
    const char* name;
    std::vector<MxRecord> records;
    std::optional<MailProvider> provider;
  };
  const std::vector<Case> cases = {
      {"lower preference first",
       {{20, "in1-smtp.messagingengine.com."}, {10, "aspmx.l.google.com."}},
       MailProvider::Google},
      {"answer order among equal preferences",
       {{10, "in1-smtp.messagingengine.com."}, {10, "aspmx.l.google.com."}},
       MailProvider::Fastmail},
      {"unrecognised hosts are passed over",
       {{1, "mx.example.com."}, {5, "mx01.mail.icloud.com."}},
       MailProvider::ICloud},
      {"nothing recognised", {{1, "mx.example.com."}}, std::nullopt},
      {"no records", {}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(exchangers_provider(c.records), c.provider) << c.name;
}

}  // namespace
}  // namespace mail::setup

namespace mail::setup {
namespace {

// A resolver answer with ten thousand exchangers, the one recognised host last and least
// preferred among equals: it is still found.
TEST(ExchangersProvider, AHugeAnswerIsReadWhole) {
  // Every record ends with a comma; the recognised host closes the array at the same preference
  // 10.
  std::string body = R"({"Status":0,"Answer":[)";
  for (int i = 0; i < 10000; ++i) {
    body += R"({"type":15,"data":"10 mx)" + std::to_string(i) + R"(.example.net."},)";
  }
  body += R"({"type":15,"data":"10 aspmx.l.google.com."}]})";
  const std::vector<MxRecord> records = read_mx_records(body);
  ASSERT_EQ(records.size(), 10001u);
  EXPECT_EQ(exchangers_provider(records), MailProvider::Google);
}

}  // namespace
}  // namespace mail::setup
