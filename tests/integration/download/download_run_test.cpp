// The package download run against our own server: files, window, disk check, refusals.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "download/download_run.h"
#include "download_test_support.h"
#include "log/log.h"
#include "range_server.h"
#include "support/temp_dir.h"

namespace launcher {
namespace {

using namespace testing_support;
constexpr std::size_t MiB = 1048576;

class PackageRun : public ::testing::Test {
 protected:
  void SetUp() override {
    useQuickRetries();
    resetDownloadValues();
    printNotices();
  }
  void TearDown() override {
    downloadSettings() = DownloadSettings{};
    downloadRunHooks() = DownloadRunHooks{};
  }

  // Both archives are served from one file at different keys, so give each the same content.
  JudgeUpdateMessage messageFor(const RangeServer& server, const std::string& root) {
    downloadRunHooks().cdnUri = [base = server.url("")] { return base; };
    JudgeUpdateMessage message;
    message.DestRootPath = root;
    message.ZipFileRes = resource{"zip", static_cast<std::int64_t>(content_.size()), 1, "pkg/1.0.7z", "",
                                  "1.0.7z", sha1Hex(content_)};
    message.ResourceMap["1.0.7z"] = message.ZipFileRes;
    message.ResourceMap["extra"] = resource{"", static_cast<std::int64_t>(content_.size()), 2, "pkg/extra.bin", "",
                                            "sub/extra.bin", sha1Hex(content_)};
    return message;
  }

  std::string content_ = randomContent(3 * MiB + 77, 11);
  TempDir dir_;
};

TEST_F(PackageRun, DownloadsEveryNeededFileShowsTheWindowAndKeepsAGoodFileThatIsThere) {
  RangeServer server(content_);
  const std::string root = (dir_.path() / "Editor_Win64").string();
  auto message = messageFor(server, root);
  message.ResourceMap["kept"] = resource{"", static_cast<std::int64_t>(content_.size()), 3, "pkg/kept.bin", "",
                                         "kept.bin", sha1Hex(content_)};
  dir_.write("Editor_Win64/kept.bin", content_);
  std::vector<std::int64_t> shown;
  downloadRunHooks().startDownloadWindow = [&](std::int64_t size) { shown.push_back(size); };
  downloadRunHooks().storageList = [&] { return std::vector<DriveFree>{{"/", 1000}, {root, 20}}; };

  Download(message);

  EXPECT_EQ(shown, std::vector<std::int64_t>{static_cast<std::int64_t>(content_.size())});
  EXPECT_EQ(readFile(dir_.path() / "Editor_Win64" / "1.0.7z"), content_);
  EXPECT_EQ(readFile(dir_.path() / "Editor_Win64" / "sub" / "extra.bin"), content_);
  EXPECT_EQ(server.requests(), 8) << "four chunks per fetched file; the file already there is not fetched";
  EXPECT_NE(downloadValues().downloadStartTime, std::chrono::system_clock::time_point{});
  // The window's size line: the file that was there counts as present, the two fetched as written.
  EXPECT_EQ(downloadValues().bytesAlreadyPresent.load(), static_cast<std::int64_t>(content_.size()));
  EXPECT_EQ(downloadValues().bytesWritten.load(), 2 * static_cast<std::int64_t>(content_.size()));
}

TEST_F(PackageRun, NotEnoughSpaceEndsWithNotice0BeforeAnythingIsFetched) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::vector<DriveFree> smallDisk = {{"/", 8}};
  EXPECT_EXIT(
      {
        printNotices();
        RangeServer server(content_);
        auto message = messageFor(server, (dir_.path() / "Editor_Win64").string());
        downloadRunHooks().storageList = [smallDisk] { return smallDisk; };
        downloadRunHooks().startDownloadWindow = [](std::int64_t) { std::fprintf(stderr, "window shown\n"); };
        Download(message);
        std::exit(4);
      },
      ::testing::ExitedWithCode(1), "^notice: Insufficient disk space!\n");
}

TEST_F(PackageRun, APathLeavingTheInstallRootIsAFailedDownloadAndNothingIsWritten) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the parent looks at the same folder afterwards
  const std::string root = (dir_.path() / "Editor_Win64").string();
  for (const char* bad : {"../escaped.bin", "/escaped.bin"}) {
    SCOPED_TRACE(bad);
    EXPECT_EXIT(
        {
          logging::setShared(logging::NewLogger((dir_.path() / "run.log").string(), stderr));
          RangeServer server(content_);
          auto message = messageFor(server, root);
          message.ResourceMap["extra"].Path = bad;
          Download(message);
          std::exit(4);
        },
        ::testing::ExitedWithCode(1), "Download .*escaped\\.bin err: path .* is not inside the install root");
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "escaped.bin"));
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "escaped.bin.tmp"));
  }
}

// A write that fails is told as too little space when the disk has less room left than the file
// needs, and ends with 1 alone as before otherwise. A folder at the resume file's place makes the
// write fail; the free space is the hook's. Where no notice may show, one would end with 7.
TEST_F(PackageRun, AFailedWriteOnAFullDiskEndsWithNotice0AndOtherwiseWithOneAlone) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string root = (dir_.path() / "Editor_Win64").string();
  dir_.write("Editor_Win64/1.0.7z.tmp/in-the-way", "");
  struct Case {
    const char* name;
    std::optional<std::uint64_t> free;
    const char* output;
  } cases[] = {
      {"full", 4096, "notice: Insufficient disk space!"},
      {"room for the file", 100 * MiB, "Download .*1\\.0\\.7z err: "},
      {"unknown", std::nullopt, "Download .*1\\.0\\.7z err: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto free = c.free;
    const bool noticeExpected = c.free == std::optional<std::uint64_t>(4096);
    EXPECT_EXIT(
        {
          logging::setShared(logging::NewLogger((dir_.path() / "run.log").string(), stderr));
          printNotices();
          if (!noticeExpected) {
            noticeSettings().present = [](std::string_view, std::string_view, platform::BoxButtons) -> platform::BoxAnswer {
              std::_Exit(7);
            };
          }
          RangeServer server(content_);
          auto message = messageFor(server, root);
          downloadRunHooks().freeBytes = [free](const std::string&) { return free; };
          Download(message);
          std::exit(4);
        },
        ::testing::ExitedWithCode(1), c.output);
  }
}

// A large resumed download: the disk counts as full only when it has less room than the bytes still
// to be written, not than the whole file.
TEST(DiskTooFull, JudgesTheBytesStillToBeWritten) {
  const std::int64_t GiB = 1073741824;
  const struct {
    std::optional<std::uint64_t> free;
    std::int64_t size, stored;
    bool full;
  } cases[] = {
      {4096, 10 * GiB, 0, true},
      {2 * GiB, 10 * GiB, 9 * GiB, false},  // room for the last gibibyte: some other write error
      {GiB / 2, 10 * GiB, 9 * GiB, true},
      {0, 10 * GiB, 10 * GiB, false},       // nothing left to write
      {std::nullopt, 10 * GiB, 0, false},   // unknown: not said to be full
  };
  for (const auto& c : cases) {
    EXPECT_EQ(diskTooFullFor(c.free, c.size, c.stored), c.full) << c.size << " " << c.stored;
  }
}

TEST_F(PackageRun, AFileThatIsThereButDiffersIsDeletedWithNotice2) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string root = (dir_.path() / "Editor_Win64").string();
  dir_.write("Editor_Win64/1.0.7z", "not the archive");
  const std::string archive = root + "/1.0.7z";
  EXPECT_EXIT(
      {
        RangeServer server(content_);
        noticeSettings().present = [archive](std::string_view text, std::string_view, platform::BoxButtons) {
          std::fprintf(stderr, "notice: %.*s | file left: %d\n", static_cast<int>(text.size()), text.data(),
                       static_cast<int>(std::filesystem::exists(archive)));
          return platform::BoxAnswer::Ok;
        };
        Download(messageFor(server, root));
        std::exit(4);
      },
      ::testing::ExitedWithCode(1), "notice: .*1\\.0\\.7z file validation error.* \\| file left: 0");
}

// A CDN still serving an older copy of another size: the player is told as for a bad file instead of
// bytes being fetched and refused for ever.
TEST_F(PackageRun, AServerServingAnotherSizeEndsWithNotice2) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string root = (dir_.path() / "Editor_Win64").string();
  EXPECT_EXIT(
      {
        RangeServer server(content_);
        server.planFaults(std::vector<RangeFault>(200, RangeFault::OtherFile));
        Download(messageFor(server, root));
        std::exit(4);
      },
      ::testing::ExitedWithCode(1), "notice: .*1\\.0\\.7z file validation error");
}

}  // namespace
}  // namespace launcher
