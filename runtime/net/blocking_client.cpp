/*
 * Implements the blocking HTTP client, which runs one synchronous libcurl transfer per call. get,
 * post and post_form all go through perform. perform builds a fresh easy handle, applies the
 * shared options from detail::configure, adds options for GET or POST, and runs curl_easy_perform
 * to completion. Callbacks append body bytes to the Response and fold header lines into its
 * headers; the status code is read only after a transfer succeeds. ClientBuilder::build checks the
 * time-out and libcurl's global init before it returns a client.
 */
#include <algorithm>
#include <memory>

#include "curl_handle.h"
#include "vexa/net/net.h"

namespace vexa::net::http {
namespace {

using detail::global_init;

// Only GET follows redirects, and it follows at most this many; libcurl fails the transfer once a
// further redirect is seen.
constexpr long kMaxRedirects = 5;

// The body is uncapped here: every chunk is appended to the std::string given as WRITEDATA.
// Returning size * count tells libcurl that all bytes were taken.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

enum class Method { Get, Post };

// content_type and body are used only for Post. Every call repeats the global init check, so a
// failed init is reported on each request and not just at build time.
std::expected<Response, std::string> perform(Method method, const std::string& url,
                                             const std::string& content_type,
                                             const std::string& body,
                                             std::chrono::milliseconds timeout,
                                             const ClientConfig& config) {
  if (const CURLcode init = global_init(); init != CURLE_OK) {
    return std::unexpected(std::string("could not start the HTTP client: ") +
                           curl_easy_strerror(init));
  }
  detail::EasyHandle curl(curl_easy_init());
  if (!curl) return std::unexpected(std::string("could not start the HTTP client"));
  CURL* h = curl.get();
  // The buffer is zero-filled, so an empty first byte after a failure means libcurl wrote no
  // message, and the fallback is curl_easy_strerror(rc).
  char error_buffer[CURL_ERROR_SIZE] = {};
  Response response;

  // configure points CURLOPT_CONNECT_TO at this list, so the list must stay alive until
  // curl_easy_perform returns.
  detail::HeaderList connect_to;
  detail::configure(h, url, error_buffer, timeout, config, connect_to);
  curl_easy_setopt(h, CURLOPT_USERAGENT, "Vexa/1.0");
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  // The callbacks write straight into response.body and response.headers, so response must not
  // move before the transfer ends.
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &response.body);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, detail::on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &response.headers);

  // This is declared outside the branch so the header list libcurl points at still exists during
  // curl_easy_perform.
  detail::HeaderList header_list;
  if (method == Method::Get) {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
    // A redirect may never take an https request down to plain http.
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR,
                     url.starts_with("https:") ? "https" : "http,https");
  } else {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // The size is set before COPYPOSTFIELDS so libcurl copies exactly body.size() bytes, embedded
    // zero bytes included, instead of stopping at the first NUL.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, body.c_str());
    curl_slist* list = curl_slist_append(nullptr, ("Content-Type: " + content_type).c_str());
    // Without this, libcurl waits a second for "100 Continue" before larger bodies.
    if (list != nullptr) list = curl_slist_append(list, "Expect:");
    header_list.reset(list);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list.get());
  }

  const CURLcode rc = curl_easy_perform(h);
  if (rc != CURLE_OK) {
    return std::unexpected(
        std::string(error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(rc)));
  }
  // When a GET followed redirects, this is the last response's code; for example, a 302 then a 200
  // gives 200.
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  return response;
}

}  // namespace

// The builder already rejects non-positive values; the clamp keeps a directly built client bounded
// too, so 0ms or -5ms becomes 1ms.
BlockingClient::BlockingClient(std::chrono::milliseconds total_timeout, ClientConfig config)
    // libcurl reads 0 as "no limit"; every wait here must end.
    : timeout_(std::max(total_timeout, std::chrono::milliseconds(1))), config_(std::move(config)) {}

std::expected<Response, std::string> BlockingClient::get(const std::string& url) const {
  return perform(Method::Get, url, {}, {}, timeout_, config_);
}

std::expected<Response, std::string> BlockingClient::post(const std::string& url,
                                                          const std::string& content_type,
                                                          const std::string& body) const {
  return perform(Method::Post, url, content_type, body, timeout_, config_);
}

// Pairs are joined in the given order, with '&' only between them. For example, {{"a","x
// y"},{"b","1&2"}} gives "a=x+y&b=1%262". An empty list still posts an empty body.
std::expected<Response, std::string> BlockingClient::post_form(
    const std::string& url, const std::vector<std::pair<std::string, std::string>>& pairs) const {
  std::string body;
  for (const auto& [name, value] : pairs) {
    if (!body.empty()) body += '&';
    body += form_encode(name);
    body += '=';
    body += form_encode(value);
  }
  return post(url, "application/x-www-form-urlencoded", body);
}

// The time-out is checked first, so a bad value is reported even when libcurl could not start.
std::expected<BlockingClient, std::string> ClientBuilder::build() const {
  if (total_timeout <= std::chrono::milliseconds(0)) {
    return std::unexpected(std::string("the HTTP time-out must be positive"));
  }
  if (const CURLcode init = global_init(); init != CURLE_OK) {
    return std::unexpected(std::string("could not start the HTTP client: ") +
                           curl_easy_strerror(init));
  }
  return BlockingClient(total_timeout, client_config());
}

}  // namespace vexa::net::http
