// A/B group switches: a group version for the device, forced or optional.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "common/json_record.h"

namespace launcher {

// Filled by handleSwitches; read by the update window (forceUpdate) and the tracking records.
struct AbValues {
  // Stays true unless a group is taken under one of the two optional keys.
  bool forceUpdate = true;
  // Ids of all groups in the received table, taken or not; HasJoindVidList has only the taken
  // ones.
  std::vector<std::string> ReceivedVidList;
  std::vector<std::string> IsNewMemberVidList;
  // Also sent as the id list of the join request, so ids left from an earlier run go out again.
  std::vector<std::string> HasJoindVidList;
  std::vector<std::string> NewMemberJoindVidList;
};

// One object for the whole process, handed out by reference; changes are seen by every holder.
AbValues& abValues();
void resetAbValues();

struct QVPostBody {
  std::string QVDeviceId;
  std::map<std::string, std::string> AudienceParameterStringMap;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::jsonField("qv_device_id", &QVPostBody::QVDeviceId),
                           json::jsonField("audience_parameter_string_map", &QVPostBody::AudienceParameterStringMap));
  }
};

// The same device data as QVPostBody, plus the ids of the groups taken so far.
struct QVJoinGroupPostBody {
  std::string QVDeviceId;
  std::map<std::string, std::string> AudienceParameterStringMap;
  std::vector<std::string> QvAbVidList;
  static constexpr auto jsonFields() {
    return std::make_tuple(
        json::jsonField("qv_device_id", &QVJoinGroupPostBody::QVDeviceId),
        json::jsonField("audience_parameter_string_map", &QVJoinGroupPostBody::AudienceParameterStringMap),
        json::jsonField("qv_ab_vid_list", &QVJoinGroupPostBody::QvAbVidList));
  }
};

struct QvABGroup {
  std::string Vid;
  bool IsNewMemberDay = false;
  // 0 makes getGroupVersion send the join request; another value skips it.
  std::int64_t HasJoin = 0;
  // For a taken group, this is the version to install.
  std::string Val;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::jsonField("vid", &QvABGroup::Vid),
                           json::jsonField("is_new_member_day", &QvABGroup::IsNewMemberDay),
                           json::jsonField("has_join", &QvABGroup::HasJoin), json::jsonField("val", &QvABGroup::Val));
  }
};

using QvSwitchTable = std::map<std::string, QvABGroup>;

struct QvResp {
  // Logged with the rest of the reply, but getQvSwitches does not decide on it.
  std::int64_t Code = 0;
  std::string Message;
  std::int64_t Ttl = 0;
  // Two levels of keys: the parameter name, then the switch key.
  // Data["abtest_switch_parameter"]["con_zb_online_cn_opt_update"] is one group.
  std::map<std::string, QvSwitchTable> Data;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::jsonField("code", &QvResp::Code), json::jsonField("message", &QvResp::Message),
                           json::jsonField("ttl", &QvResp::Ttl), json::jsonField("data", &QvResp::Data));
  }
};

// The group version to install, or empty; may clear forceUpdate and replace the held file list.
std::string handleSwitches();

// Empty optional when the request, the decoding or the lookup of the parameter fails; a table
// without entries is still a value. handleSwitches ends with an empty version in both cases.
std::optional<QvSwitchTable> getQvSwitches();
QVPostBody getQvPostBody();
QVJoinGroupPostBody getQvJoinGroupPostBody();
// More than a getter: it records the group in abValues() and may send a request.
std::string getGroupVersion(const std::string& key, const QvABGroup& group);
void confirmJoinGroup();
// On true, the held file list has been replaced by the one for `version`.
bool checkVersionValid(const std::string& env, const std::string& version);

}  // namespace launcher
