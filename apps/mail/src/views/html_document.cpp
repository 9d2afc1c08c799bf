/*
 * Builds the sealed page an HTML message is shown in. The policy string denies every source by
 * default and allows only inline and data: styles, data: fonts and, depending on the mode, images
 * and media. The content rules block matching remote loads at the engine. html_document wraps the
 * message markup in a fixed head that carries the policy in a meta element, and document_url packs
 * the finished page into a Base64 data URL. Callers build the policy, pass it to html_document,
 * and load document_url of the result.
 */
#include "views/html_document.h"

#include "vexa/crypto.h"

namespace mail::views {
namespace {

constexpr std::string_view kPolicyHead =
    "default-src 'none'; script-src 'none'; object-src 'none'; frame-src 'none'; "
    "child-src 'none'; connect-src 'none'; base-uri 'none'; form-action 'none'; "
    "style-src 'unsafe-inline' data:; font-src data:; ";

constexpr std::string_view kDocumentHead =
    "<!doctype html><html><head><meta http-equiv=\"Content-Security-Policy\" content=\"";
constexpr std::string_view kDocumentMiddle =
    "\"><meta name=\"referrer\" content=\"no-referrer\"><meta charset=\"utf-8\"><meta "
    "name=\"viewport\" content=\"width=device-width, initial-scale=1\"><style>html,body{margin:0;"
    "padding:16px;background:#ffffff;color:#1f2329;font:14px/1.5 system-ui,-apple-system,Segoe "
    "UI,Roboto,sans-serif;word-break:break-word;overflow-wrap:anywhere}img{max-width:100%;height:"
    "auto}a{color:#1a5fd6}blockquote{border-left:3px solid #d5d9e0;margin:0;padding-left:12px;"
    "color:#5d6473}</style></head><body>";
constexpr std::string_view kDocumentTail = "</body></html>";

}  // namespace

// The page is light whatever the window's theme: mail is written for a light page, and most of it
// sets its own backgrounds but not its text colour, which a dark page's light text would make
// unreadable.
std::string content_security_policy(RemoteContent mode) {
  std::string policy(kPolicyHead);
  // When allowed, images may come from https and http but media only from https; when blocked,
  // both stay limited to data: URLs.
  policy += mode == RemoteContent::Allowed ? "img-src data: https: http:; media-src data: https:;"
                                           : "img-src data:; media-src data:;";
  return policy;
}

std::string_view content_rules(RemoteContent mode) {
  if (mode == RemoteContent::Allowed) {
    // Only the listed resource types are blocked for remote URLs here, so remote images are left
    // to the policy's img-src.
    return R"([{"trigger":{"url-filter":"^https?://","resource-type":["script","style-sheet","font","raw"]},"action":{"type":"block"}}])";
  }
  return R"([{"trigger":{"url-filter":"^https?://"},"action":{"type":"block"}}])";
}

std::string html_document(std::string_view policy, std::string_view html) {
  std::string out;
  // Reserving the exact total up front lets the five appends run without reallocating.
  out.reserve(kDocumentHead.size() + policy.size() + kDocumentMiddle.size() + html.size() +
              kDocumentTail.size());
  out += kDocumentHead;
  out += policy;
  out += kDocumentMiddle;
  // The markup is inserted as given, between the fixed head and tail.
  out += html;
  out += kDocumentTail;
  return out;
}

std::string document_url(std::string_view document) {
  return "data:text/html;charset=utf-8;base64," + vexa::crypto::base64(document);
}

}  // namespace mail::views
