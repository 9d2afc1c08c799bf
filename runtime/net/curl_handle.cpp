/*
 * Holds the libcurl helpers both clients share. These cover one-time global init, growing a header
 * list, parsing raw header lines into Headers, and the option set configure puts on each easy
 * handle. Both clients call configure first and then add their own options. The connect_to list
 * that configure fills must outlive the transfer.
 */
#include "curl_handle.h"

#include <algorithm>
#include <mutex>

namespace vexa::net::http::detail {
namespace {

// Spaces and tabs are stripped from both ends, and CR and LF from the end, so " abc\r\n" becomes
// "abc".
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

}  // namespace

// curl_global_init runs once per process. Every later call returns that first result, so a failed
// init is never retried.
CURLcode global_init() {
  static std::once_flag once;
  static CURLcode result = CURLE_OK;
  std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  return result;
}

// For a non-empty list, libcurl returns the same head pointer. The old owner is released rather
// than reset, since a reset would free the list just grown. On failure, the list is left
// unchanged.
void append(HeaderList& list, const std::string& line) {
  if (curl_slist* grown = curl_slist_append(list.get(), line.c_str())) {
    list.release();
    list.reset(grown);
  }
}

// A line such as "HTTP/1.1 302 Found" clears what came before. Lines without a colon, such as the
// blank end of a block, are skipped. Repeated names are kept in order.
void add_header_line(Headers& headers, std::string_view line) {
  if (line.starts_with("HTTP/")) {
    headers.clear();
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    headers.emplace_back(std::string(trim(line.substr(0, colon))),
                         std::string(trim(line.substr(colon + 1))));
  }
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  add_header_line(*static_cast<Headers*>(user), std::string_view(data, size * count));
  return size * count;
}

void configure(CURL* h, const std::string& url, char* error_buffer,
               std::chrono::milliseconds timeout, const ClientConfig& config,
               HeaderList& connect_to) {
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
  // Worker threads must not get SIGALRM from the resolver's time-out.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // The connect time-out is capped: 60s gives 15000 ms, while 300ms stays 300 ms.
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(std::min(timeout, kMaxConnectTimeout).count()));
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!config.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, config.ca_file.c_str());
  if (!config.ca_dir.empty()) curl_easy_setopt(h, CURLOPT_CAPATH, config.ca_dir.c_str());
  for (const std::string& rule : config.connect_to) append(connect_to, rule);
  if (connect_to) curl_easy_setopt(h, CURLOPT_CONNECT_TO, connect_to.get());
  // The empty string makes libcurl offer every encoding it supports and decode the body before the
  // write callback sees it.
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
}

}  // namespace vexa::net::http::detail
