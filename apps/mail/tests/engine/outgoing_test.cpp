/*
 * Checks assemble_outgoing, which turns an account's StoredConfig and a DraftData into message
 * bytes, by reading those bytes back with GMime through Parsed and comparing the MIME tree,
 * headers and decoded content. The OutgoingTest fixture initialises GMime once and points the blob
 * store at a fresh temporary directory. staged() stores attachment bytes there and returns a
 * DraftAttachment naming them by content identity, which assemble_outgoing must load back or fail
 * with an error. build_envelope runs on the same drafts to keep envelope recipients in line with
 * the To header, and header_lines and header_line read the raw header block to check folding and
 * which headers exist.
 */
#include "engine/outgoing.h"

#include <fmt/format.h>
#include <gmime/gmime.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "compose/attachments.h"
#include "engine/envelope.h"
#include "engine/header_text.h"
#include "mailbox/references.h"
#include "vexa/blobstore.h"

namespace mail::engine {
namespace {

// Reads assembled bytes back the way a receiving client would.
class Parsed {
 public:
  // The parser and stream references are dropped once the message is built; message_ stays null if
  // GMime builds none, which tests check through get() before reading anything else.
  explicit Parsed(const std::string& bytes) {
    GMimeStream* stream = g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size());
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    message_ = g_mime_parser_construct_message(parser, nullptr);
    g_object_unref(parser);
    g_object_unref(stream);
  }
  ~Parsed() {
    if (message_) g_object_unref(message_);
  }
  GMimeMessage* get() const { return message_; }

  // Returns nullopt for an absent header, so a test can tell a header that was never written from
  // an empty one.
  std::optional<std::string> header(const char* name) const {
    const char* value = g_mime_object_get_header(GMIME_OBJECT(message_), name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  }
  // Renders each mailbox as its name and a space, when the name is non-empty, then the address,
  // with entries joined by " | "; an empty list gives "".
  std::string addresses(GMimeAddressType type) const {
    InternetAddressList* list = g_mime_message_get_addresses(message_, type);
    std::string out;
    for (int i = 0; i < internet_address_list_length(list); ++i) {
      InternetAddress* address = internet_address_list_get_address(list, i);
      if (!out.empty()) out += " | ";
      const char* name = internet_address_get_name(address);
      if (name && *name) out += std::string(name) + " ";
      out += internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address));
    }
    return out;
  }
  // "multipart/mixed[text/plain,application/pdf]"
  std::string structure() const { return describe(g_mime_message_get_mime_part(message_)); }
  // Decoded content of the n-th leaf part in tree order.
  std::string leaf(std::size_t n) const {
    std::vector<GMimeObject*> leaves;
    collect(g_mime_message_get_mime_part(message_), leaves);
    if (n >= leaves.size()) return "<missing>";
    GMimeStream* out = g_mime_stream_mem_new();
    g_mime_data_wrapper_write_to_stream(g_mime_part_get_content(GMIME_PART(leaves[n])), out);
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out));
    std::string text(reinterpret_cast<const char*>(bytes->data), bytes->len);
    g_object_unref(out);
    return text;
  }
  // Uses the same numbering as leaf, returning nullptr past the end so callers can ASSERT_NE
  // before using it.
  GMimeObject* leaf_object(std::size_t n) const {
    std::vector<GMimeObject*> leaves;
    collect(g_mime_message_get_mime_part(message_), leaves);
    return n < leaves.size() ? leaves[n] : nullptr;
  }

 private:
  // Builds type/subtype and, for a multipart, its children's descriptions in order inside
  // brackets, recursing to any depth.
  static std::string describe(GMimeObject* object) {
    GMimeContentType* type = g_mime_object_get_content_type(object);
    std::string out = std::string(g_mime_content_type_get_media_type(type)) + "/" +
                      g_mime_content_type_get_media_subtype(type);
    if (GMIME_IS_MULTIPART(object)) {
      out += "[";
      for (int i = 0; i < g_mime_multipart_get_count(GMIME_MULTIPART(object)); ++i) {
        if (i) out += ",";
        out += describe(g_mime_multipart_get_part(GMIME_MULTIPART(object), i));
      }
      out += "]";
    }
    return out;
  }
  // Only non-multipart parts are leaves, pushed in the order a depth-first walk reaches them.
  static void collect(GMimeObject* object, std::vector<GMimeObject*>& leaves) {
    if (GMIME_IS_MULTIPART(object)) {
      for (int i = 0; i < g_mime_multipart_get_count(GMIME_MULTIPART(object)); ++i) {
        collect(g_mime_multipart_get_part(GMIME_MULTIPART(object), i), leaves);
      }
    } else {
      leaves.push_back(object);
    }
  }
  GMimeMessage* message_ = nullptr;
};

class OutgoingTest : public ::testing::Test {
 protected:
  // g_mime_init must run before any GMime parsing. mkdtemp replaces the XXXXXX in the writable
  // array in place, and the result is copied into blobs_ before that array goes out of scope; the
  // store root is set once for the whole suite.
  static void SetUpTestSuite() {
    g_mime_init();
    char pattern[] = "/tmp/mail-outgoing-blobs-XXXXXX";
    blobs_ = ::mkdtemp(pattern);
    vexa::blobstore::set_root(blobs_);
  }
  // Deletes the temporary root together with every blob the suite stored.
  static void TearDownTestSuite() { std::filesystem::remove_all(blobs_); }

  // The content identity comes from the hash that put returns, and size is taken from the content,
  // so a test can alter size afterwards to make it disagree with the stored bytes.
  static DraftAttachment staged(const std::string& name, const std::string& mime,
                                const std::string& content) {
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(content.data()),
                                              content.size());
    auto hash = vexa::blobstore::put(bytes);
    EXPECT_TRUE(hash) << hash.error();
    return DraftAttachment{.content_id = compose::content_identity_for(*hash),
                           .filename = name,
                           .mime = mime,
                           .size = content.size()};
  }

  // A non-ASCII display name, so the From header has to be encoded and decoded back.
  StoredConfig account_{.display_name = "Ann Exämple", .email = "ann@example.com"};
  static inline std::filesystem::path blobs_;
};

TEST_F(OutgoingTest, StructureFollowsTheDraft) {
  // The length 18 is passed explicitly so that the embedded NUL and the bytes 0x01 and 0xff stay
  // in the attachment: 8 + 1 + 1 + 1 + 7 bytes.
  const std::string pdf("%PDF-1.4\0\x01\xff binary", 18);
  struct Case {
    const char* name;
    DraftData draft;
    std::string structure;
    std::size_t body_parts;  // leading leaves that are text/html bodies
    std::vector<std::string> leaves;
  };
  // HTML puts both bodies under multipart/alternative; attachments or an invitation make a
  // multipart/mixed with the bodies first, attachments in draft order and text/calendar last.
  const std::vector<Case> cases = {
      {"plain",
       DraftData{.to = "bo@example.com", .body = "Hello\nthere"},
       "text/plain",
       1,
       {"Hello\nthere"}},
      {"html",
       DraftData{.to = "bo@example.com", .body = "Hi", .html_body = "<p>Hi</p>"},
       "multipart/alternative[text/plain,text/html]",
       2,
       {"Hi", "<p>Hi</p>"}},
      {"attachment",
       DraftData{.to = "bo@example.com",
                 .body = "See file",
                 .attachments = {staged("report.pdf", "application/pdf", pdf)}},
       "multipart/mixed[text/plain,application/pdf]",
       1,
       {"See file", pdf}},
      {"everything",
       DraftData{.to = "bo@example.com",
                 .body = "Hi",
                 .html_body = "<b>Hi</b>",
                 .calendar_ics = "BEGIN:VCALENDAR\r\nMETHOD:REQUEST\r\nEND:VCALENDAR\r\n",
                 .attachments = {staged("a.txt", "text/plain", "first"),
                                 staged("b.png", "image/png", "second")}},
       "multipart/mixed[multipart/alternative[text/plain,text/html],text/plain,image/png,"
       "text/calendar]",
       2,
       {"Hi", "<b>Hi</b>", "first", "second",
        "BEGIN:VCALENDAR\r\nMETHOD:REQUEST\r\nEND:VCALENDAR\r\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto bytes = assemble_outgoing(account_, c.draft);
    ASSERT_TRUE(bytes) << bytes.error();
    Parsed parsed(*bytes);
    ASSERT_NE(parsed.get(), nullptr);
    EXPECT_EQ(parsed.structure(), c.structure);
    for (std::size_t i = 0; i < c.leaves.size(); ++i) {
      std::string leaf = parsed.leaf(i);
      // Bodies travel as CRLF lines ending in a line break; attachments byte for byte.
      if (i < c.body_parts) {
        // Deletes the CR of each CRLF, searching again from the start because erasing shifts
        // positions; one trailing LF is then dropped, so "Hi\r\n" compares as "Hi".
        for (auto at = leaf.find("\r\n"); at != std::string::npos; at = leaf.find("\r\n")) {
          leaf.erase(at, 1);
        }
        if (leaf.ends_with('\n')) leaf.pop_back();
      }
      EXPECT_EQ(leaf, c.leaves[i]) << i;
    }
  }
}

TEST_F(OutgoingTest, TextPartsAreUtf8QuotedPrintable) {
  // "é" fits ISO-8859-1; the part must still say utf-8 and carry the UTF-8 bytes.
  auto bytes = assemble_outgoing(
      account_, DraftData{.to = "b@example.com", .body = "café ☕", .html_body = "<p>café</p>"});
  ASSERT_TRUE(bytes) << bytes.error();
  Parsed parsed(*bytes);
  for (std::size_t i = 0; i < 2; ++i) {
    GMimeObject* part = parsed.leaf_object(i);
    ASSERT_NE(part, nullptr);
    EXPECT_STREQ(g_mime_object_get_content_type_parameter(part, "charset"), "utf-8");
    EXPECT_EQ(g_mime_part_get_content_encoding(GMIME_PART(part)),
              GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE);
  }
  EXPECT_TRUE(parsed.leaf(0).starts_with("café ☕")) << parsed.leaf(0);
  // In the raw bytes, é appears as its two UTF-8 bytes in quoted-printable form, not as the single
  // Latin-1 byte E9.
  EXPECT_NE(bytes->find("caf=C3=A9"), std::string::npos);
}

TEST_F(OutgoingTest, HeadersCarryFromToCcSubjectButNeverBcc) {
  // The To text mixes ';' and ',' as separators and ends with an unclosed quote that names no
  // address.
  DraftData draft{.to = "\"Bo Builder\" <bo@example.com>; cy@example.com, \"Quote, not mail",
                  .cc = "Dee <dee@example.com>",
                  .bcc = "hidden@example.com, Secret <secret@example.com>",
                  .subject = "Grüße, team",
                  .body = "x"};
  auto bytes = assemble_outgoing(account_, draft);
  ASSERT_TRUE(bytes) << bytes.error();
  Parsed parsed(*bytes);
  EXPECT_EQ(parsed.addresses(GMIME_ADDRESS_TYPE_FROM), "Ann Exämple ann@example.com");
  EXPECT_EQ(parsed.addresses(GMIME_ADDRESS_TYPE_TO), "Bo Builder bo@example.com | cy@example.com");
  // The unclosed-quote fragment is dropped entirely rather than written into the header.
  EXPECT_EQ(bytes->find("Quote"), std::string::npos);  // not an address: not in the header
  EXPECT_EQ(parsed.addresses(GMIME_ADDRESS_TYPE_CC), "Dee dee@example.com");
  EXPECT_STREQ(g_mime_message_get_subject(parsed.get()), "Grüße, team");
  // Bcc is checked twice: there is no header a client can read, and neither address appears
  // anywhere in the raw bytes.
  EXPECT_EQ(parsed.header("Bcc"), std::nullopt);
  EXPECT_EQ(bytes->find("hidden@"), std::string::npos);
  EXPECT_EQ(bytes->find("secret@"), std::string::npos);
}

// Recipient lists as people paste them: the header and the envelope agree, and no address that
// was written is lost.
TEST_F(OutgoingTest, RecipientListsAsPeopleWriteThem) {
  // Both strings list user0 to user999; the draft form uses ", " and the expected form uses " | ",
  // the separator Parsed::addresses joins with.
  std::string thousand;
  std::string thousand_header;
  for (int i = 0; i < 1000; ++i) {
    thousand += fmt::format("{}user{}@example.com", i ? ", " : "", i);
    thousand_header += fmt::format("{}user{}@example.com", i ? " | " : "", i);
  }
  struct Case {
    const char* name;
    std::string to;
    std::string header;  // as a receiving client reads the To header
    std::size_t envelope;
  };
  // A comment stays in the name that is read back, group members are listed without the group
  // name, an empty group adds nothing, an encoded word is decoded and escaped quotes lose their
  // backslashes. Each case also fixes how many envelope recipients build_envelope must produce.
  const std::vector<Case> cases = {
      {"comment", "Ann (work) <ann@example.com>", "Ann (work) ann@example.com", 1},
      {"group", "Team: a@example.com, Bo <b@example.com>;", "a@example.com | Bo b@example.com",
       2},
      {"empty group", "Nobody:;, c@example.com", "c@example.com", 1},
      {"encoded word", "=?UTF-8?B?SsO8cmdlbg==?= <j@example.com>", "Jürgen j@example.com", 1},
      {"quoted name", "\"Ann \\\"A\\\" Example\" <ann@example.com>",
       "Ann \"A\" Example ann@example.com", 1},
      {"a thousand", thousand, thousand_header, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DraftData draft{.to = c.to, .subject = "x", .body = "x"};
    auto bytes = assemble_outgoing(account_, draft);
    ASSERT_TRUE(bytes) << bytes.error();
    Parsed parsed(*bytes);
    EXPECT_EQ(parsed.addresses(GMIME_ADDRESS_TYPE_TO), c.header);
    // The envelope is built from the same draft, so its recipient count must equal the number of
    // mailboxes in the To header.
    auto envelope = build_envelope(account_, draft);
    ASSERT_TRUE(envelope) << envelope.error();
    EXPECT_EQ(envelope->recipients.size(), c.envelope);
  }
}

// Every script a subject or body may hold survives the trip, emoji sequences included.
TEST_F(OutgoingTest, SubjectAndBodyInEveryScript) {
  // Covers right-to-left scripts, CJK, emoji joined with zero-width joiners, a flag pair, a
  // skin-tone modifier, characters outside the Basic Multilingual Plane and a combining accent.
  const std::string text =
      "Grüße — Привет — Γειά — שלום — مرحبا — नमस्ते — こんにちは — 你好 — 안녕 — สวัสดี — "
      "ሰላም — 👩‍👩‍👧‍👦 🇺🇳 👍🏽 — 𝔘𝔫𝔦𝔠𝔬𝔡𝔢 — e\u0301";
  auto bytes = assemble_outgoing(
      account_, DraftData{.to = "b@example.com", .subject = text, .body = text + "\n" + text});
  ASSERT_TRUE(bytes) << bytes.error();
  // Every byte on the wire must be ASCII, so the subject has to go out as encoded words and the
  // body in a transfer encoding.
  for (char c : *bytes) ASSERT_LT(static_cast<unsigned char>(c), 128) << "8-bit byte on the wire";
  Parsed parsed(*bytes);
  EXPECT_EQ(message_subject(parsed.get()), text);
  // The body's line break between the two copies comes back as CRLF.
  EXPECT_TRUE(parsed.leaf(0).starts_with(text + "\r\n" + text)) << parsed.leaf(0);
}

TEST_F(OutgoingTest, EmptyFieldsGiveNoHeaderAndNameFallsBackToAddress) {
  // With no display name, the From name falls back to the address itself, which is why the address
  // appears twice in the expected string.
  StoredConfig nameless{.email = "ann@example.com"};
  auto bytes = assemble_outgoing(nameless, DraftData{.to = "b@example.com", .body = "x"});
  ASSERT_TRUE(bytes) << bytes.error();
  Parsed parsed(*bytes);
  EXPECT_EQ(parsed.addresses(GMIME_ADDRESS_TYPE_FROM), "ann@example.com ann@example.com");
  EXPECT_EQ(parsed.header("Cc"), std::nullopt);
  // The raw searches show that neither Cc nor Bcc was written at all, not even empty.
  EXPECT_EQ(bytes->find("\r\nCc:"), std::string::npos);
  EXPECT_EQ(bytes->find("\r\nBcc:"), std::string::npos);
}

TEST_F(OutgoingTest, LineBreaksInHeaderFieldsCannotAddHeaders) {
  // A CRLF inside the subject must not start a new header line, so the Bcc text never becomes a
  // header.
  DraftData draft{.to = "b@example.com", .subject = "Hi\r\nBcc: spy@example.com", .body = "x"};
  auto bytes = assemble_outgoing(account_, draft);
  ASSERT_TRUE(bytes) << bytes.error();
  Parsed parsed(*bytes);
  EXPECT_EQ(parsed.header("Bcc"), std::nullopt);
  EXPECT_EQ(bytes->find("\r\nBcc:"), std::string::npos);
}

TEST_F(OutgoingTest, DateAndFreshMessageIdInSenderDomainWithCrlfLines) {
  const DraftData draft{.to = "b@example.com", .body = "one\ntwo\n\nthree"};
  auto first = assemble_outgoing(account_, draft);
  auto second = assemble_outgoing(account_, draft);
  // The same draft assembled twice must get two different Message-IDs.
  ASSERT_TRUE(first && second);
  Parsed a(*first), b(*second);
  EXPECT_NE(a.header("Date"), std::nullopt);
  EXPECT_NE(g_mime_message_get_date(a.get()), nullptr);
  const std::string id = g_mime_message_get_message_id(a.get());
  // The id is a 36-character local part followed by the domain of the account's address.
  EXPECT_EQ(id.size(), 36 + std::string("@example.com").size()) << id;
  EXPECT_TRUE(id.ends_with("@example.com")) << id;
  EXPECT_NE(id, g_mime_message_get_message_id(b.get()));
  EXPECT_EQ(a.header("MIME-Version"), "1.0");

  // Every LF must follow a CR; the at > 0 check also fails an LF at the very first byte, which has
  // no CR before it.
  for (std::size_t at = first->find('\n'); at != std::string::npos;
       at = first->find('\n', at + 1)) {
    ASSERT_TRUE(at > 0 && (*first)[at - 1] == '\r') << "bare LF at " << at;
  }
}

// The header block as written, continuation lines joined to the line they continue.
std::vector<std::string> header_lines(const std::string& bytes) {
  // The loop stops at the first empty line (end == at), which ends the header block, so line[0] is
  // always a real character; folded lines are joined with "\n" so the fold points stay visible.
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (std::size_t end = bytes.find("\r\n"); end != std::string::npos && end != at;
       at = end + 2, end = bytes.find("\r\n", at)) {
    std::string line = bytes.substr(at, end - at);
    if ((line[0] == ' ' || line[0] == '\t') && !lines.empty()) {
      lines.back() += "\n" + line;
    } else {
      lines.push_back(std::move(line));
    }
  }
  return lines;
}

std::optional<std::string> header_line(const std::string& bytes, std::string_view name) {
  for (const std::string& line : header_lines(bytes)) {
    // Matches only when a colon follows the name directly, and case-sensitively, so "References"
    // does not match a longer header name that starts with it.
    if (line.starts_with(name) && line.size() > name.size() && line[name.size()] == ':') {
      return line;
    }
  }
  return std::nullopt;
}

TEST_F(OutgoingTest, AReplyNamesWhatItAnswersAndANewMessageDoesNot) {
  auto fresh = assemble_outgoing(account_, DraftData{.to = "b@example.com", .body = "x"});
  ASSERT_TRUE(fresh) << fresh.error();
  EXPECT_EQ(header_line(*fresh, "In-Reply-To"), std::nullopt);
  EXPECT_EQ(header_line(*fresh, "References"), std::nullopt);

  const DraftData reply{.to = "b@example.com",
                        .body = "x",
                        .in_reply_to = "<m@example.org>",
                        .references = "<r@example.org> <m@example.org>"};
  auto bytes = assemble_outgoing(account_, reply);
  ASSERT_TRUE(bytes) << bytes.error();
  // Threading text that is already a plain list of ids is written unchanged.
  EXPECT_EQ(header_line(*bytes, "In-Reply-To"), "In-Reply-To: <m@example.org>");
  EXPECT_EQ(header_line(*bytes, "References"), "References: <r@example.org> <m@example.org>");
}

// The ids a header of the assembled message names, read back as a receiving client reads them.
std::vector<std::string> written_ids(const std::string& bytes, const char* name) {
  Parsed parsed(bytes);
  std::vector<std::string> out;
  const std::optional<std::string> value = parsed.header(name);
  if (!value) return out;
  // GMime's references parser keeps only well-formed ids; an absent header gives an empty list.
  GMimeReferences* refs = g_mime_references_parse(nullptr, value->c_str());
  for (int i = 0; refs && i < g_mime_references_length(refs); ++i) {
    out.emplace_back(g_mime_references_get_message_id(refs, i));
  }
  if (refs) g_mime_references_free(refs);
  return out;
}

TEST_F(OutgoingTest, ALongReferencesHeaderIsFoldedBetweenIds) {
  std::string references;
  std::vector<std::string> ids;
  for (int i = 0; i < 40; ++i) {
    // Each id is 32 hex digits, a dot, the index and "@mail.example.org", 51 or 52 characters, so
    // with brackets and a space two ids never fit in one 78-character line and the header must
    // fold about once per id.
    ids.push_back(fmt::format("{:032x}.{}@mail.example.org", i * 7919, i));
    references += (i ? " <" : "<") + ids.back() + ">";
  }
  auto bytes = assemble_outgoing(account_, DraftData{.to = "b@example.com",
                                                     .in_reply_to = "<" + ids.back() + ">",
                                                     .references = references});
  ASSERT_TRUE(bytes) << bytes.error();
  const std::optional<std::string> header = header_line(*bytes, "References");
  ASSERT_TRUE(header);
  std::size_t lines = 0;
  // Splits the joined header at the "\n" that header_lines inserted; each physical line must stay
  // within 78 characters, and each continuation must begin with whitespace and "<", showing that
  // folds fall between ids.
  for (std::size_t at = 0, end = 0; end != std::string::npos; at = end + 1, ++lines) {
    end = header->find('\n', at);
    const std::string line = header->substr(at, end - at);
    EXPECT_LE(line.size(), 78u) << line;
    if (lines > 0) {
      EXPECT_TRUE(line.starts_with("\t<") || line.starts_with(" <")) << line;
    }
  }
  EXPECT_GT(lines, 10u);
  // Folding must not alter the ids: all 40 come back in order.
  EXPECT_EQ(written_ids(*bytes, "References"), ids);
}

TEST_F(OutgoingTest, ThreadingTextCarriesOnlyItsIdsWithinTheBounds) {
  std::string hundred;
  std::vector<std::string> kept = {"0@x"};
  for (int i = 0; i < 100; ++i) {
    hundred += fmt::format(" <{}@x>", i);
    // kept holds "0@x" plus every i above 100 - kMaxReferences, which is the last kMaxReferences -
    // 1 ids, so the expected list is the root and the newest ids, kMaxReferences in all.
    if (i > 100 - static_cast<int>(kMaxReferences)) kept.push_back(fmt::format("{}@x", i));
  }
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> ids;
  };
  const std::vector<Case> cases = {
      // What is not an id ends the list as GMime reads it; it never reaches the header.
      {"line breaks", "<a@x>\r\nBcc: spy@example.com\r\n <b@x>", {"a@x"}},
      {"no id at all", "  ", {}},
      {"more than the bound", hundred, kept},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto bytes = assemble_outgoing(
        account_, DraftData{.to = "b@example.com", .in_reply_to = c.text, .references = c.text});
    ASSERT_TRUE(bytes) << bytes.error();
    EXPECT_EQ(bytes->find("\r\nBcc:"), std::string::npos);
    EXPECT_EQ(written_ids(*bytes, "References"), c.ids);
    // In-Reply-To gets the same text and is expected to keep the same ids.
    EXPECT_EQ(written_ids(*bytes, "In-Reply-To"), c.ids);
    // Whitespace-only text yields no id, so no References header is written at all.
    if (c.ids.empty()) {
      EXPECT_EQ(header_line(*bytes, "References"), std::nullopt);
    }
  }
}

TEST_F(OutgoingTest, AttachmentThatCannotBeLoadedFailsWithItsText) {
  // 64 'a' characters form a hash that no staged() call has stored, so loading fails and the error
  // names the file.
  const std::string missing_hash(64, 'a');
  DraftData draft{
      .to = "b@example.com",
      .body = "x",
      .attachments = {DraftAttachment{.content_id = compose::content_identity_for(missing_hash),
                                      .filename = "gone.pdf",
                                      .mime = "application/pdf",
                                      .size = 3}}};
  auto bytes = assemble_outgoing(account_, draft);
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error(), "attachment gone.pdf is not available on this device yet");

  auto tampered = staged("t.txt", "text/plain", "abc");
  // The stored content is 3 bytes, so declaring 4 makes loading fail integrity validation.
  tampered.size = 4;
  bytes = assemble_outgoing(account_, DraftData{.to = "b@example.com", .attachments = {tampered}});
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error(), "attachment t.txt failed integrity validation");
}

TEST_F(OutgoingTest, InvitationIsARequestNamedInvitationIcs) {
  auto bytes = assemble_outgoing(
      account_, DraftData{.to = "b@example.com", .body = "x", .calendar_ics = "BEGIN:VCALENDAR"});
  ASSERT_TRUE(bytes) << bytes.error();
  Parsed parsed(*bytes);
  // Leaf 0 is the plain body and leaf 1 the invitation, which gets method REQUEST and a fixed
  // filename, since the draft carries only the calendar text.
  GMimeObject* invitation = parsed.leaf_object(1);
  ASSERT_NE(invitation, nullptr);
  EXPECT_STREQ(g_mime_object_get_content_type_parameter(invitation, "method"), "REQUEST");
  EXPECT_STREQ(g_mime_part_get_filename(GMIME_PART(invitation)), "invitation.ics");
}

}  // namespace
}  // namespace mail::engine
