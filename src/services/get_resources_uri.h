// The resource service: the current version of an environment and the file list of a version,
// each fetched once per process and held for every later reader.
#pragma once

#include <mutex>
#include <optional>
#include <string>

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

// The held version reply, fetched from `url` on first use. No reply: notice 3 (ends the process).
VersionMessage NewVersionMessage(const std::string& url);

// "<base>/resource/Shipping/GetVersion?name=<resourceName>", then NewVersionMessage.
VersionMessage GetVersionMessageInstance(const std::string& env);

// The held file list, fetched on first use from "<base>/resource/Shipping/Res?name=..&version=..".
// No reply: notice 4; undecodable: notice 8 and on; empty list: notice 10 with the URL.
ResourcesMessage CustomResourcesMessageInstance(const std::string& env, const std::string& version);

}  // namespace launcher
