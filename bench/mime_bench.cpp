// Building MailMessage records from raw mail, next to two GMime baselines over the same bytes:
// the bare parse, which decodes nothing, and the parse plus decoding every leaf part's content,
// which is the least any client must do. The generated mailbox is mixed with the real-world
// corpus of tests/mime_corpus (digests, bounces, signed and malformed mail).
#include <benchmark/benchmark.h>
#include <gmime/gmime.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "compose/attachments.h"
#include "engine/mime_message.h"
#include "engine/outgoing.h"
#include "vexa/blobstore.h"

namespace {

// Number of generated messages. mix_in_real_world adds one real message per 15 of these, so 80
// more when the corpus directory holds any .eml file.
constexpr int kCorpusSize = 1200;

const char* const kWords[] = {"orbit",   "harbor", "lisbon", "review", "design",  "invoice",
                              "spatial", "agenda", "sprint", "client", "poster",  "keyboard",
                              "release", "report", "tiles",  "coffee", "meeting", "launch"};

// Appends random words from kWords until at least bytes characters are out. Once a line's running
// column passes 70, the separator becomes CR LF instead of a space, so lines stay near 72 columns.
// The result can overrun bytes by one word and its separator, and it is empty when bytes is 0.
std::string words(std::mt19937& rng, std::size_t bytes) {
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kWords) - 1);
  std::string out;
  std::size_t column = 0;
  while (out.size() < bytes) {
    const char* w = kWords[pick(rng)];
    out += w;
    column += std::char_traits<char>::length(w) + 1;
    if (column > 70) {
      out += "\r\n";
      column = 0;
    } else {
      out += ' ';
    }
  }
  return out;
}

std::string base64(std::mt19937& rng, std::size_t bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::uniform_int_distribution<int> pick(0, 63);
  std::string out;
  // The character count is the base64 length of bytes input bytes: for 10 bytes, (10 + 2) / 3 * 4
  // = 16 characters. Characters are drawn at random with no padding, so the part has the shape of
  // encoded content without a meaningful payload.
  const std::size_t chars = (bytes + 2) / 3 * 4;
  for (std::size_t i = 0; i < chars; ++i) {
    out += kAlphabet[pick(rng)];
    // A CR LF after every 76th character gives the usual base64 line length; the CR LF appended at
    // the end closes the last partial line.
    if (i % 76 == 75) out += "\r\n";
  }
  return out + "\r\n";
}

std::string headers(std::mt19937& rng, int n, bool encoded) {
  // The minute is 10 + n % 50, always two digits from 10 to 59; message 57 gets 08:17:00.
  std::string h = "Date: Thu, 16 May 2024 08:" + std::to_string(10 + n % 50) + ":00 +0000\r\n";
  // When encoded, From and Subject are RFC 2047 encoded-words in two charsets, so the header
  // decoder is exercised. Otherwise they are plain ASCII, with a random subject of about 40 bytes.
  if (encoded) {
    h += "From: =?UTF-8?Q?Jos=C3=A9_=C3=81lvarez?= <jose" + std::to_string(n) +
         "@example.org>\r\n"
         "Subject: =?UTF-8?B?Q2Fmw6kgbWVudSDimJU=?= =?ISO-8859-1?Q?Gr=FC=DFe?= " +
         std::to_string(n) + "\r\n";
  } else {
    h += "From: Leo Brandt <leo" + std::to_string(n) +
         "@example.com>\r\nSubject: " + words(rng, 40) + "\r\n";
  }
  // Cc uses group syntax (a name, a colon, a list, a semicolon), which the address parser has to
  // accept.
  h += "To: Maya Okafor <maya@example.com>, Priya Raman <priya@example.com>\r\n"
       "Cc: Team: sam@example.com, ken@example.com;\r\n"
       "Message-ID: <bench-" +
       std::to_string(n) + "@example.com>\r\n";
  // Every third message becomes a reply: message 6 references bench-2 and bench-5 and answers
  // bench-5, so threading headers are parsed too.
  if (n % 3 == 0) {
    h += "References: <bench-" + std::to_string(n / 3) + "@example.com> <bench-" +
         std::to_string(n - 1) + "@example.com>\r\nIn-Reply-To: <bench-" + std::to_string(n - 1) +
         "@example.com>\r\n";
  }
  return h + "MIME-Version: 1.0\r\n";
}

std::string html_page(std::mt19937& rng, std::size_t bytes) {
  std::string html = "<!DOCTYPE html><html><head><style>p{margin:0}</style></head><body><table>";
  // Adds table rows of about 200 bytes of words, each with an image and a link, until the page
  // reaches bytes. The page overshoots by up to one row and is never shorter than its opening
  // markup.
  while (html.size() < bytes) {
    html += "<tr><td><img src=\"https://images.example.net/a.png\" alt=\"\"></td><td><p>" +
            words(rng, 200) + "&nbsp;<a href=\"https://example.net/x\">more</a></p></td></tr>\r\n";
  }
  return html + "</table></body></html>\r\n";
}

// Each real-world message as often as the generated mailbox's size allows for one in 15.
void mix_in_real_world(std::vector<std::string>& corpus) {
  std::vector<std::string> real;
  // Only .eml files are read, each whole and in binary mode so CR LF line ends survive.
  for (const auto& entry : std::filesystem::directory_iterator(VEXA_MIME_CORPUS_DIR)) {
    if (entry.path().extension() != ".eml") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    real.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Directory order is unspecified, so sorting the contents keeps the mix the same between runs
  // and machines.
  std::ranges::sort(real);
  if (real.empty()) return;
  const std::size_t generated = corpus.size();
  // Inserting at i * 16 puts one real message before each run of 15 generated ones: after the
  // insertion at 0, the next goes to 16, just past the 15 generated messages that followed. With
  // 1200 generated messages that is 80 insertions, cycling through real when it holds fewer files.
  for (std::size_t i = 0; i < generated / 15; ++i) {
    corpus.insert(corpus.begin() + static_cast<std::ptrdiff_t>(i * 16), real[i % real.size()]);
  }
}

std::vector<std::string> make_corpus() {
  // A fixed seed gives the same corpus on every run, so results compare between builds.
  std::mt19937 rng(20240516);
  std::uniform_int_distribution<std::size_t> small(200, 4000);
  std::uniform_int_distribution<std::size_t> large(4000, 100000);
  std::vector<std::string> corpus;
  corpus.reserve(kCorpusSize);
  for (int n = 0; n < kCorpusSize; ++n) {
    const bool encoded = n % 4 == 1;
    // Every tenth message is large (4000 to 100000 bytes); the rest are 200 to 4000. Since n % 10
    // == 0 makes n even, large messages only take the plain (n % 4 == 0) and alternative (n % 4 ==
    // 2) shapes. Message 10 is a large alternative and message 20 a large plain text.
    const std::size_t size = n % 10 == 0 ? large(rng) : small(rng);
    std::string m = headers(rng, n, encoded);
    // The four shapes take turns: plain text; HTML with encoded headers; multipart/alternative
    // with size split over both halves; and multipart/mixed with a quoted-printable Latin-1 note
    // and a base64 PDF of size bytes.
    switch (n % 4) {
      case 0:
        m += "Content-Type: text/plain; charset=utf-8\r\n\r\n" + words(rng, size);
        break;
      case 1:
        m += "Content-Type: text/html; charset=utf-8\r\n\r\n" + html_page(rng, size);
        break;
      case 2:
        m += "Content-Type: multipart/alternative; boundary=\"alt\"\r\n\r\n--alt\r\n"
             "Content-Type: text/plain; charset=utf-8\r\n\r\n" +
             words(rng, size / 2) + "\r\n--alt\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" +
             html_page(rng, size / 2) + "\r\n--alt--\r\n";
        break;
      default:
        m += "Content-Type: multipart/mixed; boundary=\"mix\"\r\n\r\n--mix\r\n"
             "Content-Type: text/plain; charset=iso-8859-1\r\n"
             "Content-Transfer-Encoding: quoted-printable\r\n\r\nVoil=E0 the file.\r\n" +
             words(rng, 300) +
             "\r\n--mix\r\nContent-Type: application/pdf; name=\"report.pdf\"\r\n"
             "Content-Disposition: attachment; filename=\"report.pdf\"\r\n"
             "Content-Transfer-Encoding: base64\r\n\r\n" +
             base64(rng, size) + "--mix--\r\n";
        break;
    }
    corpus.push_back(std::move(m));
  }
  mix_in_real_world(corpus);
  return corpus;
}

// A function-local static builds the corpus once, on first use and before any timed loop, and
// every benchmark then shares the same messages.
const std::vector<std::string>& corpus() {
  static const std::vector<std::string> c = make_corpus();
  return c;
}

// Recomputed on each call. It feeds SetBytesProcessed, so the byte rate covers the real-world
// files too.
std::int64_t corpus_bytes() {
  std::int64_t total = 0;
  for (const std::string& m : corpus()) total += static_cast<std::int64_t>(m.size());
  return total;
}

void BM_BuildMailMessage(benchmark::State& state) {
  const auto& messages = corpus();
  std::int64_t built = 0;
  // Each iteration builds every message in the corpus. built counts across iterations, and kIsRate
  // divides it by elapsed time to give messages per second.
  for (auto _ : state) {
    for (const std::string& raw : messages) {
      // Fixed arguments mean every message is built the same way in every iteration.
      auto m = mail::engine::build_mail_message(raw, mail::FolderRole::Inbox, false, false,
                                                std::nullopt, 1'715'846'400);
      benchmark::DoNotOptimize(m);
      ++built;
    }
  }
  state.counters["messages/s"] =
      benchmark::Counter(static_cast<double>(built), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(state.iterations() * corpus_bytes());
}
BENCHMARK(BM_BuildMailMessage)->Unit(benchmark::kMillisecond);

// Baseline: GMime parses the bytes into its tree without decoding any content.
void BM_GMimeParseOnly(benchmark::State& state) {
  mail::engine::ensure_gmime();
  const auto& messages = corpus();
  std::int64_t parsed = 0;
  for (auto _ : state) {
    for (const std::string& raw : messages) {
      // Each message gets its own stream, parser and message object, released in reverse order
      // afterwards, so setup and teardown are timed along with the parse.
      GMimeStream* stream = g_mime_stream_mem_new_with_buffer(raw.data(), raw.size());
      GMimeParser* parser = g_mime_parser_new_with_stream(stream);
      GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
      benchmark::DoNotOptimize(message);
      // Only messages that parse count toward messages/s, while the byte rate still uses the whole
      // corpus.
      parsed += message != nullptr;
      if (message) g_object_unref(message);
      g_object_unref(parser);
      g_object_unref(stream);
    }
  }
  state.counters["messages/s"] =
      benchmark::Counter(static_cast<double>(parsed), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(state.iterations() * corpus_bytes());
}
BENCHMARK(BM_GMimeParseOnly)->Unit(benchmark::kMillisecond);

// Callback for g_mime_message_foreach; the parent argument is unused. The GMIME_IS_PART test skips
// multiparts and embedded messages, and parts without content add nothing.
void decode_leaf(GMimeObject*, GMimeObject* part, gpointer sink) {
  if (!GMIME_IS_PART(part)) return;
  GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(part));
  if (!content) return;
  GMimeStream* out = g_mime_stream_mem_new();
  // Writing the data wrapper out decodes its transfer encoding into the memory stream. The
  // stream's length, the decoded size, is added to the counter passed through sink.
  g_mime_data_wrapper_write_to_stream(content, out);
  *static_cast<std::int64_t*>(sink) += g_mime_stream_length(out);
  g_object_unref(out);
}

// The honest baseline: every leaf part's content decoded to bytes, through GMime's own filters.
void BM_GMimeParseAndDecode(benchmark::State& state) {
  mail::engine::ensure_gmime();
  const auto& messages = corpus();
  std::int64_t parsed = 0;
  std::int64_t decoded_bytes = 0;
  for (auto _ : state) {
    for (const std::string& raw : messages) {
      GMimeStream* stream = g_mime_stream_mem_new_with_buffer(raw.data(), raw.size());
      GMimeParser* parser = g_mime_parser_new_with_stream(stream);
      GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
      if (message) {
        g_mime_message_foreach(message, decode_leaf, &decoded_bytes);
        ++parsed;
        g_object_unref(message);
      }
      g_object_unref(parser);
      g_object_unref(stream);
    }
  }
  // decoded_bytes sums over all iterations, and using it after the loop keeps the decoding work
  // from being optimised away.
  benchmark::DoNotOptimize(decoded_bytes);
  state.counters["messages/s"] =
      benchmark::Counter(static_cast<double>(parsed), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(state.iterations() * corpus_bytes());
}
BENCHMARK(BM_GMimeParseAndDecode)->Unit(benchmark::kMillisecond);

}  // namespace

// BENCHMARK registrations run during static initialisation, so the benchmark defined below this
// main is registered as well.
BENCHMARK_MAIN();

namespace {

// Assembling a message with two 10 MB attachments loaded from the blob store (with their
// verification), as a send does; peak memory is the process's high-water mark afterwards.
void BM_AssembleTwoTenMegabyteAttachments(benchmark::State& state) {
  // XDG_DATA_HOME points at a scratch directory under the system temp path, which remove_all
  // deletes after the run.
  const std::filesystem::path data = std::filesystem::temp_directory_path() / "vexa-mime-bench";
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  std::mt19937 rng(7);
  mail::DraftData draft;
  draft.to = "Ann <ann@example.org>";
  draft.subject = "Two large files";
  draft.body = "See attached.";
  draft.html_body = "<p>See <b>attached</b>.</p>";
  for (int i = 0; i < 2; ++i) {
    // 10u << 20 is 10,485,760 bytes. rng() yields 32-bit values, and the cast keeps their low
    // byte.
    std::vector<std::uint8_t> bytes(10u << 20);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    auto hash = vexa::blobstore::put(bytes);
    // A store failure stops the benchmark with its message instead of timing a draft that lacks
    // its attachments.
    if (!hash) {
      state.SkipWithError(hash.error().c_str());
      return;
    }
    draft.attachments.push_back({mail::compose::content_identity_for(*hash),
                                 "file" + std::to_string(i) + ".bin", "application/octet-stream",
                                 bytes.size()});
  }
  mail::StoredConfig account;
  account.display_name = "Maya";
  account.email = "maya@example.com";
  std::size_t size = 0;
  // The blobs are stored and the draft filled before the loop, so only assemble_outgoing is timed.
  for (auto _ : state) {
    auto built = mail::engine::assemble_outgoing(account, draft);
    if (!built) {
      state.SkipWithError(built.error().c_str());
      break;
    }
    // size keeps the length of the last assembled message for the message_MB counter.
    size = built->size();
    benchmark::DoNotOptimize(built->data());
  }
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["message_MB"] = static_cast<double>(size) / 1e6;
  // On Linux ru_maxrss is in kilobytes, so dividing by 1024 gives megabytes. It is the
  // process-wide high-water mark, so it includes whatever the benchmarks run earlier allocated.
  state.counters["peak_RSS_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  std::filesystem::remove_all(data);
}
// Five fixed iterations bound the run, since each handles over 20 MB of attachment data.
BENCHMARK(BM_AssembleTwoTenMegabyteAttachments)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
