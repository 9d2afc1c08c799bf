#pragma once
// What every libcurl request of the platform shares, so the blocking and the cancellable clients
// cannot drift apart on TLS, protocols or the test connect-to rules.
#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vexa/net/net.h"

namespace vexa::net::http::detail {

// A slow handshake may not eat a long overall budget unnoticed.
inline constexpr std::chrono::milliseconds kMaxConnectTimeout{15000};

CURLcode global_init();

struct EasyDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

// Appends to `list`, keeping the old list when memory runs out.
void append(HeaderList& list, const std::string& line);

// One raw header line into `headers`; a status line starts a new block (a followed redirect or
// an interim 1xx), so only the final response's headers remain.
void add_header_line(Headers& headers, std::string_view line);

// libcurl header callback over a Headers.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user);

// URL, error buffer, no signals, http and https only, the time-outs, TLS peer and host checks
// with the configured roots, and the connect-to rules (kept alive by `connect_to`).
void configure(CURL* h, const std::string& url, char* error_buffer,
               std::chrono::milliseconds timeout, const ClientConfig& config,
               HeaderList& connect_to);

}  // namespace vexa::net::http::detail
