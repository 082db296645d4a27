// Tracking records of each stage and their posts to the maker's collectors.
//
// A stage function returns a body; the caller sends it:
//     PostDownloadMessage(true)->ConstructETMessage().HttpPost();
// A post that fails is only logged; tracking never changes the flow.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace launcher {

using Instant = std::chrono::steady_clock::time_point;

// Held identity and the instants the durations are measured from.
struct TrackingValues {
  std::string deviceId = "undefined";
  std::string localLanguage;
  std::string localTimeZone;
  bool trackingParamsReady = false;
  std::optional<Instant> downloadStartTime;  // set by the package download run when it begins
  std::optional<Instant> verifyStartTime;    // set when the verification of unpacked files begins
  std::string lastVersion;                   // the update check: version in the install root's last.json
  bool isFirstInstall = false;               // the update check: no game installed yet
};

TrackingValues& trackingValues();
void resetTrackingValues();

// One post: body text, collector URL, application key. An empty body sends nothing.
struct ETMessage {
  std::string Body;
  std::string Url;
  std::string AppKey;
  void HttpPost() const;
};

class ConstructETMessageAble {
 public:
  virtual ~ConstructETMessageAble() = default;
  virtual ETMessage ConstructETMessage() const = 0;
};

using ETBody = std::unique_ptr<ConstructETMessageAble>;

// The editor editions' record.
struct EditorETBody : ConstructETMessageAble {
  std::string Kind;  // "log": [{"qv_kind": Kind}, null]
  std::string SelfPackageName;
  double Time = 0;
  double TotalTime = 0;
  double DealTime = 0;
  std::string Result;  // "true" / "false"
  std::string LauncherCurrEnv;
  std::string LauncherVersion;
  std::string QvDeviceId;
  std::string VersionName;
  std::string LocalVersionName;
  std::string CurrEnv;
  std::string Event;
  std::vector<std::string> ReceivedVidList;
  std::vector<std::string> HasJoindVidList;
  std::vector<std::string> IsNewMemberVidList;
  std::vector<std::string> NewMemberJoindVidList;
  std::string AccountSource;
  std::string edition;  // chooses the collector; not sent

  std::string json() const;
  ETMessage ConstructETMessage() const override;
};

// The player edition's record.
struct MobileOverseasETBody : ConstructETMessageAble {
  std::string Kind;
  long long DeviceTimestamp = 0;  // "log": [{"qv_kind": Kind}, {"qv_device_timestamp": ...}]
  std::string Selfpackagename;
  double Deltatime = 0;
  double Totaltime = 0;
  bool Result = false;
  std::string Language;
  std::string TimeZone;
  std::string VersionName;
  std::string MetaverseEngineVersion;
  std::string CurrEnv;
  std::string LauncherCurrEnv;
  std::string LauncherVersion;
  std::string QvDeviceId;
  std::string AccountSource;

  std::string json() const;
  ETMessage ConstructETMessage() const override;
};

// For editions that do not report a stage: nothing is sent.
struct NilETBody : ConstructETMessageAble {
  ETMessage ConstructETMessage() const override { return {}; }
};

// Gathers deviceId, language and time zone once per process, and the current version
// of "online" when no version reply is held yet (which may end the process with notice 3).
void InitializeEventTrackingParams();

EditorETBody InitZBLauncherETBody(const std::string& stage, const std::string& event, bool result, double time,
                                  double totalTime, double dealTime);
MobileOverseasETBody InitOverseasMobileETBody(const std::string& stage, bool result, double deltaTime,
                                              double totalTime);

// Stage records; a NilETBody for editions the stage does not report.
ETBody PostZBInstall();
ETBody PostDownloadMessage(bool result);
ETBody PostDecompressMessage(Instant unpackStart, bool result);
ETBody PostVerifyMessage(bool result);

// Seconds from `since` to now, down to the nanosecond.
double secondsSince(Instant since);
// A number as the collectors expect it: shortest round-trip text, no ".0", exponent only
// below 1e-6 or from 1e21 on.
std::string formatNumber(double value);

}  // namespace launcher
