// The launcher's self-update against the real devserver: the distribution query, the
// decision, the installer filter, the download, the start and every ending path. The step ends
// its process, so the whole of it runs in hotfix_runner, as in the launcher's start-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <regex>
#include <sstream>
#include <thread>

#include "devserver.h"
#include "service_test_support.h"
#include "download/multi_thread_file_downloader.h"
#include "services/hotfix_launcher.h"
#include "support/child_process.h"
#include "support/devserver_process.h"
#include "support/temp_dir.h"

using namespace launcher;
using namespace testing_support;
using namespace std::chrono_literals;

namespace {

// The installer stand-in (installer_standin): records how it was started in "installer_ran" beside
// itself.
std::filesystem::path installerProgram() { return std::filesystem::path(LAUNCHER_BIN_DIR) / HOTFIX_INSTALLER_NAME; }

// The self-update step, ProcessAfterCheckHotfix(CheckNeedHotfix(), parentDir), in hotfix_runner
// with every service at `base`; status 7 and "sequence goes on" when start-up would go on.
RunResult runStep(const std::string& base, const std::string& edition, const std::string& parentDir,
                  const std::string& env = "online", const std::string& workingDir = "") {
  const std::string runner = std::string(LAUNCHER_BIN_DIR) + "/" + HOTFIX_RUNNER_NAME;
  RunResult run = runToEnd({{runner, base, edition, env, parentDir}, {}, workingDir}, 120s);
  // Windows writes standard error in text mode.
  std::erase(run.err, '\r');
  return run;
}

// `pieces` occur in `text` in this order.
::testing::AssertionResult InOrder(const std::string& text, const std::vector<std::string>& pieces) {
  size_t at = 0;
  for (const auto& piece : pieces) {
    const size_t found = text.find(piece, at);
    if (found == std::string::npos) {
      return ::testing::AssertionFailure() << "no \"" << piece << "\" after offset " << at << " in:\n" << text;
    }
    at = found + piece.size();
  }
  return ::testing::AssertionSuccess();
}

std::string editorBiz() { return buildServiceSettings().launcherBizNames.at("Editor_Win64"); }

class Hotfix : public EditorServiceTest {
 protected:

  // The installer stand-in at `relative` in the fixture's folder, to be published or served.
  std::filesystem::path placeInstaller(const std::string& relative) {
    const auto file = dir_.path() / relative;
    std::filesystem::create_directories(file.parent_path());
    std::filesystem::copy_file(installerProgram(), file, std::filesystem::copy_options::overwrite_existing);
    return file;
  }

  // A devserver that distributes `version` of the editor's launcher with the installer stand-in.
  std::unique_ptr<Devserver> publishing(const std::string& version, const std::string& biz = editorBiz(),
                                        std::vector<std::string> extra = {}) {
    const auto installer = placeInstaller("published/setup.exe");
    std::vector<std::string> args = {"--publish-launcher", installer.string(), "--launcher-version", version,
                                     "--biz", biz};
    args.insert(args.end(), extra.begin(), extra.end());
    auto server = std::make_unique<Devserver>(args);
    pointServicesAt(server->base());
    return server;
  }

  TempDir dir_;
};

bool waitForFile(const std::filesystem::path& path, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (std::chrono::steady_clock::now() < end) {
    if (std::filesystem::exists(path) && !readFile(path).empty()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

// Windows keeps a running program's file: the started installer ends on its own before its folder goes.
void removeOnceEnded(const std::filesystem::path& program) {
  const auto end = std::chrono::steady_clock::now() + 10s;
  std::error_code ec;
  while (!std::filesystem::remove(program, ec) && ec && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(50ms);
  }
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST_F(Hotfix, DecisionComparesTheVersionTextsExactly) {
  struct Case {
    const char* name;
    const char* published;  // launcherVersion is 3.1.0
    std::vector<std::string> extra;
    const char* status;
  } cases[] = {
      {"newer", "3.2.0", {}, "update"},
      {"older counts too", "3.0.9", {}, "update"},
      {"same version with files", "3.1.0", {}, "pass"},
      {"empty list", "3.2.0", {"--fault", "/zb/hotfix/common/api/versionDistribute:empty"}, "pass"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    resetHeldReplies();
    auto server = publishing(c.published, editorBiz(), c.extra);
    EXPECT_EQ(CheckNeedHotfix(), c.status);
  }
  // Nothing published for the business name: version "" and no files.
  resetHeldReplies();
  Devserver bare;
  pointServicesAt(bare.base());
  EXPECT_EQ(CheckNeedHotfix(), "pass");
}

TEST_F(Hotfix, SendsTheBodyOnceAndHoldsTheReply) {
  auto server = publishing("3.2.0", editorBiz() + "_R58");
  launcherValues().uiStyle = "R58";
  EXPECT_EQ(CheckNeedHotfix(), "update");
  EXPECT_EQ(CheckNeedHotfix(), "update");
  const auto queries = server->records("distribute");
  ASSERT_EQ(queries.size(), 1u) << "the reply is held";
  EXPECT_EQ(queries[0]["path"], "/online/zb/hotfix/common/api/versionDistribute");
  EXPECT_EQ(queries[0]["body"], std::string(R"({"bizName":")") + editorBiz() +
                                    R"(_R58","currentVersion":"3.1.0","userID":"undefined","area":"","extendParam":{}})");
  ASSERT_TRUE(heldReplies().launcherDistributeInstance.has_value());
  EXPECT_EQ(heldReplies().launcherDistributeInstance->Data.Version, "3.2.0");

  // Without a style no underscore is added.
  resetHeldReplies();
  launcherValues().uiStyle = "";
  CheckNeedHotfix();
  EXPECT_EQ(server->records("distribute").back()["body"].get<std::string>().find(
                std::string(R"("bizName":")") + editorBiz() + R"(",)"),
            1u);
}

TEST_F(Hotfix, BaseFollowsEditionAndLauncherEnvironment) {
  // Every base points at `wrong` except the one the case expects, which points at `right`.
  Devserver right, wrong;
  enum Base { DomesticOnline, DomesticTest, OverseasMeta, Distribute };
  struct Case {
    const char* edition;
    const char* env;
    Base expected;
  } cases[] = {
      {"Editor_Win64", "online", DomesticOnline},
      {"Editor_Win64", "test", DomesticTest},
      {"Overseas_Editor_Win64", "online", Distribute},
      {"Mobile_Win64", "online", Distribute},
      {"Overseas_Editor_Win64", "meta", OverseasMeta},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.edition) + " " + c.env);
    resetHeldReplies();
    setEdition(c.edition);
    launcherValues().launcherEnv = c.env;
    pointServicesAt(wrong.base());
    auto& s = serviceSettings();
    const std::string base = right.base() + "/meta";
    switch (c.expected) {
      case DomesticOnline: s.domesticApiBase["online"] = base; break;
      case DomesticTest: s.domesticApiBase["test"] = base; break;
      case OverseasMeta: s.overseasApiBase["meta"] = base; break;
      case Distribute: s.overseasDistributeBase = base; break;
    }
    const size_t before = right.records("distribute").size();
    EXPECT_EQ(CheckNeedHotfix(), "pass");
    ASSERT_EQ(right.records("distribute").size(), before + 1);
    EXPECT_EQ(right.records("distribute").back()["path"], "/meta/zb/hotfix/common/api/versionDistribute");
  }
  EXPECT_TRUE(wrong.records("distribute").empty());
}

TEST_F(Hotfix, NoReplyEndsWithNotice4) {
  struct Case {
    const char* name;
    const char* edition;
    const char* env;
    bool dead;
  } cases[] = {
      {"nothing listens", "Editor_Win64", "online", true},
      // The environment is used as written: "Online" finds no base, so no request can be formed.
      {"domestic Online", "Editor_Win64", "Online", false},
      {"overseas Online", "Overseas_Editor_Win64", "Online", false},
  };
  // The error on a line of its own between the log line and the box.
  const std::regex notice4(R"(ResourcesMessage request fail: Re-request per 2 second!\n.*\n.*BOX\[[^\]]+\] )"
                           R"((无法获取|Failed to get))");
  Devserver server;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto run = runStep(c.dead ? deadBase() : server.base(), c.edition, dir_.str(), c.env);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(std::regex_search(run.err, notice4)) << run.err;
  }
  EXPECT_TRUE(server.records("distribute").empty());
}

TEST_F(Hotfix, UndecodableReplyInformsThenPasses) {
  const std::string fault = "/zb/hotfix/common/api/versionDistribute:";
  for (const char* kind : {"malformed", "body={\"data\":{\"version\":7}}"}) {
    SCOPED_TRACE(kind);
    resetHeldReplies();
    auto server = publishing("3.2.0", editorBiz(), {"--fault", fault + kind});
    const auto run = runStep(server->base(), "Editor_Win64", dir_.str());
    EXPECT_EQ(run.status, 7) << run.err;
    EXPECT_TRUE(InOrder(run.err, {"ResourcesMessage Decode fail:",
                                  "BOX[错误] 获取的launcher版本分发信息无法正确json解析! ErrorType:",
                                  "status pass\nsequence goes on"}));
    // Not held: every caller asks again (the first request above ran in the runner's process).
    EXPECT_EQ(CheckNeedHotfix(), "pass");
    EXPECT_EQ(CheckNeedHotfix(), "pass");
    EXPECT_FALSE(heldReplies().launcherDistributeInstance.has_value());
    EXPECT_EQ(server->records("distribute").size(), 3u);
  }
}

// Where no reply means no update (offlineStart), a reply that fails is no reply either: whatever its
// body says, no box and no update, and nothing held for a later caller.
TEST_F(Hotfix, WhereNoReplyMeansNoUpdateAFailingReplyIsNoReply) {
  const std::string path = "/zb/hotfix/common/api/versionDistribute:";
  struct Case {
    const char* name;
    std::vector<std::string> faults;
  } cases[] = {
      {"503 with a text body", {path + "503"}},
      {"503 with a newer version's record",
       {path + "503", path + R"(body={"data":{"version":"3.2.0","resourceList":[{"id":1,"path":"setup.exe",)"
                             R"("ossKey":"k","fileSize":1,"sha1":"AB"}]}})"}},
      {"200 with a body that does not decode", {path + "malformed"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    resetHeldReplies();
    std::vector<std::string> extra;
    for (const auto& fault : c.faults) extra.insert(extra.end(), {"--fault", fault});
    auto server = publishing("3.2.0", editorBiz(), extra);
    std::vector<std::string> boxes;
    noticeSettings().present = [&boxes](std::string_view text, std::string_view, platform::BoxButtons) {
      boxes.emplace_back(text);
      return platform::BoxAnswer::Ok;
    };
    EXPECT_EQ(CheckNeedHotfix(ServiceFailure::Report), "pass");
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    EXPECT_FALSE(heldReplies().launcherDistributeInstance.has_value());
    captureBoxesAndLog();
  }
}

TEST_F(Hotfix, InstallerFilter) {
  using namespace std::string_literals;
  auto res = [](std::int64_t id, std::string path) {
    resource r;
    r.Id = id;
    r.Path = path;
    return r;
  };
  const auto files = launcherSetupFiles({res(1, "setup.exe"), res(4, "setup.exe"), res(2, "setup.exe"),
                                         res(1, "SETUP.EXE"), res(1, "setup.Exe"), res(1, "notes.txt"),
                                         res(1, "tools.exe/readme"), res(1, "../evil.exe"), res(1, "/abs.exe"),
                                         res(1, "sub\\inner.exe"), res(1, "dir.v2/app"),
                                         // Spellings the file system reads as another file.
                                         res(1, "notes.txt\0.exe"s), res(1, "app./setup.exe"),
                                         res(1, "setups /setup.exe")});
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files.at("setup.exe").Id, 4) << "the highest id of one path wins";
  EXPECT_TRUE(files.contains("sub\\inner.exe"));
}

TEST_F(Hotfix, UpdateDownloadsStartsTheInstallerAndEnds) {
  struct Case {
    const char* edition;
    size_t trackingPosts;
  } cases[] = {{"Editor_Win64", 1}, {"Overseas_Editor_Win64", 1}, {"Mobile_Win64", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.edition);
    TempDir parent, work;
    auto& names = serviceSettings().launcherBizNames;
    auto server = publishing("3.2.0", names.at(c.edition));
    // A stale file at the target is replaced.
    parent.write("setup.exe", "stale");
    const auto run = runStep(server->base(), c.edition, parent.str(), "online", work.str());
    EXPECT_EQ(run.status, 0) << run.err;
    const auto installer = parent.path() / "setup.exe";
    ASSERT_TRUE(waitForFile(parent.path() / "installer_ran", 10s)) << "the installer was started\n" << run.err;
    const auto ran = linesOf(readFile(parent.path() / "installer_ran"));
    ASSERT_EQ(ran.size(), 2u);
    EXPECT_EQ(ran[0], "0 ") << "started with its own path only";
    std::error_code ec;
    EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::u8path(ran[1]), work.path(), ec))
        << "started in the launcher's working folder, not " << ran[1];
    EXPECT_EQ(readFile(installer), readFile(installerProgram()));
    EXPECT_FALSE(std::filesystem::exists(installer.string() + ".tmp"));

    const auto posts = server->records("tracking");
    ASSERT_EQ(posts.size(), c.trackingPosts);
    if (c.trackingPosts) {
      const std::string body = posts[0]["body"];
      EXPECT_NE(body.find(R"("qv_kind":"zb_update_launcher")"), std::string::npos) << body;
      EXPECT_NE(body.find(R"("result":"true")"), std::string::npos) << body;
    }
    removeOnceEnded(installer);
  }
}

TEST_F(Hotfix, InstallerThatCannotStartEndsWithNotice11) {
  // Only an upper-case extension: nothing is selected, and the parent folder itself is tried.
  TempDir parent;
  const auto file = placeInstaller("published/SETUP.EXE");
  Devserver server({"--publish-launcher", file.string(), "--launcher-version", "3.2.0"});
  const auto run = runStep(server.base(), "Editor_Win64", parent.str());
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_TRUE(InOrder(run.err, {"status update\n", "ExcuteSetup error: ",
                                "BOX[错误] 启动安装程序出错，请手动打开" + parent.str() + "进行安装！"}));
  EXPECT_TRUE(std::filesystem::is_empty(parent.path()));
}

TEST_F(Hotfix, Sha1MismatchDeletesTheFileAndEndsWithNotice2) {
  TempDir parent;
  const auto file = placeInstaller("served/setup.exe");
  const std::string state = R"({"launchers": {")" + editorBiz() +
                            R"(": {"version": "3.2.0", "resourceList": [{"id": 1, "path": "setup.exe", "ossKey": "k",
        "fileSize": )" + std::to_string(std::filesystem::file_size(file)) +
                            R"(, "sha1": "0000000000000000000000000000000000000000"}]}},
    "files": {"k": ")" + devserverPath(file) + R"("}})";
  Devserver server({}, state);
  const std::string target = (parent.path() / "setup.exe").string();
  const auto run = runStep(server.base(), "Editor_Win64", parent.str());
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_TRUE(InOrder(run.err, {"BOX[压缩包校验错误] " + target + " 文件校验错误，需要重新下载该文件！"}));
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_FALSE(std::filesystem::exists(parent.path() / "installer_ran"));
}

// After "pass" the installer that put this version in place goes, and nothing else does: not a file
// that the listed text names for the file system but not for a text comparison, and nothing inside the
// launcher's own folder however it is written or wherever that folder is.
TEST_F(Hotfix, TheInstallerOfTheRunningVersionIsRemovedOnceItStarts) {
  using namespace std::string_literals;
  enum class Launcher { InApp, AtARoot, ReachedThroughALink };
  struct Case {
    const char* name;
    const char* replyVersion;  // launcherVersion is 3.1.0; "" holds no reply at all
    std::string path;          // the listed path, relative to the launcher's parent folder
    const char* onDisk;        // where the file the path names lies, relative to that parent folder
    bool sameContent;          // the file there is the listed one (else the player's own of that name)
    bool removed;
    Launcher launcher = Launcher::InApp;  // InApp: the launcher's folder is <parent>/app
  } cases[] = {
      {"the listed installer of this version", "3.1.0", "setup.exe", "setup.exe", true, true},
      {"in a folder of its own", "3.1.0", "setups/setup.exe", "setups/setup.exe", true, true},
      {"the same name with other content", "3.1.0", "setup.exe", "setup.exe", false, false},
      {"the listed installer of another version", "3.2.0", "setup.exe", "setup.exe", true, false},
      {"no reply held (no service)", "", "setup.exe", "setup.exe", true, false},
      {"inside the launcher's own folder", "3.1.0", "app/setup.exe", "app/setup.exe", true, false},
      {"inside it, written otherwise", "3.1.0", "./APP/setup.exe", "APP/setup.exe", true, false},
      // The C library reads the text up to the NUL: notes.txt would be hashed and removed.
      {"a NUL before the extension", "3.1.0", "notes.txt\0.exe"s, "notes.txt", true, false},
      // Windows reads "app." as "app", the launcher's own folder.
      {"the launcher's folder with a trailing period", "3.1.0", "app./setup.exe", "app./setup.exe", true, false},
      {"a folder with a trailing space", "3.1.0", "setups /setup.exe", "setups /setup.exe", true, false},
      {"the folder above the parent", "3.1.0", "../setup.exe", "../setup.exe", true, false},
      // Everything lies inside a launcher installed at a root (a drive's root on Windows).
      {"the launcher at a root", "3.1.0", "setup.exe", "setup.exe", true, false, Launcher::AtARoot},
      {"the launcher's folder through a link", "3.1.0", "applink/setup.exe", "app/setup.exe", true, false,
       Launcher::ReachedThroughALink},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto parent = dir.path() / "launcher";
    launcherValues().launcherDir =
        c.launcher == Launcher::AtARoot ? parent.root_path().string() : (parent / "app").string();
    const std::string listed = "listed installer bytes";
    const auto file = dir.write("launcher/" + std::string(c.onDisk), c.sameContent ? listed : "the player's own file");
    // Wine makes no file whose folder's name ends in a space; the listed path must be refused all the same.
    const bool made = std::filesystem::exists(file);
    if (c.launcher == Launcher::ReachedThroughALink) {
      std::error_code ec;
      std::filesystem::create_directory_symlink(parent / "app", parent / "applink", ec);
      // Windows lets only some accounts make links; the row is for the systems that do.
      if (ec) continue;
    }
    resetHeldReplies();
    if (*c.replyVersion) {
      LauncherVersionDistributeMessage reply;
      reply.Data.Version = c.replyVersion;
      resource res;
      res.Id = 1;
      res.Path = c.path;
      res.FileSize = static_cast<std::int64_t>(listed.size());
      const auto stored = dir.write("reference", listed);
      // In capitals, as the service writes it: the comparison ignores the case.
      res.Sha1 = sha1OfFile(stored.string()).value();
      std::transform(res.Sha1.begin(), res.Sha1.end(), res.Sha1.begin(), [](char ch) { return std::toupper(ch); });
      std::filesystem::remove(stored);
      reply.Data.ResourceList = {res};
      heldReplies().launcherDistributeInstance = reply;
    }
    const auto removed = RemoveUsedLauncherSetups(parent.string());
    if (made) EXPECT_EQ(std::filesystem::exists(file), !c.removed);
    EXPECT_EQ(removed.size(), c.removed ? 1u : 0u);
  }
}

}  // namespace
