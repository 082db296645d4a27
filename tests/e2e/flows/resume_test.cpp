// The launcher killed during a first install's download and started again: the main window comes
// back in its remembered form, and the download goes on from the resume file.
#include <gtest/gtest.h>

#include <cstdio>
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

// What the resume file's tags claim: [first byte, end) of each segment's stored front.
std::vector<std::pair<long long, long long>> claimed(const fs::path& tmp, long long size) {
  std::vector<std::pair<long long, long long>> out;
  for (int i = 0; i * kPart < size; ++i) out.emplace_back(i * kPart, i * kPart + storedOfPart(tmp, size, i));
  return out;
}

long long claimedBytes(const std::vector<std::pair<long long, long long>>& ranges) {
  long long sum = 0;
  for (const auto& [from, end] : ranges) sum += end - from;
  return sum;
}

struct KillMoment {
  const char* name;
  bool firstSegmentComplete;  // killed once the first 10 MiB are stored, or before
};

void PrintTo(const KillMoment& moment, std::ostream* os) { *os << moment.name; }

class Resume : public LauncherE2E, public ::testing::WithParamInterface<KillMoment> {};

// Killed at either moment, the next start asks for nothing the resume file's tags claim. 55 MiB give
// six parts for five workers.
TEST_P(Resume, KilledDownloadGoesOnWhereItStopped) {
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
  const auto killNow = [&] {
    if (GetParam().firstSegmentComplete) return storedOfPart(tmp, archiveSize, 0) == kPart;
    return storedOfPart(tmp, archiveSize, 0) < kPart && claimedBytes(claimed(tmp, archiveSize)) >= 6 * (1 << 20);
  };
  for (int i = 0; i < 1500 && !killNow(); ++i) std::this_thread::sleep_for(2ms);
  ASSERT_TRUE(killNow()) << "stored: " << claimedBytes(claimed(tmp, archiveSize));
  launcher_->kill();
  ASSERT_TRUE(waitForEnd(10s).has_value());
  ASSERT_FALSE(fs::exists(archive)) << "killed before the download ended";
  const auto stored = claimed(tmp, archiveSize);  // as the kill left it
  EXPECT_EQ(storedOfPart(tmp, archiveSize, 0) == kPart, GetParam().firstSegmentComplete);
  RecordProperty("stored_at_kill", std::to_string(claimedBytes(stored)));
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

  // The second run asked for nothing the tags claimed: at most what was missing.
  auto cdn = server().records("cdn");
  std::vector<nlohmann::json> second;
  for (auto r = cdn.begin() + static_cast<long>(firstRun); r != cdn.end(); ++r) {
    if ((*r)["path"] == kArchive) second.push_back(*r);  // the block map kept after the install is not the archive
  }
  ASSERT_FALSE(second.empty());
  long long secondBytes = 0;
  for (const auto& r : second) secondBytes += r["bytes"].get<long long>();
  RecordProperty("second_run_bytes", std::to_string(secondBytes) + " of " + std::to_string(archiveSize));
  EXPECT_LE(secondBytes, archiveSize - claimedBytes(stored));
  for (const auto& r : second) {
    long long first = -1, last = -1;
    ASSERT_EQ(std::sscanf(r["range"].get<std::string>().c_str(), "bytes=%lld-%lld", &first, &last), 2) << r;
    for (const auto& [from, end] : stored) {
      EXPECT_TRUE(last < from || first >= end) << "asked again for stored bytes: " << r["range"];
    }
  }
  EXPECT_EQ(launcherOutput().find("原.tmp文件格式不符需要重新下载！"), std::string::npos) << "the resume file was taken";

  const fs::path root = installRoot();
  EXPECT_EQ(testing_support::readFile(root / "WindowsNoEditor" / "version.config"), "1.0.0");
  EXPECT_EQ(fs::file_size(root / "WindowsNoEditor" / "content.pak"), 55u << 20);
  EXPECT_FALSE(fs::exists(archive));
  EXPECT_FALSE(fs::exists(tmp));
}

// The stand-in publishes 1.0.0 (`mib` MiB) with `fault` on its archive; the launcher (the player's
// look) is started and its start button tapped.
class FirstInstallWith : public LauncherE2E {
 protected:
  void tapStart(int mib, const std::string& fault) {
    serve({"--publish", versionFolder("1.0.0", mib).string(), "--version", "1.0.0", "--fault",
           std::string(kArchive) + ":" + fault});
    installLauncher(queltLook());
    startLauncher();
    ASSERT_FALSE(launcherWindow().empty()) << launcherOutput();
    ASSERT_TRUE(waitForScreen("1-main", [&](const Screenshot& s) {
      return pixel(s, "mw_startButton", 10, 24) == Rgb{240, 140, 26};
    })) << launcherOutput();
    tap(centre("mw_startButton"));
  }
};

class Pause : public FirstInstallWith {};

// The download window's pause button: paused, the stand-in sees no request and the line says so;
// resumed, the install ends byte-identical, fetching again at most one request per worker.
TEST_F(Pause, PausedTheStandInSeesNoRequestAndResumedTheInstallIsWhole) {
  ASSERT_NO_FATAL_FAILURE(tapStart(40, "slow=25"));
  ASSERT_TRUE(waitForScreen("2-download", [&](const Screenshot& s) { return barFill(s) > 0; }, 60s))
      << launcherOutput();
  const Rgb grey{58, 58, 58}, orange{240, 140, 26};  // the pause and resume pictures' fill
  ASSERT_TRUE(waitForScreen("3-pause-shown", [&](const Screenshot& s) {
    return pixel(s, "dw_pauseButton", 6, 18) == grey;
  })) << launcherOutput();

  tap(centre("dw_pauseButton"));
  ASSERT_TRUE(waitForScreen("4-paused", [&](const Screenshot& s) {
    return pixel(s, "dw_pauseButton", 6, 18) == orange;
  })) << launcherOutput();
  std::this_thread::sleep_for(1s);  // the running requests stop
  const auto askedAtPause = server().records("cdn").size();
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(server().records("cdn").size(), askedAtPause) << "no request while paused";
  EXPECT_FALSE(fs::exists(installRoot() / "1.0.0.7z")) << "paused before the end";
  EXPECT_NE(launcherOutput().find("download paused"), std::string::npos);

  tap(centre("dw_pauseButton"));
  ASSERT_TRUE(waitForScreen("5-check", [&](const Screenshot& s) { return checkWindowShown(s); }, 90s))
      << launcherOutput();
  ASSERT_FALSE(waitForGame().is_null()) << launcherOutput();
  ASSERT_NO_FATAL_FAILURE(expectEndedAfterGameStart());

  std::smatch size;
  const std::string out = launcherOutput();
  ASSERT_TRUE(std::regex_search(out, size, std::regex("start download .*1\\.0\\.0\\.7z, it size = (\\d+)"))) << out;
  EXPECT_LE(servedBytes(), std::stoll(size[1]) + 5 * (1 << 20)) << "at most one request per worker again";
  const fs::path root = installRoot();
  EXPECT_EQ(testing_support::readFile(root / "WindowsNoEditor" / "version.config"), "1.0.0");
  EXPECT_EQ(fs::file_size(root / "WindowsNoEditor" / "content.pak"), 40u << 20);
}

class SlowConnection : public FirstInstallWith {};

// The first range request of the package trickles at 4 KiB/s (alone it would take four minutes): the
// first install still ends in the time the harness gives a clean one, the slow range asked for once
// more and the install whole.
TEST_F(SlowConnection, OneTricklingConnectionDoesNotHoldTheFirstInstall) {
  ASSERT_NO_FATAL_FAILURE(tapStart(40, "trickle=4096,1"));
  ASSERT_FALSE(waitForGame().is_null()) << launcherOutput();
  ASSERT_NO_FATAL_FAILURE(expectEndedAfterGameStart());
  EXPECT_NE(launcherOutput().find("1 slow requests asked again, 1 of them ended first"), std::string::npos)
      << launcherOutput();
  const fs::path root = installRoot();
  EXPECT_EQ(testing_support::readFile(root / "WindowsNoEditor" / "version.config"), "1.0.0");
  EXPECT_EQ(fs::file_size(root / "WindowsNoEditor" / "content.pak"), 40u << 20);
}

INSTANTIATE_TEST_SUITE_P(Moments, Resume,
                         ::testing::Values(KillMoment{"BeforePart0IsComplete", false},
                                           KillMoment{"AfterPart0IsComplete", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
