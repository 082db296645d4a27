// Requests to the maker's services: a fresh request per call, JSON bodies, sound time-outs.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace launcher::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Reply {
  long status = 0;  // kept for logs; the services' callers never decide on it
  std::string body;
};

// A transfer slower than 1 byte/s for `lowSpeedTime` or longer than `total` is given up,
// and the caller takes its "no reply" path.
struct Limits {
  std::chrono::milliseconds connect{15000};
  std::chrono::milliseconds lowSpeedTime{60000};
  std::chrono::milliseconds total{60000};
  std::size_t maxBody = 64u << 20;  // a longer reply is refused rather than held in memory
};

Limits& limits();

// Refuses a text from which no request can be formed (empty, control characters).
platform::Result<void> ValidateUrl(const std::string& url);

// GET with no body. An error means no reply (including a URL no request can be formed from).
platform::Result<Reply> Get(const std::string& url, const Headers& headers = {});

// POST of a JSON text with "Content-Type: application/json" and the extra `headers`.
platform::Result<Reply> PostJson(const std::string& url, const std::string& body, const Headers& headers = {});

}  // namespace launcher::http
