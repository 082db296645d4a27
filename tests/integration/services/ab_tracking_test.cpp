// A/B switches and tracking posts against the real devserver: what was sent, in order.
#include <gtest/gtest.h>

#include "devserver.h"
#include "service_test_support.h"
#include "services/qv_get_version.h"
#include "tracking/device_identity.h"
#include "tracking/event_tracking.h"

using namespace launcher;
using namespace testing_support;

namespace {

// Used both as the launcher's device id and as the key under abGroups, so the server finds the
// groups meant for this device.
const char* kDevice = "0f8fad5b-d9cb-469f-a165-70867728950e";

// Known versions: 2.0 and 2.1 have files; anything else has none.
std::string stateWith(const std::string& groups) {
  // The groups text is pasted in unparsed, so it must itself be a complete JSON object.
  return R"({"current": {"online": {"Editor_Win64": "1.0.0"}},
    "versions": {"Editor_Win64": {
      "2.0": {"resources": [{"id": 1, "path": "2.0.7z", "ossKey": "a", "fileSize": 1, "sha1": "AB"}]},
      "2.1": {"resources": [{"id": 2, "path": "2.1.7z", "ossKey": "b", "fileSize": 1, "sha1": "CD"}]}}},
    "abGroups": {")" + std::string(kDevice) + R"(": )" + groups + "}}";
}

class AbAndTracking : public ::testing::Test {
 protected:
  void SetUp() override { prepare(); }
  void TearDown() override { resetAllServiceState(); }
  // Static and callable again within a test, so that one test can run several cases from the same
  // start. The reset comes first because everything after it fills the state it clears. The device
  // id and versions are set by hand, which makes the request bodies predictable on any machine.
  static void prepare(const std::string& env = "online") {
    resetAllServiceState();
    setEdition("Editor_Win64");
    captureBoxesAndLog();
    auto& t = trackingValues();
    t.trackingParamsReady = true;
    t.deviceId = kDevice;
    t.lastVersion = "1.0.0";
    envValues().currentEnv = env;
    VersionMessage v;
    v.Version = "1.0.0";
    heldReplies().versionMessageInstance = v;
  }
};

TEST_F(AbAndTracking, SwitchTable) {
  struct Case {
    const char* name;
    const char* env;
    const char* groups;
    const char* result;
    bool forceUpdate;
    std::vector<std::string> received, isNew, joined, newJoined;
    std::vector<std::vector<std::string>> joins;  // qv_ab_vid_list of each join sent
  };
  // How to read a row: has_join 0 leads to a join post, has_join 1 sends none, yet the vid lands
  // in the joined list either way. In the second row is_new_member_day is true, so v2 is also in
  // both new-member lists. Rows where no switch applies expect forceUpdate true, the value it
  // starts with; an opt switch turns it false even when its version has no files, as with 9.9.
  const Case cases[] = {
      {"forced, not yet joined", "online",
       R"({"con_zb_online_cn_force_update": {"vid": "v1", "is_new_member_day": false, "has_join": 0, "val": "2.0"}})",
       "2.0", true, {"v1"}, {}, {"v1"}, {}, {{"v1"}}},
      {"optional, already joined", "online",
       R"({"con_zb_online_cn_opt_update": {"vid": "v2", "is_new_member_day": true, "has_join": 1, "val": "2.1"}})",
       "2.1", false, {"v2"}, {"v2"}, {"v2"}, {"v2"}, {}},
      {"meta sees only online switches", "meta",
       R"({"con_zb_online_cn_force_update": {"vid": "v1", "has_join": 0, "val": "2.0"}})", "", true, {"v1"}, {}, {},
       {}, {}},
      {"meta switch in meta", "meta",
       R"({"con_zb_meta_cn_opt_update": {"vid": "m1", "has_join": 0, "val": "2.0"}})", "2.0", false, {"m1"}, {},
       {"m1"}, {}, {{"m1"}}},
      {"version without files", "online",
       R"({"con_zb_online_cn_opt_update": {"vid": "v3", "has_join": 1, "val": "9.9"}})", "", false, {"v3"}, {},
       {"v3"}, {}, {}},
      {"another experiment", "online", R"({"some_other_experiment": {"vid": "x1", "has_join": 0, "val": "2.0"}})", "",
       true, {"x1"}, {}, {}, {}, {}},
      // The walk meets keys in sorted order here: force, then opt, whose version wins.
      {"both switches", "online",
       R"({"con_zb_online_cn_force_update": {"vid": "f", "has_join": 0, "val": "2.0"},
           "con_zb_online_cn_opt_update": {"vid": "o", "has_join": 0, "val": "2.1"}})",
       "2.1", false, {"f", "o"}, {}, {"f", "o"}, {}, {{"f"}, {"f", "o"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    prepare(c.env);
    // Each row gets its own server, so the records counted below belong to this row alone.
    Devserver server({}, stateWith(c.groups));
    pointServicesAt(server.base());

    EXPECT_EQ(handleSwitches(), c.result);
    const AbValues& ab = abValues();
    EXPECT_EQ(ab.forceUpdate, c.forceUpdate);
    EXPECT_EQ(ab.ReceivedVidList, c.received);
    EXPECT_EQ(ab.IsNewMemberVidList, c.isNew);
    EXPECT_EQ(ab.HasJoindVidList, c.joined);
    EXPECT_EQ(ab.NewMemberJoindVidList, c.newJoined);

    const auto queries = server.records("abQuery");
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_EQ(queries[0]["appKey"], "Wk9xTjRh");
    EXPECT_EQ(queries[0]["contentType"], "application/json");
    // Compared as whole text, so key order and spacing count too. Only currenv follows the row's
    // environment; launcher_currenv stays online in the meta rows as well.
    EXPECT_EQ(queries[0]["body"],
              std::string(R"({"qv_device_id":")") + kDevice +
                  R"(","audience_parameter_string_map":{"currenv":")" + c.env +
                  R"(","launcher_currenv":"online","launcher_version":"3.1.0","local_version_name":"1.0.0"}})");
    const auto joins = server.records("join");
    ASSERT_EQ(joins.size(), c.joins.size());
    for (size_t i = 0; i < joins.size(); ++i) {
      const auto body = nlohmann::json::parse(joins[i]["body"].get<std::string>());
      // Each join carries the list gathered so far, not just the new vid: with both switches the
      // first post has f and the second f and o.
      EXPECT_EQ(body["qv_ab_vid_list"].get<std::vector<std::string>>(), c.joins[i]);
      EXPECT_EQ(joins[i]["appKey"], "Wk9xTjRh");
    }
    // A valid group version replaces the held file list.
    if (*c.result) {
      // Reading the first character separates rows that expect a version from those that expect
      // none; for the latter the held list must still be unset, as prepare left it.
      EXPECT_EQ(heldReplies().resourcesMessageInstance->Version, c.result);
    } else {
      EXPECT_FALSE(heldReplies().resourcesMessageInstance.has_value());
    }
  }
}

TEST_F(AbAndTracking, UnreachableOrRefusingServiceTakesNoGroup) {
  Devserver server({}, stateWith(R"({"con_zb_online_cn_force_update": {"vid": "v1", "val": "2.0"}})"));
  pointServicesAt(server.base());
  // Only the A/B address is dead. The running server does hold a matching group, so an empty
  // result can come only from the failed request.
  serviceSettings().abServiceBase = deadBase();
  EXPECT_EQ(handleSwitches(), "");
  EXPECT_TRUE(abValues().ReceivedVidList.empty());

  // A wrong application key: the service refuses, the reply has no groups.
  prepare();
  pointServicesAt(server.base());
  serviceSettings().domesticEditorAppKey = "nope";
  EXPECT_EQ(handleSwitches(), "");
  EXPECT_TRUE(abValues().ReceivedVidList.empty());
  EXPECT_TRUE(abValues().forceUpdate);

  // An undecodable reply is logged and dropped.
  prepare();
  // The state holds a group that would apply, so the empty result is due to the spoiled reply and
  // not to a lack of groups.
  Devserver broken({"--fault", "/abtest/v5/getSingleAppConfig:malformed"},
                   stateWith(R"({"con_zb_online_cn_force_update": {"vid": "v1", "val": "2.0"}})"));
  pointServicesAt(broken.base());
  EXPECT_EQ(handleSwitches(), "");
  EXPECT_TRUE(abValues().ReceivedVidList.empty());
}

TEST_F(AbAndTracking, PostsReachTheCollectorInOrder) {
  Devserver server;
  pointServicesAt(server.base());
  setEdition("Editor_Win64");
  // Makes the install message report an update, which the check of the first post's event relies
  // on.
  trackingValues().isFirstInstall = false;
  const ETMessage install = PostZBInstall()->ConstructETMessage();
  install.HttpPost();
  const ETMessage download = PostDownloadMessage(false)->ConstructETMessage();
  download.HttpPost();
  setEdition("Overseas_Editor_Win64");
  const ETMessage overseas = InitZBLauncherETBody("zb_update_launcher", "", true, 0, 0, 0).ConstructETMessage();
  overseas.HttpPost();
  setEdition("Mobile_Win64");
  PostZBInstall()->ConstructETMessage().HttpPost();  // nothing for the player
  const ETMessage player = PostVerifyMessage(true)->ConstructETMessage();
  player.HttpPost();

  const auto posts = server.records("tracking");
  // Five HttpPost calls but four records: the player's install message must not reach the
  // collector.
  ASSERT_EQ(posts.size(), 4u);
  const ETMessage* sent[] = {&install, &download, &overseas, &player};
  // One key per edition, so the first two posts share theirs. Each key must arrive both in the
  // path and as the application key.
  const char* keys[] = {"Wk9xTjRh", "Wk9xTjRh", "Tm1QdXZr", "Rj3sYWbe"};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(posts[i]["body"], sent[i]->Body);
    EXPECT_EQ(posts[i]["pathKey"], keys[i]);
    EXPECT_EQ(posts[i]["appKey"], keys[i]);
    EXPECT_EQ(posts[i]["contentType"], "application/json");
  }
  EXPECT_NE(posts[0]["body"].get<std::string>().find(R"("event":"update")"), std::string::npos);
  // The editor's message carries the result as a quoted string, the player's as a bare JSON
  // boolean.
  EXPECT_NE(posts[1]["body"].get<std::string>().find(R"("result":"false")"), std::string::npos);
  EXPECT_NE(posts[3]["body"].get<std::string>().find(R"("result":true)"), std::string::npos);
}

TEST_F(AbAndTracking, FailedPostsAreDropped) {
  pointServicesAt(deadBase());
  PostZBInstall()->ConstructETMessage().HttpPost();  // unreachable: returns all the same
  ETMessage bad{R"({"a":1})", "http://127.0.0.1:1/\x01", "k"};
  // The control character in the URL makes the request impossible to build. Status 5 proves that
  // HttpPost returned, since the exit after it is what sets that status; the text is matched
  // against the child's standard error.
  EXPECT_EXIT((bad.HttpPost(), std::exit(5)), ::testing::ExitedWithCode(5), "http NewRequest failed! ");
}

TEST_F(AbAndTracking, IdentityIsGatheredOnceAndFetchesTheOnlineVersion) {
  // The fixture has already filled these values and marked them ready; without both resets nothing
  // would be gathered or fetched.
  resetTrackingValues();
  resetHeldReplies();
  Devserver server({}, stateWith("{}"));
  pointServicesAt(server.base());
  InitializeEventTrackingParams();
  // A reference, not a copy, so the checks further down see what the later calls change.
  const TrackingValues& t = trackingValues();
  EXPECT_TRUE(t.trackingParamsReady);
  EXPECT_EQ(t.deviceId, GetMachineGuid().guid);
  EXPECT_EQ(t.localLanguage, GetLocalLanguage().tag);
  EXPECT_EQ(t.localTimeZone, GetLocalTimeZone());
  EXPECT_EQ(t.localTimeZone.substr(0, 3), "GMT");
  ASSERT_EQ(server.records("query").size(), 1u);
  EXPECT_EQ(server.records("query")[0]["target"], "/online/resource/Shipping/GetVersion?name=Editor_Win64");
  EXPECT_EQ(heldReplies().versionMessageInstance->Version, "1.0.0");

  // Once: a second call neither gathers again nor asks again.
  trackingValues().deviceId = "kept";
  trackingValues().localLanguage = "kept";
  InitializeEventTrackingParams();
  EXPECT_EQ(t.deviceId, "kept");
  EXPECT_EQ(t.localLanguage, "kept");
  EXPECT_EQ(server.records("query").size(), 1u);

  // A version already held is not fetched again.
  resetTrackingValues();
  InitializeEventTrackingParams();
  EXPECT_EQ(t.deviceId, GetMachineGuid().guid);
  EXPECT_EQ(server.records("query").size(), 1u);
}

}  // namespace
