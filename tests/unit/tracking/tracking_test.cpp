// Tracking bodies byte for byte, stage choice per edition, durations, and the identity rules.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "common/launcher_values.h"
#include "services/env_values.h"
#include "services/get_resources_uri.h"
#include "services/qv_get_version.h"
#include "services/service_settings.h"
#include "tracking/device_identity.h"
#include "tracking/event_tracking.h"

using namespace launcher;

namespace {

// The tracking code reads process-wide values, so every test starts and ends with all of them
// reset. Without this, a value left by one test would change the bodies built in the next.
class Tracking : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    resetTrackingValues();
    resetAbValues();
    resetEnvValues();
    resetHeldReplies();
    resetServiceSettings();
    resetLauncherValues();
  }
  // Identity gathered and a version held, so no body needs the network.
  static void prepare(const std::string& edition, const std::string& uiStyle = "") {
    auto& l = launcherValues();
    l.editionKey = edition;
    // The resource name is derived from the edition, so the two have to be set together.
    l.resourceName = resourceNameOf(edition);
    l.uiStyle = uiStyle;
    l.launcherEnv = "meta";
    l.launcherVersion = "3.1.0";
    auto& t = trackingValues();
    // Marks the identity as gathered, so the values set below are used as they are.
    t.trackingParamsReady = true;
    t.deviceId = "0f8fad5b-d9cb-469f-a165-70867728950e";
    t.localLanguage = "zh-CN";
    t.localTimeZone = "GMT+08:00";
    t.lastVersion = "0.9";
    VersionMessage v;
    v.Version = "1.0.0";
    heldReplies().versionMessageInstance = v;
    auto& s = serviceSettings();
    // The two bases differ so that the URL shows which one an edition chose.
    s.domesticTrackingBase = "http://d";
    s.overseasTrackingBase = "http://o";
  }
};

TEST_F(Tracking, EditorBodyTextWithNoGroupsSeen) {
  prepare("Editor_Win64", "R58");
  const ETMessage m = InitZBLauncherETBody("zb_version_com", "", true, 0, 0, 0).ConstructETMessage();
  // The whole text is compared, so key order counts too. In the editor body result is a quoted
  // string, the second log entry is null, and a group list with nothing in it is written as null,
  // not as an empty array.
  EXPECT_EQ(m.Body,
            R"({"log":[{"qv_kind":"zb_version_com"},null],"qv_package_name":")" + serviceSettings().editorPackageName +
                R"(","time":0,"totaltime":0,"dealtime":0,"result":"true","launcher_currenv":"meta",)"
                R"("launcher_version":"3.1.0","qv_device_id":"0f8fad5b-d9cb-469f-a165-70867728950e",)"
                R"("version_name":"1.0.0","local_version_name":"0.9","currenv":"","event":"",)"
                R"("qv_ab_group":null,"qv_switch_ab_group":null,"qv_new_ab_group":null,"qv_switch_new_ab_group":null,)"
                R"("account_source":""})");
  // The URL is the base, the application key and log_main. The domestic editor uses the domestic
  // base and leaves account_source empty even with the R58 style.
  EXPECT_EQ(m.Url, "http://d/" + serviceSettings().domesticEditorAppKey + "/log_main");
  EXPECT_EQ(m.AppKey, "Wk9xTjRh");
}

TEST_F(Tracking, OverseasEditorBodyCarriesGroupsAndAccountSource) {
  struct Case {
    const char* uiStyle;
    const char* accountSource;
  };
  // For the overseas editor the UI style decides the account source: R58 gives r58, an empty style
  // gives quelt.
  for (const Case& c : {Case{"R58", "r58"}, Case{"", "quelt"}}) {
    prepare("Overseas_Editor_Win64", c.uiStyle);
    auto& ab = abValues();
    // Each list feeds its own field: received goes to qv_ab_group, joined to qv_switch_ab_group,
    // new members to qv_new_ab_group. The fourth list is left empty and so appears as null.
    ab.ReceivedVidList = {"v1", "v2"};
    ab.HasJoindVidList = {"v1"};
    ab.IsNewMemberVidList = {"v2"};
    trackingValues().isFirstInstall = true;
    const ETMessage m = PostZBInstall()->ConstructETMessage();
    EXPECT_NE(m.Body.find(R"("result":"true")"), std::string::npos);
    EXPECT_NE(m.Body.find(R"("event":"install","qv_ab_group":["v1","v2"],"qv_switch_ab_group":["v1"],)"
                          R"("qv_new_ab_group":["v2"],"qv_switch_new_ab_group":null,"account_source":")" +
                          std::string(c.accountSource) + "\"}"),
              std::string::npos)
        << m.Body;
    EXPECT_EQ(m.Url, "http://o/Tm1QdXZr/log_main");
    EXPECT_EQ(m.AppKey, "Tm1QdXZr");
    // prepare does not touch these lists, so they are cleared between passes.
    resetAbValues();
  }
}

TEST_F(Tracking, PlayerBodyText) {
  prepare("Mobile_Win64");
  envValues().currentEnv = "test";
  // The last two arguments end up as deltatime 0 and totaltime 2.25.
  const MobileOverseasETBody body = InitOverseasMobileETBody("zb_choose_player", true, 0, 2.25);
  const ETMessage m = body.ConstructETMessage();
  // The timestamp comes from the clock, so the expected text takes it from the body itself. Unlike
  // the editor's, this body writes result as a bare boolean and repeats the held version as
  // metaverse_engine_version.
  EXPECT_EQ(m.Body, R"({"log":[{"qv_kind":"zb_choose_player"},{"qv_device_timestamp":)" +
                        std::to_string(body.DeviceTimestamp) + R"(}],"qv_package_name":")" +
                        serviceSettings().playerPackageName +
                        R"(","deltatime":0,"totaltime":2.25,"result":true,"language":"zh-CN","timezone":"GMT+08:00",)"
                        R"("version_name":"1.0.0","metaverse_engine_version":"1.0.0","currenv":"test",)"
                        R"("launcher_currenv":"meta","launcher_version":"3.1.0",)"
                        R"("qv_device_id":"0f8fad5b-d9cb-469f-a165-70867728950e","account_source":""})");
  // Checks that the timestamp is in whole seconds since the epoch, with 5 seconds of slack.
  EXPECT_NEAR(static_cast<double>(body.DeviceTimestamp), static_cast<double>(std::time(nullptr)), 5);
  EXPECT_EQ(m.Url, "http://o/Rj3sYWbe/log_main");
  EXPECT_EQ(m.AppKey, "Rj3sYWbe");
}

TEST_F(Tracking, StagesPerEdition) {
  struct Case {
    const char* edition;
    bool firstInstall;
    const char* install;  // "" = nothing sent
    const char* download;
    const char* unpack;
    const char* verify;
  };
  // The editors use the same four stages whether or not this is a first install. The player sends
  // no install stage and switches its download and unpack names on that flag, while its
  // verification name stays the same. An unknown edition sends nothing at all.
  const Case cases[] = {
      {"Editor_Win64", true, "zb_install_launcher", "zb_download_package", "zb_unpackage", "zb_local_verification"},
      {"Overseas_Editor_Win64", false, "zb_install_launcher", "zb_download_package", "zb_unpackage",
       "zb_local_verification"},
      {"Mobile_Win64", true, "", "zb_download_player", "zb_unpackage_player", "zb_verification_player"},
      {"Mobile_Win64", false, "", "zb_update_player", "zb_updateunzip_player", "zb_verification_player"},
      {"Other_Win64", true, "", "", "", ""},
  };
  // Cuts the stage name out of the message text. 11 is the length of the searched key with its
  // colon and opening quote, so the name runs from there to the next quote. An empty body gives an
  // empty string.
  auto kindOf = [](const ETBody& body) {
    const std::string text = body->ConstructETMessage().Body;
    const auto at = text.find(R"("qv_kind":")");
    return at == std::string::npos ? std::string() : text.substr(at + 11, text.find('"', at + 11) - at - 11);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.edition) + (c.firstInstall ? " first" : " update"));
    prepare(c.edition);
    trackingValues().isFirstInstall = c.firstInstall;
    EXPECT_EQ(kindOf(PostZBInstall()), c.install);
    EXPECT_EQ(kindOf(PostDownloadMessage(true)), c.download);
    EXPECT_EQ(kindOf(PostDecompressMessage(std::chrono::steady_clock::now(), false)), c.unpack);
    EXPECT_EQ(kindOf(PostVerifyMessage(true)), c.verify);
  }
  // Nothing to send means an empty message.
  prepare("Mobile_Win64");
  const ETMessage nil = PostZBInstall()->ConstructETMessage();
  EXPECT_TRUE(nil.Body.empty() && nil.Url.empty() && nil.AppKey.empty());
}

TEST_F(Tracking, Durations) {
  using namespace std::chrono;
  // Taken before the start times are moved back from it, so each measured duration is at least its
  // offset. The upper limits are loose enough for a slow machine.
  const auto now = steady_clock::now();
  prepare("Mobile_Win64");
  trackingValues().verifyStartTime = now - milliseconds(1500);
  trackingValues().downloadStartTime = now - seconds(10);
  // The record is kept: a pointer into the returned one would dangle after this line.
  auto verifyPlayer = PostVerifyMessage(true);
  auto* player = dynamic_cast<MobileOverseasETBody*>(verifyPlayer.get());
  ASSERT_NE(player, nullptr);
  // Milliseconds for the player's verification.
  EXPECT_GE(player->Deltatime, 1500);
  EXPECT_LT(player->Deltatime, 1500 + 60000);
  // The download start is set as well, yet the player's verification does not report a total.
  EXPECT_EQ(player->Totaltime, 0);

  prepare("Editor_Win64");
  trackingValues().verifyStartTime = now - milliseconds(1500);
  trackingValues().downloadStartTime = now - seconds(10);
  auto verify = PostVerifyMessage(true);
  // The cast shows which kind of record the edition produced; the assertion stops the test before
  // a null pointer is used.
  auto* editor = dynamic_cast<EditorETBody*>(verify.get());
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->Time, 0);
  // The total runs from the download start, 10 seconds back, and DealTime from the verification
  // start, 1.5 seconds back. Both are in seconds: a DealTime in milliseconds would be 1500 and
  // break the limit of 60.
  EXPECT_GE(editor->TotalTime, 10);
  EXPECT_GE(editor->DealTime, 1.5);
  EXPECT_LT(editor->DealTime, 60);
  auto unpack = PostDecompressMessage(now, true);
  auto* unpackBody = dynamic_cast<EditorETBody*>(unpack.get());
  ASSERT_NE(unpackBody, nullptr);
  // Time reaches back to the download start; the unpack start passed in is too recent to give 10
  // seconds.
  EXPECT_GE(unpackBody->Time, 10);
  EXPECT_EQ(unpackBody->TotalTime, 0);
}

TEST(TrackingNumbers, WrittenAsTheCollectorsExpect) {
  // The pairs mark where the notation changes, as in JavaScript's number text: 0.000001 and 1e20
  // are still written out, 1e-7 and 1e21 use an exponent. The exponent is not padded, so it is
  // 1e-7 where printf would give 1e-07.
  const std::pair<double, const char*> cases[] = {
      {0, "0"},         {1500, "1500"},     {1.5, "1.5"},   {0.000001, "0.000001"}, {1e-7, "1e-7"},
      {1e21, "1e+21"},  {123456789.125, "123456789.125"}, {-2.5, "-2.5"}, {1e20, "100000000000000000000"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(formatNumber(value), text) << value;
}

TEST(DeviceIdentity, MachineGuidMustHave36Characters) {
  const std::string good = "0f8fad5b-d9cb-469f-a165-70867728950e";
  EXPECT_EQ(machineGuidFrom(good).guid, good);
  EXPECT_TRUE(machineGuidFrom(good).error.empty());
  // One character short, one too many, and empty: each gives no GUID and an error quoting the
  // input.
  for (const std::string& bad : {good.substr(1), good + "a", std::string()}) {
    const GuidResult r = machineGuidFrom(bad);
    EXPECT_EQ(r.guid, "");
    EXPECT_EQ(r.error, "HostID incorrect: \"" + bad + "\"\n");
  }
  // A failed read passes its own message on unchanged, without the added text or newline.
  const GuidResult failed = machineGuidFrom(platform::Error{"no such key"});
  EXPECT_EQ(failed.guid, "");
  EXPECT_EQ(failed.error, "no such key");
}

TEST(DeviceIdentity, InstallLanguageTable) {
  struct Case {
    platform::InstallLanguage read;
    const char* tag;
    bool error;
  };
  // A code is matched without regard to letter case. One of four digits that is not in the table
  // gives undefine without an error, while one of the wrong length is an error too. With an empty
  // code the tag is used, if it is a known one.
  const Case cases[] = {
      {{"0409", ""}, "en-US", false},    {{"1C09", ""}, "en-ZA", false},   {{"0c04", ""}, "undefine", false},
      {{"0407", ""}, "undefine", false}, {{"04090", ""}, "undefine", true}, {{"040", ""}, "undefine", true},
      {{"", "zh-CN"}, "zh-CN", false},   {{"", "en-029"}, "en-029", false}, {{"", "de-DE"}, "undefine", false},
      {{"", "C"}, "undefine", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.read.code + "/" + c.read.tag);
    const LanguageResult r = languageFrom(c.read);
    EXPECT_EQ(r.tag, c.tag);
    EXPECT_EQ(!r.error.empty(), c.error);
  }
  // Guards the table against lost or added entries.
  EXPECT_EQ(languageTags().size(), 23u);
  const LanguageResult failed = languageFrom(platform::Error{"denied"});
  EXPECT_EQ(failed.tag, "undefine");
  EXPECT_EQ(failed.error, "denied");
}

TEST(DeviceIdentity, TimeZoneText) {
  // Offsets are in seconds, positive to the east. The sign is split off before dividing: -12600 is
  // 3 hours 30 minutes behind, so GMT-03:30 and not GMT-04:30.
  const std::pair<long, const char*> cases[] = {
      {8 * 3600, "GMT+08:00"}, {-5 * 3600, "GMT-05:00"}, {5 * 3600 + 1800, "GMT+05:30"},
      {0, "GMT+00:00"},        {5 * 3600 + 2700, "GMT+05:45"}, {-(3 * 3600 + 1800), "GMT-03:30"},
  };
  for (const auto& [offset, text] : cases) EXPECT_EQ(timeZoneText(offset), text);
}

}  // namespace
