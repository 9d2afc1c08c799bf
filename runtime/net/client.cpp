// The cancellable client drives one libcurl transfer on a multi handle and waits in short slices,
// so a set cancel flag or a passed deadline is seen within one slice even while a server stalls
// mid-handshake or mid-body.
#include <algorithm>
#include <limits>
#include <memory>

#include "curl_handle.h"
#include "vexa/net/net.h"

namespace vexa::net::http {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// This is the longest single poll wait. It bounds how long a set cancel flag or a passed end time
// can go unnoticed to about 50 ms.
constexpr auto kSlice = 50ms;
// Headers do not count towards the body cap, but they may not grow without end either.
constexpr std::size_t kMaxHeaderBytes = 256 * 1024;

// One Transfer serves as both WRITEDATA and HEADERDATA. The flags record which cap stopped the
// transfer, so get can turn libcurl's generic write error into a specific message.
struct Transfer {
  Response response;
  // Copied from settings_.max_body_bytes before the transfer starts; with the default 0, any
  // non-empty chunk is refused.
  std::size_t body_limit = 0;
  std::size_t header_bytes = 0;
  bool body_too_large = false;
  bool headers_too_large = false;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  // The size is compared against the room left instead of adding to the size, so the sum cannot
  // overflow. body.size() never exceeds body_limit, so the subtraction cannot wrap. With limit
  // 16384 and 16000 bytes held, a 384-byte chunk fits and a 385-byte chunk is refused.
  if (n > t->body_limit - t->response.body.size()) {
    t->body_too_large = true;
    // libcurl aborts the transfer with a write error, which get then reports as the body cap.
    return CURL_WRITEFUNC_ERROR;
  }
  t->response.body.append(data, n);
  return n;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  // The count spans every header block of the transfer, interim 1xx blocks included, and it is
  // never reset when add_header_line clears the stored headers.
  t->header_bytes += n;
  if (t->header_bytes > kMaxHeaderBytes) {
    t->headers_too_large = true;
    // Returning fewer bytes than were given makes libcurl abort the transfer.
    return 0;
  }
  detail::add_header_line(t->response.headers, std::string_view(data, n));
  return n;
}

struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

// Takes the easy handle off the multi handle before either is cleaned up.
class Attached {
 public:
  // ok_ records whether the add succeeded, so the destructor removes only a handle that was really
  // added.
  Attached(CURLM* multi, CURL* easy) : multi_(multi), easy_(easy) {
    ok_ = curl_multi_add_handle(multi_, easy_) == CURLM_OK;
  }
  ~Attached() {
    if (ok_) curl_multi_remove_handle(multi_, easy_);
  }
  Attached(const Attached&) = delete;
  Attached& operator=(const Attached&) = delete;
  bool ok() const { return ok_; }

 private:
  CURLM* multi_;
  CURL* easy_;
  bool ok_ = false;
};

// Rejecting CR and LF keeps a name or value from ending its header line and starting a new one.
bool header_text_ok(std::string_view text) {
  return text.find_first_of("\r\n") == std::string_view::npos;
}

long whole_ms(Clock::duration d) {
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(d).count();
  return static_cast<long>(std::max<decltype(ms)>(ms, 1));
}

}  // namespace

std::expected<Response, std::string> Client::get(const std::string& url,
                                                 const Headers& headers) const {
  const auto cancelled = [this] {
    // With no flag configured, the request is never cancelled.
    return settings_.cancel && settings_.cancel->load(std::memory_order_acquire);
  };
  if (cancelled()) return std::unexpected(std::string("cancelled"));
  const Clock::time_point start = Clock::now();
  // The end time is the earlier of the per-request time-out and the deadline. A 10s time-out with
  // a deadline of start+200ms ends at start+200ms.
  Clock::time_point end = start + settings_.timeout;
  if (settings_.deadline && *settings_.deadline < end) end = *settings_.deadline;
  // A deadline that is already past fails before any handle or socket is created.
  if (end <= start) return std::unexpected(std::string("timed out"));

  // Headers are checked before libcurl is touched, so a bad header fails without any connection
  // attempt.
  for (const auto& [name, value] : headers) {
    if (name.empty() || name.find(':') != std::string::npos || !header_text_ok(name) ||
        !header_text_ok(value)) {
      return std::unexpected(std::string("invalid request header"));
    }
  }
  if (const CURLcode init = detail::global_init(); init != CURLE_OK) {
    return std::unexpected(std::string("could not start the HTTP client: ") +
                           curl_easy_strerror(init));
  }
  detail::EasyHandle curl(curl_easy_init());
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!curl || !multi) return std::unexpected(std::string("could not start the HTTP client"));
  CURL* h = curl.get();
  char error_buffer[CURL_ERROR_SIZE] = {};
  Transfer transfer;
  transfer.body_limit = settings_.max_body_bytes;

  detail::HeaderList connect_to;
  // libcurl gets the same budget, so its own time-out agrees with the loop's end check.
  detail::configure(h, url, error_buffer, std::chrono::milliseconds(whole_ms(end - start)), config_,
                    connect_to);
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  // Redirects are not followed; a 3xx comes back as the response itself.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, settings_.user_agent.c_str());
  // A declared length over the cap ends the transfer before any of the body is read.
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE,
                   static_cast<curl_off_t>(std::min<std::size_t>(
                       settings_.max_body_bytes,
                       static_cast<std::size_t>(std::numeric_limits<curl_off_t>::max()))));
  // Giving up must not wait for a name lookup still running on the resolver's thread.
  curl_easy_setopt(h, CURLOPT_QUICK_EXIT, 1L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  detail::HeaderList request_headers;
  for (const auto& [name, value] : headers) detail::append(request_headers, name + ": " + value);
  if (request_headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, request_headers.get());

  // attached is declared after every handle and list it depends on, so it is destroyed first. The
  // easy handle therefore leaves the multi handle before either is cleaned up, on every return
  // path.
  const Attached attached(multi.get(), h);
  if (!attached.ok()) return std::unexpected(std::string("could not start the HTTP client"));
  CURLcode rc = CURLE_OK;
  for (;;) {
    int running = 0;
    if (const CURLMcode mc = curl_multi_perform(multi.get(), &running); mc != CURLM_OK) {
      return std::unexpected(std::string(curl_multi_strerror(mc)));
    }
    // Once no transfer is running, the result comes from the done message. A missing message is
    // reported as CURLE_RECV_ERROR.
    if (running == 0) {
      int left = 0;
      const CURLMsg* msg = curl_multi_info_read(multi.get(), &left);
      rc = (msg != nullptr && msg->msg == CURLMSG_DONE) ? msg->data.result : CURLE_RECV_ERROR;
      break;
    }
    // Cancel and the end time are checked between perform and poll, so they are seen at most one
    // slice after they happen.
    if (cancelled()) return std::unexpected(std::string("cancelled"));
    const Clock::time_point now = Clock::now();
    if (now >= end) return std::unexpected(std::string("timed out"));
    // Waits for 50 ms or for the time that is left, whichever is shorter. With 120 ms left it
    // waits 50; with 30.4 ms left it waits 31.
    const long wait = whole_ms(std::min<Clock::duration>(kSlice, end - now));
    if (const CURLMcode mc =
            curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(wait), nullptr);
        mc != CURLM_OK) {
      return std::unexpected(std::string(curl_multi_strerror(mc)));
    }
  }

  if (rc != CURLE_OK) {
    // The size check comes first, and it covers both ways the cap can trip: the write callback's
    // own check and libcurl's MAXFILESIZE check against a declared length.
    if (transfer.body_too_large || rc == CURLE_FILESIZE_EXCEEDED) {
      return std::unexpected("the response is larger than " +
                             std::to_string(settings_.max_body_bytes) + " bytes");
    }
    if (transfer.headers_too_large) {
      return std::unexpected(std::string("the response headers are too large"));
    }
    // libcurl's own time-out gets the same wording as the loop's, so callers see one message.
    if (rc == CURLE_OPERATION_TIMEDOUT) return std::unexpected(std::string("timed out"));
    return std::unexpected(
        std::string(error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(rc)));
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &transfer.response.status);
  return std::move(transfer.response);
}

// The time-out is checked before libcurl's init, matching the blocking builder.
std::expected<Client, std::string> CancellableClientBuilder::build() const {
  if (settings_.timeout <= std::chrono::milliseconds(0)) {
    return std::unexpected(std::string("the HTTP time-out must be positive"));
  }
  if (const CURLcode init = detail::global_init(); init != CURLE_OK) {
    return std::unexpected(std::string("could not start the HTTP client: ") +
                           curl_easy_strerror(init));
  }
  return Client(settings_, client_config());
}

}  // namespace vexa::net::http
