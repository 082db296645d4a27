// The devserver's own contract, which the downloader and unpack tests rely on: publishing with
// 7-Zip, byte ranges, and the faults.
#include <gcrypt.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "devserver.h"
#include "services/http_client.h"
#include "support/temp_dir.h"
#include "unpack/block_map.h"

using namespace testing_support;
using launcher::http::Get;

namespace {

// Gives the digest as 40 lower-case hex digits, so comparing it with a listed "sha1" also pins the
// case in which the devserver writes its digests.
std::string sha1Hex(const std::string& bytes) {
  unsigned char digest[20];
  gcry_md_hash_buffer(GCRY_MD_SHA1, digest, bytes.data(), bytes.size());
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : digest) {
    // The high four bits go first: a byte 0x3c becomes "3c".
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

class DevserverContract : public ::testing::Test {
 protected:
  // Runs before each test with a fresh folder, so every test publishes the same two files and
  // shares no state with the others.
  void SetUp() override {
    game.write("WindowsNoEditor/ZB.exe", "game");
    std::string big(200000, '\0');
    // The values repeat every 251 bytes (0, 138, 25, ...), so the file is the same on each run
    // without being one repeated byte. Values reach 250, hence the cast to char.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) % 251);
    game.write("WindowsNoEditor/Content/data.bin", big);
  }
  TempDir game;
};

TEST_F(DevserverContract, TheOldWayListsOneSolidArchiveAndNoMap) {
  // Without "--env" the routes start directly at the base; the next test passes "test" and has to
  // put "/test" before each path.
  Devserver server({"--publish", game.str(), "--version", "2.0", "--no-block-map"});
  auto list = Get(server.base() + "/resource/Shipping/Res?name=Editor_Win64&version=2.0");
  ASSERT_TRUE(list.ok());
  const auto reply = nlohmann::json::parse(list.value().body);
  ASSERT_EQ(reply["resources"].size(), 1u);
  EXPECT_EQ(reply["resources"][0]["path"], "2.0.7z");
}

TEST_F(DevserverContract, PublishesAndServesRanges) {
  Devserver server({"--publish", game.str(), "--version", "2.0", "--env", "test"});
  auto version = Get(server.base() + "/test/resource/Shipping/GetVersion?name=Editor_Win64");
  ASSERT_TRUE(version.ok()) << version.error();
  EXPECT_EQ(nlohmann::json::parse(version.value().body)["version"], "2.0");

  auto list = Get(server.base() + "/test/resource/Shipping/Res?name=Editor_Win64&version=2.0");
  ASSERT_TRUE(list.ok());
  const auto reply = nlohmann::json::parse(list.value().body);
  // Must stop the test on failure: indexing a const JSON array past its end is undefined, and both
  // entries are read below.
  ASSERT_EQ(reply["resources"].size(), 2u);
  const auto& r = reply["resources"][0];
  EXPECT_EQ(r["path"], "2.0.7z");
  EXPECT_EQ(r["ossKey"], "Editor_Win64/2.0/2.0.7z");
  EXPECT_EQ(r["classification"], "package");
  // The block map beside it, served like the archive and matching its listed digest.
  const auto& map = reply["resources"][1];
  EXPECT_EQ(map["path"], "2.0.blockmap");
  EXPECT_EQ(map["classification"], "blockmap");
  // The two parts are joined with nothing between them, so "cdnUri" has to end in a slash;
  // "ossKey" starts without one.
  auto mapText = Get(reply["cdnUri"].get<std::string>() + map["ossKey"].get<std::string>());
  ASSERT_TRUE(mapText.ok());
  EXPECT_EQ(sha1Hex(mapText.value().body), map["sha1"]);
  auto decoded = launcher::decodeBlockMap(mapText.value().body);
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  EXPECT_EQ(decoded.value().archiveSha1, r["sha1"]) << "it names its archive";

  const std::string url = reply["cdnUri"].get<std::string>() + r["ossKey"].get<std::string>();
  auto whole = Get(url);
  ASSERT_TRUE(whole.ok());
  EXPECT_EQ(whole.value().status, 200);
  EXPECT_EQ(static_cast<long long>(whole.value().body.size()), r["fileSize"].get<long long>());
  EXPECT_EQ(sha1Hex(whole.value().body), r["sha1"]);
  EXPECT_EQ(whole.value().body.substr(0, 2), "7z");

  struct Case {
    std::string range;
    long status;
    std::string body;
  };
  // Only a reference: `whole` has to stay alive and unchanged while the cases are built, each of
  // which copies its expected bytes.
  const std::string& all = whole.value().body;
  // Both ends of a range count, so 10-19 is ten bytes. For an archive of 1000 bytes, "995-" gives
  // the last five, "-3" starts at 997, an end past the file is cut to 999, and a start at 1000 is
  // beyond the last byte: 416 with an empty body.
  const Case cases[] = {
      {"bytes=10-19", 206, all.substr(10, 10)},
      {"bytes=" + std::to_string(all.size() - 5) + "-", 206, all.substr(all.size() - 5)},
      {"bytes=-3", 206, all.substr(all.size() - 3)},
      {"bytes=0-999999999", 206, all},
      {"bytes=" + std::to_string(all.size()) + "-", 416, ""},
  };
  for (const auto& c : cases) {
    auto part = Get(url, {{"Range", c.range}});
    // A 416 passes this check too: ok() tells that a reply arrived, and the status is judged
    // separately.
    ASSERT_TRUE(part.ok()) << c.range;
    EXPECT_EQ(part.value().status, c.status) << c.range;
    EXPECT_EQ(part.value().body, c.body) << c.range;
  }
}

TEST_F(DevserverContract, Faults) {
  const std::string key = "/cdn/Editor_Win64/2.0/2.0.7z";
  // Both faults name the same path. The first is used up by two requests, after which the second
  // shows, so the number and order of the requests below matter.
  Devserver server({"--publish", game.str(), "--version", "2.0", "--fault", key + ":503=2", "--fault",
                    "/cdn/Editor_Win64/2.0/2.0.7z:norange"});
  EXPECT_EQ(Get(server.base() + key).value().status, 503);
  EXPECT_EQ(Get(server.base() + key).value().status, 503);
  auto third = Get(server.base() + key, {{"Range", "bytes=0-9"}});
  ASSERT_TRUE(third.ok());
  EXPECT_EQ(third.value().status, 200);  // Range ignored
  EXPECT_GT(third.value().body.size(), 10u);

  Devserver cut({"--publish", game.str(), "--version", "2.0", "--fault", key + ":cut=50"});
  auto broken = Get(cut.base() + key);
  EXPECT_FALSE(broken.ok());  // the connection closed before Content-Length bytes

  // The fault is given without a query, yet it applies to the request below, which has one.
  Devserver empty({"--publish", game.str(), "--version", "2.0", "--fault", "/resource/Shipping/Res:empty"});
  auto list = Get(empty.base() + "/resource/Shipping/Res?name=Editor_Win64&version=2.0");
  EXPECT_TRUE(nlohmann::json::parse(list.value().body)["resources"].empty());
}

}  // namespace

namespace {

TEST(DevserverDistribution, AnswersThePublishedLauncherByBusinessName) {
  TempDir dir;
  const auto setup = dir.write("setup.exe", "installer bytes");
  Devserver server({"--publish-launcher", setup.string(), "--launcher-version", "2.0.0", "--biz", "zb_biz_R58"});
  const std::string url = server.base() + "/meta/zb/hotfix/common/api/versionDistribute";
  // Kept as text because the recorded body is compared with it character by character; parsing and
  // writing it again would sort the keys.
  const std::string body =
      R"({"bizName":"zb_biz_R58","currentVersion":"1.0.0","userID":"undefined","area":"","extendParam":{}})";
  auto reply = launcher::http::PostJson(url, body);
  ASSERT_TRUE(reply.ok()) << reply.error();
  const auto data = nlohmann::json::parse(reply.value().body)["data"];
  EXPECT_EQ(data["version"], "2.0.0");
  ASSERT_EQ(data["resourceList"].size(), 1u);
  EXPECT_EQ(data["resourceList"][0]["path"], "setup.exe");
  auto file = Get(data["cdnUrl"].get<std::string>() + data["resourceList"][0]["ossKey"].get<std::string>());
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(file.value().body, "installer bytes");
  // Index 0 is the post above, as the second one has not been sent yet.
  EXPECT_EQ(server.records("distribute").at(0)["body"], body);

  // "zb_biz" is only the beginning of the published name, so this shows that names must match
  // whole. An unknown name still gets a well-formed reply, with an empty version and no files.
  auto other = launcher::http::PostJson(url, R"({"bizName":"zb_biz"})");
  const auto none = nlohmann::json::parse(other.value().body)["data"];
  EXPECT_EQ(none["version"], "");
  EXPECT_TRUE(none["resourceList"].empty());
}

}  // namespace
