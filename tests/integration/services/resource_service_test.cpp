// The resource service client against the real devserver: held replies, the environment
// tables, and every failure path with its notice and log line.
#include <gtest/gtest.h>

#include <thread>

#include "devserver.h"
#include "service_test_support.h"
#include "services/get_resources_uri.h"
#include "services/http_client.h"

using namespace launcher;
using namespace testing_support;

namespace {

// The tests run the resource client over real HTTP against a Devserver started with this state and
// compare the returned records with the requests the server logged under "query". Replies are held
// for the whole process, so the fixture clears them around its tests, and a loop over cases clears
// them itself on each pass. Paths that end the process run as death tests, matched on the boxes
// and log lines sent to standard error. The HttpClient tests need no fixture, but those that
// change the shared limits must put them back.
const char* kState = R"({
  "current": {"online": {"Editor_Win64": "1.0.0", "Mobile_Win64": "5.0.0"}, "test": {"Editor_Win64": "0.9-test"}},
  "versions": {"Editor_Win64": {
    "1.0.0": {"resources": [{"id": 1, "path": "1.0.0.7z", "ossKey": "Editor_Win64/1.0.0.7z", "fileSize": 20000000, "sha1": "AB"}]},
    "0.9-test": {"resources": [{"id": 2, "path": "0.9-test.7z", "ossKey": "t/0.9.7z", "fileSize": 1, "sha1": "CD"}]}}}
})";

class ResourceService : public EditorServiceTest {};

TEST_F(ResourceService, FetchesOnceAndHoldsTheReplies) {
  Devserver server({}, kState);
  pointServicesAt(server.base());

  // The first call fills the held record; the state's "current" table maps "online" to 1.0.0 for
  // this edition.
  const VersionMessage version = GetVersionMessageInstance("online");
  EXPECT_EQ(version.Version, "1.0.0");
  EXPECT_EQ(version.CdnUri, server.base() + "/cdn/");  // the reply's key is "cnduri"
  const ResourcesMessage list = CustomResourcesMessageInstance("online", version.Version);
  ASSERT_EQ(list.Resources.size(), 1u);
  EXPECT_EQ(list.Resources[0].OssKey, "Editor_Win64/1.0.0.7z");
  EXPECT_EQ(list.Resources[0].FileSize, 20000000);

  // Held: another environment or version gets the first replies without a request.
  EXPECT_EQ(GetVersionMessageInstance("test").Version, "1.0.0");
  // The state does have a 0.9-test list, with id 2, so getting 1.0.0 here shows the held list was
  // returned and nothing was fetched.
  EXPECT_EQ(CustomResourcesMessageInstance("test", "0.9-test").Version, "1.0.0");
  // The file list is consulted before the environment table, so even an unknown key returns it.
  EXPECT_EQ(CustomResourcesMessageInstance("prod", "x").Version, "1.0.0");

  const auto queries = server.records("query");
  // Five client calls, two requests. The size is asserted because the next lines index both
  // records.
  ASSERT_EQ(queries.size(), 2u);
  EXPECT_EQ(queries[0]["target"], "/online/resource/Shipping/GetVersion?name=Editor_Win64");
  EXPECT_EQ(queries[1]["target"], "/online/resource/Shipping/Res?name=Editor_Win64&version=1.0.0");
}

// The state has no "meta" table, which does not matter here: the test looks at the request target
// and ignores the reply.
TEST_F(ResourceService, EnvironmentKeyIsLowerCasedAndEditionsShareTheName) {
  struct Case {
    const char* edition;
    const char* env;
    const char* expectedTarget;
  };
  const Case cases[] = {
      {"Editor_Win64", "TEST", "/test/resource/Shipping/GetVersion?name=Editor_Win64"},
      {"Editor_Win64", "Online", "/online/resource/Shipping/GetVersion?name=Editor_Win64"},
      {"Overseas_Editor_Win64", "meta", "/meta/resource/Shipping/GetVersion?name=Editor_Win64"},
      {"Mobile_Win64", "online", "/online/resource/Shipping/GetVersion?name=Mobile_Win64"},
  };
  Devserver server({}, kState);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.edition) + " " + c.env);
    // Without this the first case's held version would answer the later ones, no request would be
    // logged, and back() would still show the first target.
    resetHeldReplies();
    setEdition(c.edition);
    // Both tables are refilled on each pass because the previous pass emptied one of them.
    // Mobile_Win64 is also asked through the overseas table: the domestic one serves the exact key
    // Editor_Win64 here.
    pointServicesAt(server.base());
    // The two tables differ: the overseas one must be the one asked.
    if (std::string(c.edition) != "Editor_Win64") serviceSettings().domesticApiBase.clear();
    else serviceSettings().overseasApiBase.clear();
    GetVersionMessageInstance(c.env);
    // The server lives through the whole loop, so the newest record is the one this case caused.
    EXPECT_EQ(server.records("query").back()["target"], c.expectedTarget);
  }
}

TEST_F(ResourceService, ConcurrentFirstFetchSendsOneRequest) {
  // The slow fault keeps the first reply pending, which gives the second thread time to call while
  // nothing is held yet.
  Devserver server({"--fault", "/resource/Shipping/GetVersion:slow=200"}, kState);
  pointServicesAt(server.base());
  VersionMessage a, b;
  // Each thread writes its own record, and both are read after the joins, so the test itself needs
  // no lock.
  std::thread first([&] { a = GetVersionMessageInstance("online"); });
  std::thread second([&] { b = GetVersionMessageInstance("online"); });
  first.join();
  second.join();
  EXPECT_EQ(a.Version, "1.0.0");
  EXPECT_EQ(b.Version, "1.0.0");
  // A second query would mean that both threads found nothing held and each went to the network.
  EXPECT_EQ(server.records("query").size(), 1u);
}

// A reply that cannot be decoded is no failure for the version call: the process goes on with the
// fields that did decode, and an empty Version is held like a good one.
TEST_F(ResourceService, UndecodableOrOddVersionRepliesAreHeldAsDecoded) {
  struct Case {
    const char* name;
    std::vector<std::string> faults;
    const char* version;
    const char* cdnUri;
  };
  const Case cases[] = {
      {"malformed", {"/resource/Shipping/GetVersion:malformed"}, "", ""},
      {"cdnUri key", {"/resource/Shipping/GetVersion:body={\"cdnUri\":\"http://x/\",\"version\":\"2.0\"}"}, "2.0", ""},
      {"wrong kind", {"/resource/Shipping/GetVersion:body={\"version\":5}"}, "", ""},
      {"no version", {"/resource/Shipping/GetVersion:body={\"name\":\"x\"}"}, "", ""},
      {"empty body", {"/resource/Shipping/GetVersion:body="}, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    resetHeldReplies();
    // Each fault becomes a flag and its value, so the first case starts the server with "--fault"
    // and "/resource/Shipping/GetVersion:malformed".
    std::vector<std::string> args;
    for (const auto& f : c.faults) {
      args.push_back("--fault");
      args.push_back(f);
    }
    // Faults are fixed when the server starts, so each case gets its own server and the services
    // are pointed at it anew.
    Devserver server(args, kState);
    pointServicesAt(server.base());
    const VersionMessage v = GetVersionMessageInstance("online");
    EXPECT_EQ(v.Version, c.version);
    EXPECT_EQ(v.CdnUri.substr(0, std::string(c.cdnUri).size()), c.cdnUri);
    // The record must be present even when its fields are empty; presence, not content, marks it
    // as held.
    ASSERT_TRUE(heldReplies().versionMessageInstance.has_value());
  }
}

TEST_F(ResourceService, VersionWithoutReplyEndsWithNotice3) {
  pointServicesAt(deadBase());
  // The call ends the process, so it runs in a child; the parent's held replies stay empty for the
  // next check.
  EXPECT_EXIT(GetVersionMessageInstance("online"), ::testing::ExitedWithCode(1),
              OutputContains("get version message fail!url:http://127.0.0.1:1/online/resource/Shipping/GetVersion"
                             "\\?name=Editor_Win64 err:.*BOX\\[网络异常\\] 获取.*的版本信息失败!请检查网络环境后重试"));
  // An empty base forms no request: the same path.
  serviceSettings().domesticApiBase["online"] = "";
  // The environment name is part of the base, as pointServicesAt writes it, so with an empty base
  // the logged URL starts at "/resource" without "/online".
  EXPECT_EXIT(GetVersionMessageInstance("online"), ::testing::ExitedWithCode(1),
              OutputContains("get version message fail!url:/resource/Shipping/GetVersion\\?name=Editor_Win64 err:.*"
                             "BOX\\[网络异常\\]"));
}

TEST_F(ResourceService, UnknownEnvironmentEndsBeforeAnyRequest) {
  Devserver server({}, kState);
  pointServicesAt(server.base());
  for (const char* env : {"prod", ""}) {
    EXPECT_EXIT(GetVersionMessageInstance(env), ::testing::ExitedWithCode(1),
                "BOX\\[Error\\] config.json \"env\" 字段填写错误");
  }
  // Even with a reply held, the URL is built first.
  GetVersionMessageInstance("online");
  // The parent now holds a version, yet the bad key still ends the child instead of being answered
  // from the held reply.
  EXPECT_EXIT(GetVersionMessageInstance("prod"), ::testing::ExitedWithCode(1), "字段填写错误");
  // The one query is the "online" call; the calls with a bad key added none.
  EXPECT_EQ(server.records("query").size(), 1u);
}

TEST_F(ResourceService, ResourceListFailures) {
  // No reply: the two log lines and notice 4.
  pointServicesAt(deadBase());
  // The child must print the log lines before the box, since the pattern names them in that order.
  EXPECT_EXIT(CustomResourcesMessageInstance("online", "1.0.0"), ::testing::ExitedWithCode(1),
              OutputContains("ResourcesMessage request fail: Re-request per 2 second!.*Get \"http://127.0.0.1:1/online/"
                             "resource/Shipping/Res\\?name=Editor_Win64&version=1.0.0\".*BOX\\[网络异常\\] 无法获取.*"
                             "相关资源信息!"));
  // A version text no request can be formed from takes the same path.
  Devserver server({"--fault", "/resource/Shipping/Res:empty"}, kState);
  pointServicesAt(server.base());
  // The server is up and would answer with an empty list, which has its own box caption, so
  // matching the network caption shows that the line break stopped the request itself.
  EXPECT_EXIT(CustomResourcesMessageInstance("online", "1.0\n0"), ::testing::ExitedWithCode(1),
              OutputContains("ResourcesMessage request fail.*BOX\\[网络异常\\]"));
  // An empty list: notice 10 with the full request URL. Any port: on Windows the death test's child
  // runs the test again and so talks to a server of its own.
  EXPECT_EXIT(CustomResourcesMessageInstance("online", "1.0.0"), ::testing::ExitedWithCode(1),
              "BOX\\[错误\\] http://127\\.0\\.0\\.1:.*/online/resource/Shipping/Res\\?name=Editor_Win64&version=1\\.0\\.0 "
              "获取的资源为空！");
}

TEST_F(ResourceService, UndecodableListShowsNotice8ThenEndsOnTheEmptyList) {
  Devserver server({"--fault", "/resource/Shipping/Res:malformed"}, kState);
  pointServicesAt(server.base());
  // Notice 8 does not end the process by itself. The malformed body leaves no files, and the
  // empty-list check after it exits with 1, so both boxes must appear in one run.
  EXPECT_EXIT(CustomResourcesMessageInstance("online", "1.0.0"), ::testing::ExitedWithCode(1),
              OutputContains("ResourcesMessage Decode fail:.*BOX\\[错误\\] 获取的launcher版本分发信息无法正确json解析! "
                             "ErrorType:.*BOX\\[错误\\] .* 获取的资源为空！"));
}

TEST_F(ResourceService, UndecodableListWithFilesGoesOn) {
  // The files decode before the bad field: notice 8 informs, the list is held as decoded.
  Devserver server({"--fault",
                    "/resource/Shipping/Res:body={\"resources\":[{\"id\":3,\"path\":\"a.7z\"}],\"statusCode\":\"x\"}"},
                   kState);
  pointServicesAt(server.base());
  // Called directly and not as a death test: returning at all shows that one decoded file is
  // enough to go on.
  const ResourcesMessage list = CustomResourcesMessageInstance("online", "1.0.0");
  ASSERT_EQ(list.Resources.size(), 1u);
  EXPECT_EQ(list.Resources[0].Id, 3);
}

TEST(HttpClient, RefusesAnOversizedReply) {
  Devserver server({"--fault", "/health:body=0123456789"});
  // The limits are shared by the whole process. The body has 10 bytes against a maximum of 5, so
  // the reply must be refused.
  http::limits().maxBody = 5;
  auto reply = http::Get(server.base() + "/health");
  // Restored before the assertions, because a failed ASSERT leaves the test at once and would keep
  // the small limit for later tests.
  http::limits() = http::Limits{};
  ASSERT_FALSE(reply.ok());
  EXPECT_NE(reply.error().find("reply larger than 5 bytes"), std::string::npos) << reply.error();
}

TEST(HttpClient, PostsJsonWithTheNamedHeaders) {
  Devserver server;
  auto reply = http::PostJson(server.base() + "/Wk9xTjRh/log_main", R"({"a":1})", {{"X-MCS-AppKey", "Wk9xTjRh"}});
  ASSERT_TRUE(reply.ok()) << reply.error();
  const auto records = server.records("tracking");
  ASSERT_EQ(records.size(), 1u);
  // The caller passed just the app key header, so the content type comes from PostJson.
  EXPECT_EQ(records[0]["contentType"], "application/json");
  EXPECT_EQ(records[0]["appKey"], "Wk9xTjRh");
  EXPECT_EQ(records[0]["body"], R"({"a":1})");
}

TEST(HttpClient, GivesUpOnAStalledReply) {
  Devserver server({"--fault", "/health:slow=3000"});
  // The total time allowed is far shorter than the delay the fault puts on the reply, so the
  // request has to give up by itself.
  http::limits().total = std::chrono::milliseconds(500);
  auto reply = http::Get(server.base() + "/health");
  http::limits() = http::Limits{};
  EXPECT_FALSE(reply.ok());
}

}  // namespace
