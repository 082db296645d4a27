/*
 * Builds the tracking record of each install stage and posts it as JSON. A stage function picks
 * the record type by edition and measures its durations; an Init function then fills the record
 * from launcher settings, the held version reply and the shared TrackingValues. ConstructETMessage
 * turns the record into body, URL and key, and HttpPost sends them. The start instants must be set
 * in TrackingValues before the stage functions run, or the durations read as zero. Both Init
 * functions gather the device values themselves, so callers need no separate set-up.
 */
#include "tracking/event_tracking.h"

#include <charconv>
#include <cmath>
#include <ctime>

#include "common/json_record.h"
#include "common/launcher_values.h"
#include "log/log.h"
#include "services/env_values.h"
#include "services/get_resources_uri.h"
#include "services/http_client.h"
#include "services/qv_get_version.h"
#include "services/service_settings.h"
#include "tracking/device_identity.h"

namespace launcher {
namespace {

bool isEditorEdition(const std::string& edition) {
  return edition == "Editor_Win64" || edition == "Overseas_Editor_Win64";
}

// Writes one JSON object field by field, in the order the collectors expect.
class ObjectWriter {
 public:
  ObjectWriter() { text_ = "{"; }
  ObjectWriter& text(const char* key, const std::string& value) {
    // Invalid UTF-8 is replaced rather than making dump throw, so a badly encoded value cannot
    // stop the flow.
    return raw(key, json::Json(value).dump(-1, ' ', false, json::Json::error_handler_t::replace));
  }
  ObjectWriter& number(const char* key, double value) { return raw(key, formatNumber(value)); }
  ObjectWriter& boolean(const char* key, bool value) { return raw(key, value ? "true" : "false"); }
  // A list that has received nothing is null, not [].
  ObjectWriter& list(const char* key, const std::vector<std::string>& values) {
    if (values.empty()) return raw(key, "null");
    std::string out = "[";
    for (size_t i = 0; i < values.size(); ++i) {
      if (i > 0) out += ",";
      out += json::Json(values[i]).dump(-1, ' ', false, json::Json::error_handler_t::replace);
    }
    return raw(key, out + "]");
  }
  // The value goes in verbatim, so it must already be valid JSON; plain strings belong in text(),
  // which quotes and escapes them. The key is escaped here. Each call appends, so the order of
  // calls is the order of fields.
  ObjectWriter& raw(const char* key, const std::string& value) {
    // A size of 1 means only the opening brace is there, so the first field gets no comma.
    if (text_.size() > 1) text_ += ",";
    text_ += json::Json(key).dump() + ":" + value;
    return *this;
  }
  // Returns a closed copy and leaves text_ open. Because it is a copy, nested temporary writers
  // can be passed straight to raw().
  std::string done() { return text_ + "}"; }

 private:
  std::string text_;
};

// Copies the version out under instanceLock, so the caller can use it after the lock is released.
// Gives an empty string when no reply is held.
std::string heldVersion() {
  HeldReplies& held = heldReplies();
  std::lock_guard lock(held.instanceLock);
  return held.versionMessageInstance ? held.versionMessageInstance->Version : std::string();
}

// An instant that was never set counts as zero seconds, for example when a stage is reported
// without a download having begun.
double sinceOrZero(const std::optional<Instant>& instant) { return instant ? secondsSince(*instant) : 0.0; }

}  // namespace

TrackingValues& trackingValues() {
  static TrackingValues values;
  return values;
}

// Assigns into the existing object, so references from trackingValues() stay valid. It also clears
// trackingParamsReady, so the next record gathers the device values again.
void resetTrackingValues() { trackingValues() = TrackingValues{}; }

std::string formatNumber(double value) {
  if (!std::isfinite(value)) return "0";  // JSON has no text for these
  char buffer[64];
  const double magnitude = std::fabs(value);
  // Zero is excluded because it is below 1e-6 yet must print as "0".
  const bool exponent = magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21);
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                              exponent ? std::chars_format::scientific : std::chars_format::fixed);
  std::string text(buffer, result.ptr);
  // "1e-07" -> "1e-7"
  const size_t n = text.size();
  // to_chars writes at least two exponent digits. In "1e-07" the 'e' is fourth from the end and
  // the padding zero second from the end, so that zero goes; "1e-10" has no padding and stays.
  if (exponent && n >= 4 && text[n - 4] == 'e' && text[n - 3] == '-' && text[n - 2] == '0') text.erase(n - 2, 1);
  return text;
}

double secondsSince(Instant since) {
  // The steady clock keeps durations unaffected by changes to the system time. Whole seconds and
  // the remainder are converted separately: 1500000000 ns gives 1 + 0.5.
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - since).count();
  return static_cast<double>(ns / 1000000000) + static_cast<double>(ns % 1000000000) / 1e9;
}

std::string EditorETBody::json() const {
  ObjectWriter w;
  // The log value is an array, which the writer has no method for, so it is assembled by hand from
  // a nested writer and passed through raw().
  w.raw("log", "[" + ObjectWriter().text("qv_kind", Kind).done() + ",null]")
      .text("qv_package_name", SelfPackageName)
      .number("time", Time)
      .number("totaltime", TotalTime)
      .number("dealtime", DealTime)
      .text("result", Result)
      .text("launcher_currenv", LauncherCurrEnv)
      .text("launcher_version", LauncherVersion)
      .text("qv_device_id", QvDeviceId)
      .text("version_name", VersionName)
      .text("local_version_name", LocalVersionName)
      .text("currenv", CurrEnv)
      .text("event", Event)
      .list("qv_ab_group", ReceivedVidList)
      .list("qv_switch_ab_group", HasJoindVidList)
      .list("qv_new_ab_group", IsNewMemberVidList)
      .list("qv_switch_new_ab_group", NewMemberJoindVidList)
      .text("account_source", AccountSource);
  return w.done();
}

ETMessage EditorETBody::ConstructETMessage() const {
  const ServiceSettings& s = serviceSettings();
  // Base and key are chosen by the same test and must stay paired, as the key is both a part of
  // the URL and the header HttpPost sends. Every edition other than the overseas editor gets the
  // domestic pair.
  const bool overseas = edition == "Overseas_Editor_Win64";
  const std::string& base = overseas ? s.overseasTrackingBase : s.domesticTrackingBase;
  const std::string& key = overseas ? s.overseasEditorAppKey : s.domesticEditorAppKey;
  return {json(), base + "/" + key + "/log_main", key};
}

std::string MobileOverseasETBody::json() const {
  ObjectWriter w;
  w.raw("log", "[" + ObjectWriter().text("qv_kind", Kind).done() + "," +
                   ObjectWriter().raw("qv_device_timestamp", std::to_string(DeviceTimestamp)).done() + "]")
      .text("qv_package_name", Selfpackagename)
      .number("deltatime", Deltatime)
      .number("totaltime", Totaltime)
      .boolean("result", Result)
      .text("language", Language)
      .text("timezone", TimeZone)
      .text("version_name", VersionName)
      .text("metaverse_engine_version", MetaverseEngineVersion)
      .text("currenv", CurrEnv)
      .text("launcher_currenv", LauncherCurrEnv)
      .text("launcher_version", LauncherVersion)
      .text("qv_device_id", QvDeviceId)
      .text("account_source", AccountSource);
  return w.done();
}

ETMessage MobileOverseasETBody::ConstructETMessage() const {
  const ServiceSettings& s = serviceSettings();
  return {json(), s.overseasTrackingBase + "/" + s.playerAppKey + "/log_main", s.playerAppKey};
}

void ETMessage::HttpPost() const {
  // NilETBody yields an empty message, so callers can chain ConstructETMessage().HttpPost()
  // without asking whether the edition reports the stage.
  if (Body.empty()) return;
  LOG_INFO("tracking: {}", Body);
  if (auto valid = http::ValidateUrl(Url); !valid) {
    LOG_INFO("http NewRequest failed! {}", valid.error());
    return;
  }
  // Neither a transport failure nor the reply matters to the flow.
  (void)http::PostJson(Url, Body, {{"X-MCS-AppKey", AppKey}});
}

void InitializeEventTrackingParams() {
  TrackingValues& values = trackingValues();
  if (values.trackingParamsReady) return;
  // Only the guid is kept and its error is dropped: after a failed reading deviceId is empty, no
  // longer the default "undefined".
  values.deviceId = GetMachineGuid().guid;
  values.localLanguage = GetLocalLanguage().tag;
  values.localTimeZone = GetLocalTimeZone();
  // The answer is copied out in its own scope so that instanceLock is released before
  // GetVersionMessageInstance is called.
  bool held = false;
  {
    HeldReplies& replies = heldReplies();
    std::lock_guard lock(replies.instanceLock);
    held = replies.versionMessageInstance.has_value();
  }
  if (!held) GetVersionMessageInstance("online");
  // Set last, so the early return above is taken only once every value has been gathered.
  values.trackingParamsReady = true;
}

EditorETBody InitZBLauncherETBody(const std::string& stage, const std::string& event, bool result, double time,
                                  double totalTime, double dealTime) {
  // Must come before the fields are filled, since deviceId and the held version are read below.
  // The durations were computed by the caller before this point, so time spent gathering here is
  // not counted in them.
  InitializeEventTrackingParams();
  const LauncherValues& launcher = launcherValues();
  const TrackingValues& values = trackingValues();
  const AbValues& ab = abValues();
  EditorETBody body;
  body.Kind = stage;
  body.SelfPackageName = serviceSettings().editorPackageName;
  body.Time = time;
  body.TotalTime = totalTime;
  body.DealTime = dealTime;
  // This record carries the result as a string, while the player's record sends a JSON boolean.
  body.Result = result ? "true" : "false";
  body.LauncherCurrEnv = launcher.launcherEnv;
  body.LauncherVersion = launcher.launcherVersion;
  body.QvDeviceId = values.deviceId;
  body.VersionName = heldVersion();
  body.LocalVersionName = values.lastVersion;
  body.Event = event;
  body.ReceivedVidList = ab.ReceivedVidList;
  body.HasJoindVidList = ab.HasJoindVidList;
  body.IsNewMemberVidList = ab.IsNewMemberVidList;
  body.NewMemberJoindVidList = ab.NewMemberJoindVidList;
  // For the domestic editor AccountSource stays empty, and the field is still sent as "".
  if (launcher.editionKey == "Overseas_Editor_Win64") body.AccountSource = launcher.isR58() ? "r58" : "quelt";
  body.edition = launcher.editionKey;
  return body;
}

MobileOverseasETBody InitOverseasMobileETBody(const std::string& stage, bool result, double deltaTime,
                                              double totalTime) {
  InitializeEventTrackingParams();
  const LauncherValues& launcher = launcherValues();
  const TrackingValues& values = trackingValues();
  MobileOverseasETBody body;
  body.Kind = stage;
  // Wall-clock time at which the record is built, not when it is posted.
  body.DeviceTimestamp = static_cast<long long>(std::time(nullptr));
  body.Selfpackagename = serviceSettings().playerPackageName;
  body.Deltatime = deltaTime;
  body.Totaltime = totalTime;
  body.Result = result;
  body.Language = values.localLanguage;
  body.TimeZone = values.localTimeZone;
  body.VersionName = heldVersion();
  // The engine version is reported as the same text as the version name, so both are empty when no
  // version reply is held.
  body.MetaverseEngineVersion = body.VersionName;
  body.CurrEnv = envValues().currentEnv;
  body.LauncherCurrEnv = launcher.launcherEnv;
  body.LauncherVersion = launcher.launcherVersion;
  body.QvDeviceId = values.deviceId;
  return body;
}

ETBody PostZBInstall() {
  if (!isEditorEdition(launcherValues().editionKey)) return std::make_unique<NilETBody>();
  const std::string event = trackingValues().isFirstInstall ? "install" : "update";
  return std::make_unique<EditorETBody>(InitZBLauncherETBody("zb_install_launcher", event, true, 0, 0, 0));
}

ETBody PostDownloadMessage(bool result) {
  const std::string& edition = launcherValues().editionKey;
  const TrackingValues& values = trackingValues();
  if (isEditorEdition(edition)) {
    // The time since the download began goes into totaltime here, but into deltatime in the
    // player's record below.
    return std::make_unique<EditorETBody>(
        InitZBLauncherETBody("zb_download_package", "", result, 0, sinceOrZero(values.downloadStartTime), 0));
  }
  if (edition == "Mobile_Win64") {
    const char* stage = values.isFirstInstall ? "zb_download_player" : "zb_update_player";
    return std::make_unique<MobileOverseasETBody>(
        InitOverseasMobileETBody(stage, result, sinceOrZero(values.downloadStartTime), 0));
  }
  return std::make_unique<NilETBody>();
}

ETBody PostDecompressMessage(Instant unpackStart, bool result) {
  const std::string& edition = launcherValues().editionKey;
  const TrackingValues& values = trackingValues();
  if (isEditorEdition(edition)) {
    // The editor's record ignores unpackStart and puts the time since the download began into
    // time. With the download begun 90 s ago and unpacking 30 s ago, it sends time 90, while the
    // player's record sends deltatime 30 and totaltime 90.
    return std::make_unique<EditorETBody>(
        InitZBLauncherETBody("zb_unpackage", "", result, sinceOrZero(values.downloadStartTime), 0, 0));
  }
  if (edition == "Mobile_Win64") {
    const char* stage = values.isFirstInstall ? "zb_unpackage_player" : "zb_updateunzip_player";
    return std::make_unique<MobileOverseasETBody>(
        InitOverseasMobileETBody(stage, result, secondsSince(unpackStart), sinceOrZero(values.downloadStartTime)));
  }
  return std::make_unique<NilETBody>();
}

ETBody PostVerifyMessage(bool result) {
  const std::string& edition = launcherValues().editionKey;
  const TrackingValues& values = trackingValues();
  if (isEditorEdition(edition)) {
    return std::make_unique<EditorETBody>(InitZBLauncherETBody("zb_local_verification", "", result, 0,
                                                               sinceOrZero(values.downloadStartTime),
                                                               sinceOrZero(values.verifyStartTime)));
  }
  if (edition == "Mobile_Win64") {
    // Here deltatime is in milliseconds, unlike the seconds of the other player stages: a
    // verification of 2.5 s is sent as 2500. The editor's record above keeps seconds.
    return std::make_unique<MobileOverseasETBody>(
        InitOverseasMobileETBody("zb_verification_player", result, sinceOrZero(values.verifyStartTime) * 1000, 0));
  }
  return std::make_unique<NilETBody>();
}

}  // namespace launcher
