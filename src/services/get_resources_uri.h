// The resource service: the current version of an environment and the file list of a version,
// each fetched once per process and held for every later reader.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "platform/result.h"
#include "services/resource_records.h"

namespace launcher {

struct HeldReplies {
  std::optional<VersionMessage> versionMessageInstance;
  std::optional<ResourcesMessage> resourcesMessageInstance;
  std::optional<LauncherVersionDistributeMessage> launcherDistributeInstance;
  // Serialises the first fetch of each held reply (and of the launcher distribution reply).
  std::mutex instanceLock;
};

// Writers outside the first fetch (config.json's version, the A/B check, the update decision)
// change the records here directly.
HeldReplies& heldReplies();
void resetHeldReplies();

// Base URL of `env` (lower-cased) for the running edition; an unknown key shows the
// environment box and ends the process.
std::string getUriPrefix(const std::string& env);

// What a request of the start-up does when the service gives no usable reply.
enum class ServiceFailure {
  EndWithNotice,  // its notice ends the process; a reply's status is not looked at
  Report,         // nothing is held and the error goes back to the caller, who decides
};

// The held version reply, fetched from `url` on first use. No reply: notice 3 (ends the process).
VersionMessage NewVersionMessage(const std::string& url);
// The same with EndWithNotice; with Report no reply, a status outside 200-299 or a body that
// does not decode is returned as the error and nothing is held.
platform::Result<VersionMessage> NewVersionMessage(const std::string& url, ServiceFailure onFailure);

// "<base>/resource/Shipping/GetVersion?name=<resourceName>", then NewVersionMessage.
VersionMessage GetVersionMessageInstance(const std::string& env);
platform::Result<VersionMessage> GetVersionMessageInstance(const std::string& env, ServiceFailure onFailure);

// The held file list, fetched on first use from "<base>/resource/Shipping/Res?name=..&version=..".
// No reply: notice 4; undecodable: notice 8 and on; empty list: notice 10 with the URL.
ResourcesMessage CustomResourcesMessageInstance(const std::string& env, const std::string& version);

}  // namespace launcher
