// An installed version updated by blocks against the service stand-in, which publishes each version
// as the maker's program does (small blocks and the block map beside the archive): the exact new
// tree, only the changed blocks fetched, and every way back to the whole package leaving the
// installed version as it was.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>

#include "common/launcher_values.h"
#include "common/paths.h"
#include "download/download_run.h"
#include "download/download_values.h"
#include "install/version_files.h"
#include "integration/services/devserver.h"
#include "log/log.h"
#include "services/http_client.h"
#include "support/temp_dir.h"
#include "unpack/unzip_file.h"
#include "unpack/block_map.h"
#include "update/block_update.h"
#include "update/start_repair.h"

namespace launcher {
namespace {
namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>;  // "/"-separated path below WindowsNoEditor -> content

// The standard fixes the generator's sequence, so one seed gives the same bytes in every call:
// that is how unchanged paks come out equal in both versions. Random bytes hardly compress, so a
// pak's block is about as large as the pak, which the byte limits in the tests rely on.
std::string randomBytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (auto& c : bytes) c = static_cast<char>(generator() & 0xff);
  return bytes;
}

// The paths are UTF-8, hence u8path, which keeps the Chinese file name intact whatever the
// system's narrow encoding is.
void writeTree(const fs::path& folder, const Tree& tree) {
  for (const auto& [path, content] : tree) {
    const fs::path file = folder / "WindowsNoEditor" / fs::u8path(path);
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
  }
}

// Reads a folder back in the form writeTree takes, with keys relative to the folder given, so that
// trees compare with ==. Only regular files count: an empty folder left behind goes unnoticed.
Tree readTree(const fs::path& gameDir) {
  Tree tree;
  for (const auto& entry : fs::recursive_directory_iterator(gameDir)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const auto relative = fs::relative(entry.path(), gameDir).generic_u8string();
    tree[std::string(relative.begin(), relative.end())] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return tree;
}

// Version 1: six pak files of 1.5 MiB (a block each, as they exceed the 1 MiB solid block) and small
// text files sharing blocks.
Tree firstVersion() {
  Tree tree;
  // Seeds 10 to 15, one for each pak, so no two paks hold the same content.
  for (int i = 0; i < 6; ++i) tree["Content/pak" + std::to_string(i) + ".pak"] = randomBytes(1536 * 1024, 10 + i);
  for (int i = 0; i < 20; ++i) tree["Config/setting" + std::to_string(i) + ".ini"] = "value=" + std::to_string(i) + "\n";
  tree["Binaries/游戏.txt"] = "名字\n";
  tree["Saved/empty.log"] = "";
  return tree;
}

// Version 2: one pak and one setting changed, a pak added, a pak removed.
Tree secondVersion() {
  Tree tree = firstVersion();
  // Seed 99 in place of 12 changes the content but not the size, so comparing sizes alone would
  // not find this change.
  tree["Content/pak2.pak"] = randomBytes(1536 * 1024, 99);
  tree["Config/setting7.ini"] = "value=seven\n";
  tree["Content/new.pak"] = randomBytes(1536 * 1024, 77);
  tree.erase("Content/pak5.pak");
  return tree;
}

// Fields the answer leaves out become empty or zero. An entry without a classification is
// therefore not taken for a block map in messageFor.
resource resourceOf(const nlohmann::json& entry) {
  resource res;
  res.Classification = entry.value("classification", "");
  res.FileSize = entry.value("fileSize", std::int64_t{0});
  res.Id = entry.value("id", std::int64_t{0});
  res.OssKey = entry.value("ossKey", "");
  res.Path = entry.value("path", "");
  res.Sha1 = entry.value("sha1", "");
  return res;
}

// Each test calls serve (or starts its own server) before installFirst and the message helpers, as
// these ask server_ for their data. The update or repair then works on root_, and the tests
// compare the tree on disk with the published one and the server's records with the bytes
// reported.
class BlockUpdate : public ::testing::Test {
 public:
  void SetUp() override {
    resetLauncherValues();
    launcherValues().launcherDir = LAUNCHER_BIN_DIR;
    resetUnpackSteps();
    // The steps, settings and hooks are shared by the whole process. They are reset first, then
    // replaced, so a test starts from the same state whatever ran before it.
    auto& steps = unpackSteps();
    steps.configPresent = [] { return false; };
    steps.RenameFileDir = [](const std::string& from, const std::string& to) { fs::rename(from, to); };
    steps.CheckCanUnzip = [](const std::string&) { return true; };
    steps.createVersionFlag = [](const std::string& root, const std::string& version) {
      return createVersionFlag(root, version);
    };
    downloadSettings() = DownloadSettings{};
    // Keeps the cases short in which a block fails and is asked for again.
    downloadSettings().firstRetryPause = std::chrono::milliseconds(20);
    resetDownloadValues();
    writeTree(dir_.path() / "v1", firstVersion());
    writeTree(dir_.path() / "v2", secondVersion());
  }
  void TearDown() override {
    // The hooks hold this test's server address and perhaps a made-up amount of free space; left
    // in place they would reach the next test.
    downloadRunHooks() = DownloadRunHooks{};
    downloadSettings() = DownloadSettings{};
    resetUnpackSteps();
    resetLauncherValues();
  }

  // Publishes both versions on a new server. The extra options come last on the command line,
  // after the second version's arguments.
  void serve(std::vector<std::string> secondOptions = {}) {
    std::vector<std::string> args{"--publish", (dir_.path() / "v1").string(), "--version", "1.0.0",
                                  "--publish", (dir_.path() / "v2").string(), "--version", "2.0.0"};
    args.insert(args.end(), secondOptions.begin(), secondOptions.end());
    // The new server is constructed before an old one is destroyed, unless server_ was reset
    // first, as the loops below do.
    server_ = std::make_unique<testing_support::Devserver>(args);
    // The address is copied into the hook, so the hook does not depend on server_ staying alive.
    downloadRunHooks().cdnUri = [base = server_->base()] { return base + "/cdn/"; };
  }

  // The resource list of `version` as the stand-in answers it.
  std::vector<resource> resources(const std::string& version) {
    auto reply = http::Get(server_->base() + "/resource/Shipping/Res?name=Editor_Win64&version=" + version);
    EXPECT_TRUE(reply.ok());
    std::vector<resource> list;
    const auto answer = nlohmann::json::parse(reply.value().body);
    for (const auto& entry : answer["resources"]) list.push_back(resourceOf(entry));
    return list;
  }

  // Sorts the listed resources: the block map goes into its own field, anything else is taken as
  // the package. Without a published map BlockMapRes keeps its empty path, which installFirst uses
  // to tell the two situations apart.
  JudgeUpdateMessage messageFor(const std::string& version) {
    JudgeUpdateMessage message;
    message.DestRootPath = root_.string();
    message.TargetVersion = version;
    for (const auto& res : resources(version)) {
      if (res.Classification == "blockmap") {
        message.BlockMapRes = res;
      } else {
        message.ZipFileRes = res;
        message.ResourceMap[res.Path] = res;
      }
    }
    return message;
  }

  // Version 1 installed the whole-package way.
  void installFirst() {
    JudgeUpdateMessage message = messageFor("1.0.0");
    fs::create_directories(root_);
    auto archive = http::Get(server_->base() + "/cdn/" + message.ZipFileRes.OssKey);
    ASSERT_TRUE(archive.ok());
    // The temporary stream is closed at the end of this statement, so the archive is complete on
    // disk before Decompress opens it.
    std::ofstream(root_ / message.ZipFileRes.Path, std::ios::binary) << archive.value().body;
    Decompress(message);
    // A failed ASSERT leaves only this helper; the calling test runs on.
    ASSERT_EQ(verifiedInstalledVersion(root_.string()), "1.0.0");
    // As the install flow does after a whole install, for the repair before a start.
    EXPECT_EQ(keepBlockMap(message), !message.BlockMapRes.Path.empty());
  }

  JudgeUpdateMessage updateMessage() {
    // Both cache fields must name the version that installFirst put on disk, as the update starts
    // from it.
    JudgeUpdateMessage message = messageFor("2.0.0");
    message.LastFileCacheVersion = "1.0.0";
    message.PtrCacheVersion = "1.0.0";
    return message;
  }

  // Bytes of the archive of `version` the stand-in sent.
  std::int64_t archiveBytesServed(const std::string& version) {
    std::int64_t bytes = 0;
    for (const auto& record : server_->records("cdn")) {
      if (record["path"].get<std::string>().ends_with(version + "/" + version + ".7z")) {
        bytes += record["bytes"].get<std::int64_t>();
      }
    }
    return bytes;
  }

  // An offset inside the block that holds `file` in the published archive of `version`.
  std::int64_t insideBlockOf(const std::string& version, const std::string& file) {
    std::ifstream in(server_->dataDir() / "Editor_Win64" / version / (version + ".blockmap"), std::ios::binary);
    auto map = decodeBlockMap(std::string(std::istreambuf_iterator<char>(in), {}));
    EXPECT_TRUE(map.ok());
    for (const auto& f : map.value().files) {
      // The block's offset in the archive plus 100 bytes, well within the block of a 1.5 MiB pak.
      // A file in the small text block might not leave that much room.
      if (f.path == "WindowsNoEditor/" + file) return map.value().blocks[static_cast<std::size_t>(f.block)].offset + 100;
    }
    ADD_FAILURE() << file << " is not in the map";
    return 0;
  }

  // version.config is written by the installation and is not part of the published tree, so it is
  // left out of the comparison.
  Tree installedTree() {
    Tree tree = readTree(root_ / "WindowsNoEditor");
    tree.erase("version.config");
    return tree;
  }

  // Members are built in this order and destroyed in reverse: root_ needs dir_ to exist, and the
  // server goes before the folder does.
  testing_support::TempDir dir_;
  fs::path root_ = dir_.path() / "root" / "Editor_Win64";
  std::unique_ptr<testing_support::Devserver> server_;
};

TEST_F(BlockUpdate, ChangedAddedAndRemovedFilesGiveTheExactNewTreeFromTheirBlocksAlone) {
  serve();
  installFirst();
  const std::int64_t firstInstall = archiveBytesServed("2.0.0");
  // The installation must not have touched the new archive, so that the bytes counted later are
  // the update's own.
  ASSERT_EQ(firstInstall, 0);
  const JudgeUpdateMessage message = updateMessage();

  std::jthread removal;
  BlockUpdateReport report;
  ASSERT_TRUE(UpdateByBlocks(message, removal, &report));
  // A successful update hands back a running thread. Joining it first means nothing it does is
  // still under way when the folders are examined.
  removal.join();

  EXPECT_EQ(installedTree(), secondVersion());
  EXPECT_EQ(verifiedInstalledVersion(root_.string()), "2.0.0");
  EXPECT_TRUE(fs::exists(root_ / "2.0.0-list.json"));
  EXPECT_TRUE(fs::exists(root_ / "2.0.0.blockmap"));
  EXPECT_FALSE(fs::exists(blockUpdateDir(root_.string())));
  EXPECT_EQ(report.filesExtracted, 3u);  // pak2, setting7, new.pak
  EXPECT_EQ(report.filesRemoved, 1u);
  // Two new paks of 1.5 MiB and the small files' block, the header: far from the 10.5 MiB archive.
  const std::int64_t served = archiveBytesServed("2.0.0");
  // The server's count and the update's own must agree, and both must equal what was needed: no
  // block was fetched twice.
  EXPECT_EQ(served, report.bytesFetched);
  EXPECT_EQ(served, report.bytesNeeded);
  // The two paks make 3,145,728 bytes and the limit is 64 KiB above that. The changed setting
  // brings the small files' whole block with it, which fits in that margin.
  EXPECT_LT(served, 2 * 1536 * 1024 + 64 * 1024);
  EXPECT_GT(served, 2 * 1536 * 1024);
}

TEST_F(BlockUpdate, AnUnchangedFileFoundWrongIsRepairedFromItsBlock) {
  serve();
  installFirst();
  // The installed copy of an unchanged pak spoiled with its size kept: the listing still vouches for it,
  // so it is linked in, and the check of the new folder finds it.
  {
    // Opening for both reading and writing keeps the file's content; seven bytes are overwritten
    // in the middle and the length stays.
    std::fstream pak(root_ / "WindowsNoEditor/Content/pak1.pak", std::ios::binary | std::ios::in | std::ios::out);
    pak.seekp(1000);
    pak << "spoiled";
  }
  std::jthread removal;
  ASSERT_TRUE(UpdateByBlocks(updateMessage(), removal));
  removal.join();
  EXPECT_EQ(installedTree(), secondVersion());
}

TEST_F(BlockUpdate, EveryWayBackToTheWholePackageLeavesTheInstalledVersionAsItWas) {
  struct Case {
    const char* name;
    std::vector<std::string> secondOptions;
    std::function<void(BlockUpdate&, JudgeUpdateMessage&)> spoil;
  };
  // XOR with a value other than zero changes the byte whatever it was, and the length stays the
  // same. The second seek is needed, as a file stream must be repositioned between a read and a
  // write.
  const auto flipByteOf = [](const fs::path& file, std::int64_t at) {
    std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
    f.seekg(at);
    const char c = static_cast<char>(f.get());
    f.seekp(at);
    f.put(static_cast<char>(c ^ 0x5a));
  };
  const std::vector<Case> cases = {
      {"no map listed", {"--no-block-map"}, {}},
      {"the map differs from its SHA-1",
       {},
       [&](BlockUpdate& t, JudgeUpdateMessage&) {
         flipByteOf(t.server_->dataDir() / "Editor_Win64/2.0.0/2.0.0.blockmap", 30);
       }},
      {"a block on the CDN differs from the map",
       {},
       [&](BlockUpdate& t, JudgeUpdateMessage&) {
         flipByteOf(t.server_->dataDir() / "Editor_Win64/2.0.0/2.0.0.7z", t.insideBlockOf("2.0.0", "Content/new.pak"));
       }},
      {"the map speaks of another archive",
       {},
       [](BlockUpdate&, JudgeUpdateMessage& message) { message.ZipFileRes.Sha1 = std::string(40, '0'); }},
      {"no installed version can be vouched for",
       {},
       [](BlockUpdate& t, JudgeUpdateMessage&) { fs::remove(t.root_ / "WindowsNoEditor/version.config"); }},
      {"too little room for the blocks and the new files",
       {},
       [](BlockUpdate&, JudgeUpdateMessage&) {
         // 4 MiB would hold the blocks, a little over 3 MiB, but not the two new paks of 1.5 MiB
         // each beside them.
         downloadRunHooks().freeBytes = [](const std::string&) { return std::optional<std::uint64_t>(4 << 20); };
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Must come before installFirst, so that the free space made up by one case cannot affect the
    // installation of another.
    downloadRunHooks().freeBytes = nullptr;
    fs::remove_all(dir_.path() / "root");
    serve(c.secondOptions);
    installFirst();
    JudgeUpdateMessage message = updateMessage();
    // The message is fetched before the spoiling, so it still carries the sizes and SHA-1 values
    // of the files as published.
    if (c.spoil) c.spoil(*this, message);
    // Taken after the spoiling, because one case itself removes a file from the installed folder.
    const Tree before = readTree(root_ / "WindowsNoEditor");

    std::jthread removal;
    EXPECT_FALSE(UpdateByBlocks(message, removal));
    // A thread here would mean that the update had gone as far as clearing up after a switch to
    // the new version.
    EXPECT_FALSE(removal.joinable());
    EXPECT_EQ(readTree(root_ / "WindowsNoEditor"), before);
    EXPECT_EQ(getLastVersion(root_.string()), "1.0.0");
    server_.reset();
  }
}

TEST_F(BlockUpdate, AResumedUpdateFetchesNoVerifiedBlockAgain) {
  serve();
  installFirst();
  // A first try ends on a block the CDN serves wrong; what it verified stays in the update's folder.
  const fs::path archive = server_->dataDir() / "Editor_Win64/2.0.0/2.0.0.7z";
  const auto original = [&] {
    std::ifstream in(archive, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  std::string spoiled = original;
  // Changes one byte in place, so every offset in the map still holds and only the block with
  // new.pak is wrong.
  spoiled[static_cast<std::size_t>(insideBlockOf("2.0.0", "Content/new.pak"))] ^= 0x5a;
  std::ofstream(archive, std::ios::binary | std::ios::trunc) << spoiled;
  std::jthread removal;
  BlockUpdateReport first;
  ASSERT_FALSE(UpdateByBlocks(updateMessage(), removal, &first));
  const std::int64_t servedFirst = archiveBytesServed("2.0.0");

  std::ofstream(archive, std::ios::binary | std::ios::trunc) << original;
  BlockUpdateReport second;
  // The failed try left the thread object empty, so it can be passed in again.
  ASSERT_TRUE(UpdateByBlocks(updateMessage(), removal, &second));
  removal.join();
  EXPECT_EQ(installedTree(), secondVersion());
  // Only the block that failed is asked for again.
  EXPECT_LT(second.bytesFetched, first.bytesNeeded);
  EXPECT_EQ(archiveBytesServed("2.0.0") - servedFirst, second.bytesFetched);
}

TEST_F(BlockUpdate, BeforeAStartAMissingOrCutFileIsFetchedBackByItsBlockAlone) {
  serve();
  installFirst();
  const JudgeUpdateMessage installed = messageFor("1.0.0");
  // The installation already fetched this whole archive, so the repair's share is the difference
  // from here on.
  const std::int64_t servedBefore = archiveBytesServed("1.0.0");
  fs::remove(root_ / "WindowsNoEditor/Content/pak3.pak");  // a scanner's quarantine
  // The file held "value=3\n", 8 bytes; cut to 2 it still exists, and only its size gives it away.
  fs::resize_file(root_ / "WindowsNoEditor/Config/setting3.ini", 2);

  EXPECT_EQ(RepairBeforeStart(installed, InstallCheck::Presence), StartRepair::Repaired);
  EXPECT_EQ(installedTree(), firstVersion());
  EXPECT_EQ(verifiedInstalledVersion(root_.string()), "1.0.0");
  // One pak's block, the small files' block and the header.
  const std::int64_t served = archiveBytesServed("1.0.0") - servedBefore;
  // The lost pak alone needs 1,572,864 bytes. The upper limit adds 64 KiB for the small files'
  // block and the header, too little for a second pak.
  EXPECT_GT(served, 1536 * 1024);
  EXPECT_LT(served, 1536 * 1024 + 64 * 1024);
  EXPECT_FALSE(fs::exists(blockUpdateDir(root_.string())));

  // Nothing to do: nothing fetched.
  EXPECT_EQ(RepairBeforeStart(installed, InstallCheck::Presence), StartRepair::Sound);
  // The same total as before shows that the second call asked for no part of the archive.
  EXPECT_EQ(archiveBytesServed("1.0.0") - servedBefore, served);
}

TEST_F(BlockUpdate, TheRepairAskedForReadsEveryFileAndMendsOneSpoiledInPlace) {
  serve();
  installFirst();
  const JudgeUpdateMessage installed = messageFor("1.0.0");
  {
    std::fstream pak(root_ / "WindowsNoEditor/Content/pak4.pak", std::ios::binary | std::ios::in | std::ios::out);
    pak.seekp(4096);
    pak << "bit rot";
  }
  // This check has to come first: once the content check has mended the file, it would pass for
  // that reason and prove nothing.
  EXPECT_EQ(RepairBeforeStart(installed, InstallCheck::Presence), StartRepair::Sound);  // its size is right
  EXPECT_EQ(RepairBeforeStart(installed, InstallCheck::Content), StartRepair::Repaired);
  EXPECT_EQ(installedTree(), firstVersion());
}

TEST_F(BlockUpdate, AMissingFileNoBlockCanBringBackAsksForThePackage) {
  struct Case {
    const char* name;
    std::vector<std::string> firstOptions;
    std::function<void(JudgeUpdateMessage&)> change;
  };
  const std::vector<Case> cases = {
      {"published without a map", {"--no-block-map"}, {}},
      {"the listed archive is another version's", {}, [](JudgeUpdateMessage& m) { m.ZipFileRes.Sha1 = std::string(40, 'f'); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_.path() / "root");
    // Only version 1 is published here, so the options of a case apply to the installed version
    // itself.
    std::vector<std::string> args{"--publish", (dir_.path() / "v1").string(), "--version", "1.0.0"};
    args.insert(args.end(), c.firstOptions.begin(), c.firstOptions.end());
    server_ = std::make_unique<testing_support::Devserver>(args);
    downloadRunHooks().cdnUri = [base = server_->base()] { return base + "/cdn/"; };
    installFirst();
    JudgeUpdateMessage installed = messageFor("1.0.0");
    // Changed only after installFirst, which fetched its own message, so the installation is sound
    // and just the repair sees the other SHA-1.
    if (c.change) c.change(installed);
    // With every file in place the missing or foreign map does not matter; the package is asked
    // for only once a file is gone.
    EXPECT_EQ(RepairBeforeStart(installed, InstallCheck::Presence), StartRepair::Sound);
    fs::remove(root_ / "WindowsNoEditor/Content/pak0.pak");
    EXPECT_EQ(RepairBeforeStart(installed, InstallCheck::Presence), StartRepair::NeedsPackage);
    // A repair that cannot succeed must not leave a partial file under the real name.
    EXPECT_FALSE(fs::exists(root_ / "WindowsNoEditor/Content/pak0.pak"));
    server_.reset();
  }
}

}  // namespace
}  // namespace launcher
