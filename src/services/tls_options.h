// Certificate checking of every libcurl handle the launcher makes (service requests and the
// downloader's range requests), so that all of them trust the same certificates.
#pragma once

#include <curl/curl.h>

namespace launcher::http {

// Sets the certificate options on `handle` (after any curl_easy_reset): the system's trust store as
// shipped, or only the CA file of the override file (ServiceSettings::caFile, tests).
void applyTlsOptions(CURL* handle);

}  // namespace launcher::http
