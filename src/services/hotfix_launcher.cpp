#include "services/hotfix_launcher.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

#include "common/ending.h"
#include "common/launcher_values.h"
#include "common/notices.h"
#include "common/paths.h"
#include "download/multi_thread_file_downloader.h"
#include "install/check_editor.h"
#include "log/log.h"
#include "platform/detached_thread.h"
#include "platform/start_program.h"
#include "services/get_resources_uri.h"
#include "services/http_client.h"
#include "services/service_settings.h"
#include "tracking/event_tracking.h"

namespace launcher {
namespace {

constexpr const char* kDistributePath = "/zb/hotfix/common/api/versionDistribute";

bool isEditorEdition(const std::string& edition) {
  return edition == "Editor_Win64" || edition == "Overseas_Editor_Win64";
}

// The environment key is used as written: "Online" is not "online" and finds no base.
std::string distributeBase() {
  const LauncherValues& values = launcherValues();
  const ServiceSettings& settings = serviceSettings();
  const std::map<std::string, std::string>* table = &settings.overseasApiBase;
  if (values.editionKey == "Editor_Win64") {
    table = &settings.domesticApiBase;
  } else if (values.launcherEnv == "online") {
    return settings.overseasDistributeBase;
  }
  auto it = table->find(values.launcherEnv);
  return it == table->end() ? std::string() : it->second;
}

std::string bizName() {
  const LauncherValues& values = launcherValues();
  const auto& names = serviceSettings().launcherBizNames;
  auto it = names.find(values.editionKey);
  std::string name = it == names.end() ? std::string() : it->second;
  if (!values.uiStyle.empty()) name += "_" + values.uiStyle;
  return name;
}

// A downloaded installer must be runnable where the file system keeps an execute bit.
void markRunnable(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ignored;
  fs::permissions(paths::fsPath(path), fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::add, ignored);
}

// ASCII letters in either case: SHA-1 texts, and file names as Windows compares them.
bool sameIgnoringCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y)); });
}

// The place a path names: absolute, "." and ".." resolved, and symbolic links followed as far as the
// path exists; empty when it cannot be worked out.
std::filesystem::path resolvedPath(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path absolute = fs::absolute(paths::fsPath(path), error);
  if (error) return {};
  const fs::path resolved = fs::weakly_canonical(absolute, error);
  if (error) return {};
  return resolved.lexically_normal();
}

// `path` is `folder` or lies inside it, compared as places rather than texts, so that every spelling
// of the folder and a folder at a root are caught; letters compared as Windows does. A path that
// cannot be worked out counts as inside: nothing is removed on a guess.
bool insideFolder(const std::string& path, const std::string& folder) {
  const std::filesystem::path place = resolvedPath(path);
  const std::filesystem::path within = resolvedPath(folder);
  if (place.empty() || within.empty()) return true;
  auto element = place.begin();
  for (const auto& part : within) {
    if (part.empty()) continue;  // a trailing separator
    if (element == place.end()) return false;
    const std::u8string a = element->u8string(), b = part.u8string();
    if (!sameIgnoringCase(std::string_view(reinterpret_cast<const char*>(a.data()), a.size()),
                          std::string_view(reinterpret_cast<const char*>(b.data()), b.size()))) {
      return false;
    }
    ++element;
  }
  return true;
}

}  // namespace

platform::Result<LauncherVersionDistributeMessage> GetLauncherVersionDistributeMessage(
    const std::string& currentVersion, ServiceFailure onNoReply) {
  HeldReplies& held = heldReplies();
  // Held across the whole first exchange, so a second caller waits for its reply.
  std::lock_guard lock(held.instanceLock);
  if (held.launcherDistributeInstance) return *held.launcherDistributeInstance;

  const std::string url = distributeBase() + kDistributePath;
  LOG_INFO("url: {}", url);
  VersionDistributePostBody body;
  body.BizName = bizName();
  body.CurrentVersion = currentVersion;
  body.UserID = trackingValues().deviceId;
  const std::string serialized = json::encode(body);
  LOG_INFO("serializedPostBody: {}", serialized);

  auto reply = http::PostJson(url, serialized);
  if (!reply) {
    LOG_INFO("ResourcesMessage request fail: Re-request per 2 second!");
    LOG_INFO("{}", reply.error());
    if (onNoReply == ServiceFailure::Report) return platform::Error{reply.error()};
    WindowsNotification(4);
    endProcess(1);  // not reached: notice 4 ends the process
  }
  // Where no reply means no update, a failing service (a gateway's 503 page) or a body that does not
  // decode is no reply either: no box in front of the offline question.
  const bool report = onNoReply == ServiceFailure::Report;
  if (const long status = reply.value().status; report && (status < 200 || status > 299)) {
    const std::string error = "HTTP status " + std::to_string(status);
    LOG_INFO("ResourcesMessage request fail: {}", error);
    return platform::Error{error};
  }
  LauncherVersionDistributeMessage message;
  if (auto decoded = json::decodeInto(reply.value().body, message); !decoded) {
    LOG_ERROR("ResourcesMessage Decode fail:{}", decoded.error());
    if (!report) WindowsNotification(8, {decoded.error()});
    return platform::Error{decoded.error()};
  }
  held.launcherDistributeInstance = message;
  return message;
}

std::string CheckNeedHotfix() { return CheckNeedHotfix(ServiceFailure::EndWithNotice); }

std::string CheckNeedHotfix(ServiceFailure onNoReply) {
  const std::string& current = launcherValues().launcherVersion;
  auto message = GetLauncherVersionDistributeMessage(current, onNoReply);
  if (!message) return "pass";
  const LauncherDataMessage& data = message.value().Data;
  // Any other version counts, an older one included: the service decides what runs.
  if (!data.Version.empty() && !data.ResourceList.empty() && data.Version != current) return "update";
  return "pass";
}

std::map<std::string, resource> launcherSetupFiles(const std::vector<resource>& resourceList) {
  return FilterSamePathResources(resourceList, [](const resource& res) {
    // The extension starts at the last dot of the last element, so this is that test; case-sensitive.
    if (!res.Path.ends_with(".exe")) return true;
    // Never written outside the launcher's parent folder (absolute paths, ".." elements).
    return !InsideInstallRoot(launcherValues().launcherParentDir, res.Path).ok();
  });
}

void ProcessAfterCheckHotfix(const std::string& status, const std::string& launcherParentDir) {
  if (status == "pass") return;
  // "update" is only given for a held reply.
  auto message = GetLauncherVersionDistributeMessage(launcherValues().launcherVersion);
  if (!message) return;
  const LauncherDataMessage& data = message.value().Data;
  const auto files = launcherSetupFiles(data.ResourceList);
  if (isEditorEdition(launcherValues().editionKey)) {
    InitZBLauncherETBody("zb_update_launcher", "", true, 0, 0, 0).ConstructETMessage().HttpPost();
  }
  DownloadThenSetup(launcherParentDir, files, data.CdnUrl);
}

std::string DownloadLauncher(const std::string& launcherParentDir, const std::map<std::string, resource>& files,
                             const std::string& cdnUrl) {
  std::string last;
  for (const auto& [path, res] : files) {
    const std::string target = paths::joinPath(launcherParentDir, res.Path);
    std::error_code ignored;
    std::filesystem::remove(paths::fsPath(target), ignored);
    MultiThreadFileDownloader downloader;
    downloader.fileSize = res.FileSize;
    downloader.url = cdnUrl + res.OssKey;
    downloader.fullFilePath = target;
    downloader.Sha1 = res.Sha1;
    downloader.alignOffSet = alignOffSetFor(res.FileSize);
    if (auto run = downloader.Run(); !run) LOG_INFO("Download {} err: {}", target, run.error());
    downloader.CheckSha1Valid();  // a mismatch deletes the file and ends the process
    markRunnable(target);
    last = res.Path;
  }
  return last;
}

void DownloadThenSetup(const std::string& launcherParentDir, const std::map<std::string, resource>& files,
                       const std::string& cdnUrl) {
  const std::string path = DownloadLauncher(launcherParentDir, files, cdnUrl);
  ExecuteSetup(paths::joinPath(launcherParentDir, path));
  endProcess(0);
}

std::int64_t SelfUpdateSize() {
  const auto& held = heldReplies().launcherDistributeInstance;
  if (!held) return 0;
  std::int64_t total = 0;
  for (const auto& [path, res] : launcherSetupFiles(held->Data.ResourceList)) total += std::max<std::int64_t>(0, res.FileSize);
  return total;
}

std::vector<std::string> RemoveUsedLauncherSetups(const std::string& launcherParentDir) {
  // Only a reply already held: this must never ask the service a second time.
  const auto& held = heldReplies().launcherDistributeInstance;
  const LauncherValues& values = launcherValues();
  if (!held || held->Data.Version != values.launcherVersion) return {};
  std::vector<std::string> used;
  for (const auto& [path, res] : launcherSetupFiles(held->Data.ResourceList)) {
    const std::string target = paths::joinPath(launcherParentDir, res.Path);
    if (insideFolder(target, values.launcherDir)) continue;
    auto sha1 = sha1OfFile(target);
    if (!sha1 || !sameIgnoringCase(sha1.value(), res.Sha1)) continue;
    used.push_back(target);
  }
  if (used.empty()) return used;
  auto removeAll = [](const std::vector<std::string>& files) {
    std::vector<std::string> left;
    for (const auto& file : files) {
      std::error_code error;
      if (std::filesystem::remove(paths::fsPath(file), error) || !error) {
        LOG_INFO("removed {}: it installed this launcher version", file);
      } else {
        left.push_back(file);
      }
    }
    return left;
  };
  auto left = removeAll(used);
  if (!left.empty()) {
    platform::runDetached([left, removeAll]() mutable {
      for (int attempt = 0; attempt < 30 && !left.empty(); ++attempt) {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        left = removeAll(left);
      }
      for (const auto& file : left) LOG_INFO("{} is still in use; the next start removes it", file);
    });
  }
  return used;
}

void ExecuteSetup(const std::string& path) {
  if (auto started = platform::startDetached(path, {path}); !started) {
    LOG_ERROR("ExcuteSetup error: {}", started.error());
    WindowsNotification(11, {path});
    endProcess(1);  // not reached: notice 11 ends the process
  }
}

}  // namespace launcher
