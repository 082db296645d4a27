/*
 * Asks the A/B service which group version applies to this device, and yields it only if the
 * resource service lists files for it. handleSwitches drives the run: getQvSwitches fetches the
 * table, getGroupVersion takes a matching group and joins it if needed, and checkVersionValid
 * confirms the version and holds its file list. Side results gather in the shared abValues(),
 * which has no lock and keeps growing over repeated runs until resetAbValues. Failed requests are
 * logged, not returned as errors.
 */
#include "services/qv_get_version.h"

#include "common/launcher_values.h"
#include "log/log.h"
#include "services/env_values.h"
#include "services/get_resources_uri.h"
#include "services/http_client.h"
#include "services/service_settings.h"
#include "tracking/event_tracking.h"

namespace launcher {
namespace {

constexpr const char* kOnlineForce = "con_zb_online_cn_force_update";
constexpr const char* kOnlineOpt = "con_zb_online_cn_opt_update";
constexpr const char* kMetaForce = "con_zb_meta_cn_force_update";
constexpr const char* kMetaOpt = "con_zb_meta_cn_opt_update";

http::Headers abHeaders() { return {{"X-MCS-AppKey", serviceSettings().domesticEditorAppKey}}; }

std::map<std::string, std::string> audienceParameters() {
  const LauncherValues& launcher = launcherValues();
  return {{"currenv", envValues().currentEnv},
          {"launcher_currenv", launcher.launcherEnv},
          {"launcher_version", launcher.launcherVersion},
          {"local_version_name", trackingValues().lastVersion}};
}

}  // namespace

AbValues& abValues() {
  static AbValues values;
  return values;
}

void resetAbValues() { abValues() = AbValues{}; }

QVPostBody getQvPostBody() {
  // Has to come before trackingValues() is read, here for the device id and in audienceParameters
  // for lastVersion.
  InitializeEventTrackingParams();
  return {trackingValues().deviceId, audienceParameters()};
}

QVJoinGroupPostBody getQvJoinGroupPostBody() {
  InitializeEventTrackingParams();
  return {trackingValues().deviceId, audienceParameters(), abValues().HasJoindVidList};
}

std::optional<QvSwitchTable> getQvSwitches() {
  const std::string url = serviceSettings().abServiceBase + "/abtest/v5/getSingleAppConfig";
  const std::string body = json::encode(getQvPostBody());
  LOG_INFO("qvBody: {}", body);
  auto reply = http::PostJson(url, body, abHeaders());
  if (!reply) {
    LOG_INFO("Get QvResp err: {}", reply.error());
    return std::nullopt;
  }
  QvResp resp;
  if (auto decoded = json::decodeInto(reply.value().body, resp); !decoded) {
    LOG_INFO("Decode qvResp err {}", decoded.error());
    return std::nullopt;
  }
  LOG_INFO("QV resp: {}", json::encode(resp));
  // Only this entry of Data is used. A reply without it counts as no switches, whatever its Code
  // says.
  auto it = resp.Data.find("abtest_switch_parameter");
  if (it == resp.Data.end()) return std::nullopt;
  return it->second;
}

std::string getGroupVersion(const std::string& key, const QvABGroup& group) {
  AbValues& values = abValues();
  // The id is listed before the join is confirmed because confirmJoinGroup builds its body from
  // this list. If another group was taken earlier, the request carries both ids.
  values.HasJoindVidList.push_back(group.Vid);
  if (group.HasJoin == 0) confirmJoinGroup();
  // A run only ever clears the flag, so one optional key makes the update optional even when a
  // force key was taken too.
  if (key == kOnlineOpt || key == kMetaOpt) values.forceUpdate = false;
  if (group.IsNewMemberDay) values.NewMemberJoindVidList.push_back(group.Vid);
  return group.Val;
}

void confirmJoinGroup() {
  const std::string url = serviceSettings().abServiceBase + "/abtest/v5/join";
  const std::string body = json::encode(getQvJoinGroupPostBody());
  LOG_INFO("confirm join body: {}", body);
  // The reply's content is not looked at, and a failed join does not undo the choice of the
  // group's version.
  if (auto reply = http::PostJson(url, body, abHeaders()); !reply) {
    LOG_INFO("Confirm join group err: {}!", reply.error());
  }
}

bool checkVersionValid(const std::string& env, const std::string& version) {
  const std::string url = getUriPrefix(env) + "/resource/Shipping/Res?name=Editor_Win64&version=" + version;
  LOG_INFO("checkVersionValid: {}", url);
  auto reply = http::Get(url);
  if (!reply) {
    LOG_INFO("check QVAB version {} fail! err:{}", version, reply.error());
    return false;
  }
  ResourcesMessage message;
  auto decoded = json::decodeInto(reply.value().body, message);
  if (decoded && !message.Resources.empty()) {
    HeldReplies& held = heldReplies();
    // The held list is shared, so it is replaced under its lock, and only once the new one is
    // known to have entries. A failed check leaves the former list in place.
    std::lock_guard lock(held.instanceLock);
    held.resourcesMessageInstance = std::move(message);
    return true;
  }
  // "<nil>" in the log means the reply decoded but listed no resources.
  LOG_INFO("check QVAB version {} fail! err:{}", version, decoded ? std::string("<nil>") : decoded.error());
  return false;
}

std::string handleSwitches() {
  const auto table = getQvSwitches();
  std::string chosen;
  const bool online = envValues().currentEnv == "online";
  AbValues& values = abValues();
  if (table) {
    // The map runs in key order, so if both online keys are present, the force key comes first and
    // the optional group's Val is what remains in chosen. Both groups are still recorded as
    // joined.
    for (const auto& [key, group] : *table) {
      const bool taken = online ? (key == kOnlineForce || key == kOnlineOpt) : (key == kMetaForce || key == kMetaOpt);
      if (taken) chosen = getGroupVersion(key, group);
      values.ReceivedVidList.push_back(group.Vid);
      if (group.IsNewMemberDay) values.IsNewMemberVidList.push_back(group.Vid);
    }
  }
  // The check also runs with an empty version when no group was taken. A list that comes back is
  // then held, although the result is still empty.
  const bool valid = checkVersionValid(envValues().currentEnv, chosen);
  return valid ? chosen : std::string();
}

}  // namespace launcher
