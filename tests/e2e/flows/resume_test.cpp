// The launcher killed during a first install's download and started again: the main window comes
// back in its remembered form, and the download goes on from the resume file.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <thread>

#include "launcher_e2e.h"

namespace e2e {
namespace {

constexpr long long kPart = 10 << 20;
constexpr const char* kArchive = "/cdn/Editor_Win64/1.0.0/1.0.0.7z";
const Rgb kFoldGrey{58, 58, 58};

// Bytes of part `i` that the resume file of a `size`-byte file says are stored (the tags stand
// big-endian after the 16-byte header at size + 15 - size % 16); 0 while it cannot be read.
long long storedOfPart(const fs::path& tmp, long long size, int i) {
  std::ifstream in(tmp, std::ios::binary);
  in.seekg(size + 15 - size % 16 + 16 + 4 * i);
  unsigned char tag[4] = {};
  if (!in.read(reinterpret_cast<char*>(tag), 4)) return 0;
  return (static_cast<long long>(tag[0]) << 24) | (tag[1] << 16) | (tag[2] << 8) | tag[3];
}

// The first byte each file request of `records` asked for.
std::vector<long long> rangeStarts(const std::vector<nlohmann::json>& records) {
  std::vector<long long> starts;
  for (const auto& r : records) {
    const std::string range = r["range"];
    starts.push_back(range.rfind("bytes=", 0) == 0 ? std::stoll(range.substr(6)) : -1);
  }
  return starts;
}

class Resume : public LauncherE2E {};

TEST_F(Resume, KilledDownloadGoesOnWhereItStopped) {
  // A resume file counts only once its first 10 MiB part is complete. Five workers fetch the first
  // five parts side by side, so only a sixth part is still missing when the first one is done:
  // 55 MiB of content give six parts.
  serve({"--publish", versionFolder("1.0.0", 55).string(), "--version", "1.0.0", "--fault",
         std::string(kArchive) + ":slow=25"});
  installLauncher(queltLook());
  startLauncher();
  ASSERT_FALSE(launcherWindow().empty()) << launcherOutput();
  ASSERT_TRUE(waitForScreen("1-main", [&](const Screenshot& s) {
    return pixel(s, "mw_startButton", 10, 24) == Rgb{240, 140, 26} && pixel(s, "mw_foldButton", 10, 18) == kFoldGrey;
  })) << launcherOutput();
  tap(centre("mw_startButton"));
  ASSERT_TRUE(waitForScreen("2-download", [&](const Screenshot& s) { return barFill(s) > 0; }, 60s))
      << launcherOutput();

  std::smatch size;
  const std::string out = launcherOutput();
  ASSERT_TRUE(std::regex_search(out, size, std::regex("start download .*1\\.0\\.0\\.7z, it size = (\\d+)")))
      << out;
  const long long archiveSize = std::stoll(size[1]);
  const fs::path archive = installRoot() / "1.0.0.7z";
  const fs::path tmp = installRoot() / "1.0.0.7z.tmp";
  for (int i = 0; i < 600 && storedOfPart(tmp, archiveSize, 0) < kPart; ++i) std::this_thread::sleep_for(20ms);
  ASSERT_EQ(storedOfPart(tmp, archiveSize, 0), kPart);
  launcher_->kill();
  ASSERT_TRUE(waitForEnd(10s).has_value());
  ASSERT_FALSE(fs::exists(archive)) << "killed before the download ended";
  const size_t firstRun = server().records("cdn").size();

  // Started again, the main window shows the remembered folder without the folder button; the
  // start tap resumes.
  startLauncher();
  ASSERT_FALSE(launcherWindow().empty()) << launcherOutput();
  ASSERT_TRUE(waitForScreen("3-main-again", [&](const Screenshot& s) {
    return pixel(s, "mw_startButton", 10, 24) == Rgb{240, 140, 26} &&
           pixel(s, "mw_foldButton", 10, 18) == queltLook().background;
  })) << launcherOutput();
  tap(centre("mw_startButton"));
  ASSERT_TRUE(waitForScreen("4-check", [&](const Screenshot& s) { return checkWindowShown(s); }, 60s))
      << launcherOutput();
  ASSERT_FALSE(waitForGame().is_null()) << launcherOutput();
  ASSERT_NO_FATAL_FAILURE(expectEndedAfterGameStart());

  // The second run asked only for what was missing: nothing of the first part, far less than the file.
  auto cdn = server().records("cdn");
  const std::vector<nlohmann::json> second(cdn.begin() + static_cast<long>(firstRun), cdn.end());
  ASSERT_FALSE(second.empty());
  long long secondBytes = 0;
  for (const auto& r : second) secondBytes += r["bytes"].get<long long>();
  RecordProperty("second_run_bytes", std::to_string(secondBytes) + " of " + std::to_string(archiveSize));
  EXPECT_LE(secondBytes, archiveSize - kPart);
  EXPECT_LT(secondBytes, archiveSize / 2) << "the second run fetched " << secondBytes << " of " << archiveSize;
  for (long long start : rangeStarts(second)) EXPECT_GE(start, kPart);
  EXPECT_EQ(launcherOutput().find("原.tmp文件格式不符需要重新下载！"), std::string::npos) << "the resume file was taken";

  const fs::path root = installRoot();
  EXPECT_EQ(testing_support::readFile(root / "WindowsNoEditor" / "version.config"), "1.0.0");
  EXPECT_EQ(fs::file_size(root / "WindowsNoEditor" / "content.pak"), 55u << 20);
  EXPECT_FALSE(fs::exists(archive));
  EXPECT_FALSE(fs::exists(tmp));
}

}  // namespace
}  // namespace e2e
