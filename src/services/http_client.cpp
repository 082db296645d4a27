/*
 * Sends one blocking HTTP request per call through libcurl and returns the status and body, or an
 * error text when no complete reply arrived. Get and PostJson both end in perform, which checks
 * the URL, sets up a handle from the current limits and TLS options, and collects the body in a
 * Sink through writeBody. A reply with status 404 or 500 still counts as success here, so callers
 * have to judge the status or the body. The limits are one shared object without a lock, so change
 * them before requests run on other threads.
 */
#include "services/http_client.h"

#include <curl/curl.h>

#include <mutex>

#include "services/tls_options.h"

namespace launcher::http {
namespace {

struct Sink {
  std::string body;
  std::size_t max = 0;
  // Tells an oversized reply apart from other write errors, which curl reports with the same code.
  bool tooLarge = false;
};

size_t writeBody(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t n = size * count;
  // The limit is inclusive: with max 10 and 8 bytes held, 2 more are accepted and 3 more end the
  // transfer.
  if (sink->body.size() + n > sink->max) {
    sink->tooLarge = true;
    return 0;  // makes curl stop with a write error
  }
  sink->body.append(data, n);
  return n;
}

platform::Result<Reply> perform(const std::string& method, const std::string& url, const std::string* body,
                                const Headers& headers) {
  static std::once_flag globalInit;
  // Global set-up has to finish before the first handle is created; call_once makes concurrent
  // first requests wait for it.
  std::call_once(globalInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  if (auto ok = ValidateUrl(url); !ok) return platform::Error{method + " \"" + url + "\": " + ok.error()};

  CURL* curl = curl_easy_init();
  if (!curl) return platform::Error{method + " \"" + url + "\": cannot create a request"};
  curl_slist* list = nullptr;
  for (const auto& [name, value] : headers) list = curl_slist_append(list, (name + ": " + value).c_str());
  // curl would add "Expect: 100-continue" to larger posts; the services never ask for it.
  if (body) list = curl_slist_append(list, "Expect:");

  const Limits lim = limits();
  Sink sink;
  sink.max = lim.maxBody;
  char errorText[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // Stops curl from using signals for its time-outs, which would not be thread-safe.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(lim.connect.count()));
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // curl takes whole seconds here, so the value is rounded up: 1500 ms gives 2, and 1 ms gives 1
  // instead of the 0 that would switch the check off.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>((lim.lowSpeedTime.count() + 999) / 1000));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(lim.total.count()));
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are followed, so their targets need the same limit; a reply cannot lead to a file or
  // ftp address.
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  applyTlsOptions(curl);
  if (body) {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // curl keeps only the pointer, so the caller's string must live until the transfer ends. The
    // explicit size lets the body contain null bytes.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
  } else {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  }
  if (list) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);

  const CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  // curl does not copy the header list, so it can be freed only after the transfer.
  curl_slist_free_all(list);
  curl_easy_cleanup(curl);

  if (rc != CURLE_OK) {
    std::string why = sink.tooLarge ? "reply larger than " + std::to_string(lim.maxBody) + " bytes"
                                    : std::string(curl_easy_strerror(rc));
    if (!sink.tooLarge && errorText[0] != '\0') why += ": " + std::string(errorText);
    return platform::Error{method + " \"" + url + "\": " + why};
  }
  return Reply{status, std::move(sink.body)};
}

}  // namespace

// curl accepts some texts that are no URL at all; refuse them before any request.
platform::Result<void> ValidateUrl(const std::string& url) {
  if (url.empty()) return platform::Error{"empty URL"};
  // Reading bytes as unsigned keeps UTF-8 text out of the control range: 0xC3 would be negative as
  // a signed char and be refused.
  for (unsigned char c : url) {
    if (c < 0x20 || c == 0x7f) return platform::Error{"invalid control character in URL"};
  }
  return {};
}

Limits& limits() {
  static Limits value;
  return value;
}

platform::Result<Reply> Get(const std::string& url, const Headers& headers) {
  return perform("Get", url, nullptr, headers);
}

platform::Result<Reply> PostJson(const std::string& url, const std::string& body, const Headers& headers) {
  Headers all = headers;
  all.emplace_back("Content-Type", "application/json");
  return perform("Post", url, &body, all);
}

}  // namespace launcher::http
