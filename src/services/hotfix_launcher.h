// The launcher's own update through the maker's version-distribution service.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/result.h"
#include "services/get_resources_uri.h"
#include "services/resource_records.h"

namespace launcher {

// "update" when the service distributes another launcher version with files, else "pass".
std::string CheckNeedHotfix();
// The same; with ServiceFailure::Report a request without a usable reply (none, a status outside
// 200-299, a body that does not decode) is "pass" without a notice.
std::string CheckNeedHotfix(ServiceFailure onNoReply);

// On "update": downloads the installer into `launcherParentDir`, starts it and ends the process.
void ProcessAfterCheckHotfix(const std::string& status, const std::string& launcherParentDir);

// The held distribution reply, asked for on first use. No reply: notice 4 (ends the process);
// an undecodable reply: notice 8, then the partly filled record and the error (not held).
// With ServiceFailure::Report no reply, a status outside 200-299 and an undecodable body are
// returned as the error, without a notice; only then is the status looked at.
platform::Result<LauncherVersionDistributeMessage> GetLauncherVersionDistributeMessage(
    const std::string& currentVersion, ServiceFailure onNoReply = ServiceFailure::EndWithNotice);

// The installer entries of a distributed file list: ".exe" paths (exact case) that stay inside
// the launcher's parent folder, one per path.
std::map<std::string, resource> launcherSetupFiles(const std::vector<resource>& resourceList);

// Downloads each file into `launcherParentDir` and checks its SHA-1; the path of the file
// handled last, or empty when there was none.
std::string DownloadLauncher(const std::string& launcherParentDir, const std::map<std::string, resource>& files,
                             const std::string& cdnUrl);

// Downloads, starts the installer and ends the process with status 0.
[[noreturn]] void DownloadThenSetup(const std::string& launcherParentDir, const std::map<std::string, resource>& files,
                                    const std::string& cdnUrl);

// Starts `path` without waiting; notice 11 (ends the process) when it cannot be started.
void ExecuteSetup(const std::string& path);

// The bytes an "update" downloads: the installer entries of the held distribution reply.
std::int64_t SelfUpdateSize();

// After "pass": the installer that put this launcher version in place is no longer needed. Removes
// from `launcherParentDir` each installer entry the held reply lists for this very version whose
// file is there with the listed SHA-1 (a file of the same name but other content is the player's),
// never one inside the launcher's own folder. A file still in use (the installer that started this
// launcher may not have ended yet) is tried again a few times on a task of its own, then left for
// the next start. The paths removed, or to be tried again.
std::vector<std::string> RemoveUsedLauncherSetups(const std::string& launcherParentDir);

}  // namespace launcher
