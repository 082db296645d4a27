// HTTPS as in production, against the devserver's TLS mode: the service client and the downloader
// trust the CA that the override file names; a certificate for another name, an expired one and one
// from an unknown CA are refused, end the way an unreachable service does and store nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "devserver.h"
#include "download/download_values.h"
#include "download/multi_thread_file_downloader.h"
#include "integration/download/download_test_support.h"
#include "service_test_support.h"
#include "services/http_client.h"
#include "support/wine.h"

using namespace launcher;
using namespace testing_support;

namespace {

const char* kState = R"({
  "current": {"online": {"Editor_Win64": "1.0.0"}},
  "versions": {"Editor_Win64": {
    "1.0.0": {"resources": [{"id": 1, "path": "1.0.0.7z", "ossKey": "a", "fileSize": 1, "sha1": "AB"}]}}}
})";

// A certificate the client must refuse, and how each TLS stack words the refusal.
struct Refusal {
  const char* kind;  // the devserver's --tls KIND
  const char* openssl;
  const char* schannel;
};

const Refusal kRefusals[] = {
    {"wrong-name", "no alternative certificate subject name matches target host name",
     "failed to match connection hostname"},
    {"expired", "certificate has expired", "CERT_TRUST_IS_NOT_TIME_VALID"},
    {"unknown-ca", "unable to get local issuer certificate", "CERT_TRUST_IS_PARTIAL_CHAIN"},
};

std::string refusalText(const Refusal& r) {
#ifdef _WIN32
  return r.schannel;
#else
  return r.openssl;
#endif
}

// libcurl's text for CURLE_PEER_FAILED_VERIFICATION, the code of all three refusals on both systems.
constexpr const char* kPeerNotOk = "SSL peer certificate or SSH remote key was not OK";

class Https : public EditorServiceTest {
 protected:
  void TearDown() override {
    downloadSettings() = DownloadSettings{};
    EditorServiceTest::TearDown();
  }
};

TEST_F(Https, TrustsTheOverrideFilesCaAndTheDevserverAnswersInHttps) {
  Devserver server({"--tls", "good"}, kState);
  TempDir app;
  app.write(kServiceOverrideFile, server.overrideJson());
  ASSERT_TRUE(applyServiceOverride(app.str()).ok());
  ASSERT_EQ(serviceSettings().caFile, server.caFile());

  auto health = http::Get(server.base() + "/health");
  ASSERT_TRUE(health.ok()) << health.error();
  EXPECT_EQ(health.value().body, "ok\n");
  const VersionMessage version = GetVersionMessageInstance("online");
  EXPECT_EQ(version.Version, "1.0.0");
  EXPECT_EQ(version.CdnUri, server.base() + "/cdn/") << "the devserver names itself as asked, in https";
  EXPECT_EQ(CustomResourcesMessageInstance("online", "1.0.0").CdnUri, server.base() + "/cdn/");

  // As shipped, only the system's store counts, and it does not hold the test CA. Wine's Schannel
  // checks no certificate at all unless libcurl is given a CA file, so this holds off Wine only.
  if (!wineVersion().empty()) return;
  serviceSettings().caFile.clear();
  auto refused = http::Get(server.base() + "/health");
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("unable to get local issuer certificate"), std::string::npos) << refused.error();
}

TEST_F(Https, RefusedCertificatesEndLikeAnUnreachableService) {
  // The first row is the service nobody answers for; every refusal must end the same way.
  std::vector<std::optional<Refusal>> rows = {std::nullopt};
  for (const auto& r : kRefusals) rows.emplace_back(r);
  for (const auto& row : rows) {
    SCOPED_TRACE(row ? row->kind : "unreachable");
    std::unique_ptr<Devserver> server;
    std::string why = "Couldn't connect to server";
    if (row) {
      server = std::make_unique<Devserver>(std::vector<std::string>{"--tls", row->kind}, kState);
      pointServicesAt(server->base());
      serviceSettings().caFile = server->caFile();
      why = std::string(kPeerNotOk) + ": .*" + refusalText(*row);
    } else {
      pointServicesAt(deadBase());
    }
    // Any port: on Windows the death test's child runs the test again, with servers of its own.
    const std::string url = (row ? "https://" + tlsHostName() + ":.*" : deadBase()) +
                            "/online/resource/Shipping/GetVersion";
    EXPECT_EXIT(GetVersionMessageInstance("online"), ::testing::ExitedWithCode(1),
                OutputContains("get version message fail!url:" + url + "\\?name=Editor_Win64 err:.*" + why +
                               ".*BOX\\[网络异常\\] 获取.*的版本信息失败!请检查网络环境后重试"));
    if (server) EXPECT_TRUE(server->records().empty()) << "no request got through the handshake";
  }
}

// The first connection gets the bad certificate, later ones the good one: the refused range request
// stores nothing, and the retry on a new connection fetches the file.
TEST_F(Https, DownloaderStoresNoByteFromARefusedConnectionAndRetries) {
  for (const auto& r : kRefusals) {
    SCOPED_TRACE(r.kind);
    resetDownloadValues();
    useQuickRetries();
    const std::string content = randomContent(200 * 1024, 5);
    TempDir dir;
    const auto served = dir.write("served.bin", content);
    const nlohmann::json state = {{"files", {{"pkg.7z", devserverPath(served)}}}};
    Devserver server({"--tls", std::string(r.kind) + ",1"}, state.dump());
    serviceSettings().caFile = server.caFile();

    MultiThreadFileDownloader d;
    d.fileSize = static_cast<std::int64_t>(content.size());
    d.url = server.base() + "/cdn/pkg.7z";
    d.fullFilePath = (dir.path() / "out" / "pkg.7z").string();
    d.Sha1 = sha1Hex(content);
    d.alignOffSet = alignOffSetFor(d.fileSize);
    // What the resume file holds when the refusal is seen (before the pause that precedes the retry).
    std::mutex mutex;
    std::optional<std::string> atRefusal;
    int refusals = 0;
    downloadSettings().sleep = [&](std::chrono::milliseconds) {
      std::lock_guard lock(mutex);
      if (!atRefusal) atRefusal = readFile(d.fullFilePath + ".tmp");
      // The downloader never gives up; a good certificate that is refused too would hold the test
      // for ever (a few seconds of quick retries are far more than one refusal needs).
      if (++refusals == 200) {
        std::fputs("the download is still refused after 200 attempts\n", stdout);
        std::fflush(stdout);
        std::_Exit(1);
      }
    };
    ::testing::internal::CaptureStderr();
    const auto result = d.Run();
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(result.ok()) << result.error();

    ASSERT_TRUE(atRefusal.has_value()) << "no request was refused: " << err;
    // The refused range goes back to the plan before its worker pauses, so another worker may have
    // fetched it on a good connection by then: what is stored is the served bytes or nothing.
    const std::string head = atRefusal->substr(0, std::min(atRefusal->size(), content.size()));
    size_t foreign = 0;
    for (size_t i = 0; i < head.size(); ++i) foreign += head[i] != '\0' && head[i] != content[i];
    EXPECT_EQ(foreign, 0u) << "bytes were stored from the refused connection";
    EXPECT_NE(err.find("http req range err : "), std::string::npos) << err;
    EXPECT_NE(err.find(refusalText(r)), std::string::npos) << err;
    EXPECT_EQ(readFile(d.fullFilePath), content);
    EXPECT_EQ(server.records("cdn").size(), 1u) << "only the request after the refused handshake arrived";
  }
}

}  // namespace
