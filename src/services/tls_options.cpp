#include "services/tls_options.h"

#include "services/service_settings.h"

namespace launcher::http {

void applyTlsOptions(CURL* handle) {
  // Schannel (Windows) checks revocation by default and fails the connection when it cannot reach
  // the revocation list or OCSP responder, which on an offline or filtered network is every
  // connection. Best effort still refuses a certificate known to be revoked. Other TLS back ends
  // ignore the flag.
  curl_easy_setopt(handle, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
  const std::string& caFile = serviceSettings().caFile;
  if (caFile.empty()) return;
  curl_easy_setopt(handle, CURLOPT_CAINFO, caFile.c_str());
  // Only the file: the system's folder of certificates is not searched either (Schannel has none).
  curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
}

}  // namespace launcher::http
