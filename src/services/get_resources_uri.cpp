#include "services/get_resources_uri.h"

#include "common/ending.h"
#include "common/launcher_values.h"
#include "common/notices.h"
#include "log/log.h"
#include "services/http_client.h"
#include "services/service_settings.h"

namespace launcher {
namespace {

std::string lowerCase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

HeldReplies& heldReplies() {
  static HeldReplies replies;
  return replies;
}

void resetHeldReplies() {
  HeldReplies& held = heldReplies();
  std::lock_guard lock(held.instanceLock);
  held.versionMessageInstance.reset();
  held.resourcesMessageInstance.reset();
  held.launcherDistributeInstance.reset();
}

std::string getUriPrefix(const std::string& env) {
  const auto* table = apiBaseByEdition(launcherValues().editionKey);
  if (table) {
    auto it = table->find(lowerCase(env));
    if (it != table->end()) return it->second;
  }
  PopWinMessageBox(std::string(kEnvFieldError), std::string(kErrorCaption));
}

VersionMessage NewVersionMessage(const std::string& url) {
  return NewVersionMessage(url, ServiceFailure::EndWithNotice).value();
}

platform::Result<VersionMessage> NewVersionMessage(const std::string& url, ServiceFailure onFailure) {
  LOG_INFO("{}", url);
  HeldReplies& held = heldReplies();
  // The lock is held across the whole first exchange, so a second caller waits for its reply.
  std::lock_guard lock(held.instanceLock);
  if (held.versionMessageInstance) return *held.versionMessageInstance;

  const bool report = onFailure == ServiceFailure::Report;
  VersionMessage message;
  auto reply = http::Get(url);
  if (!reply) {
    LOG_INFO("get version message fail!url:{} err:{}", url, reply.error());
    if (report) return platform::Error{reply.error()};
    WindowsNotification(3);
    endProcess(1);  // not reached: notice 3 ends the process
  }
  // A service that answers but fails (503 from an overloaded host) has no version to give; only a
  // caller that can go on without one looks at the status.
  if (const long status = reply.value().status; report && (status < 200 || status > 299)) {
    const std::string error = "HTTP status " + std::to_string(status);
    LOG_INFO("get version message fail!url:{} err:{}", url, error);
    return platform::Error{error};
  }
  if (auto decoded = json::decodeInto(reply.value().body, message); !decoded) {
    LOG_ERROR("VersionMessage Decode fail: {}", decoded.error());
    if (report) return platform::Error{decoded.error()};
  }
  held.versionMessageInstance = message;
  return message;
}

VersionMessage GetVersionMessageInstance(const std::string& env) {
  return GetVersionMessageInstance(env, ServiceFailure::EndWithNotice).value();
}

platform::Result<VersionMessage> GetVersionMessageInstance(const std::string& env, ServiceFailure onFailure) {
  // Built before the held reply is consulted: an unknown environment ends the process even then.
  const std::string url = getUriPrefix(env) + "/resource/Shipping/GetVersion?name=" + launcherValues().resourceName;
  return NewVersionMessage(url, onFailure);
}

ResourcesMessage CustomResourcesMessageInstance(const std::string& env, const std::string& version) {
  HeldReplies& held = heldReplies();
  std::lock_guard lock(held.instanceLock);
  if (held.resourcesMessageInstance) return *held.resourcesMessageInstance;

  const std::string url = getUriPrefix(env) + "/resource/Shipping/Res?name=" + launcherValues().resourceName +
                          "&version=" + version;
  auto reply = http::Get(url);
  if (!reply) {
    LOG_INFO("ResourcesMessage request fail: Re-request per 2 second!");
    LOG_INFO("{}", reply.error());
    WindowsNotification(4);
    endProcess(1);  // not reached: notice 4 ends the process
  }
  ResourcesMessage message;
  if (auto decoded = json::decodeInto(reply.value().body, message); !decoded) {
    LOG_ERROR("ResourcesMessage Decode fail:{}", decoded.error());
    WindowsNotification(8, {decoded.error()});
  }
  if (message.Resources.empty()) WindowsNotification(10, {url});
  held.resourcesMessageInstance = message;
  return message;
}

}  // namespace launcher
