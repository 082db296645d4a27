// Records of the maker's resource service replies.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "common/json_record.h"

namespace launcher {

// One downloadable file as the services list it.
struct resource {
  std::string Classification;
  // 64 bits wide, so files of 2 GB and more fit.
  std::int64_t FileSize = 0;
  std::int64_t Id = 0;
  // Only the tail of the download address. For a launcher file it follows CdnUrl without a
  // separator, so one of the two must bring the slash: "cdn/" and "a/setup.exe" give
  // "cdn/a/setup.exe".
  std::string OssKey;
  std::string OwnerId;
  // Where the file goes, relative to the target folder. For the launcher's own update, only ".exe"
  // paths that stay inside the launcher's parent folder are used.
  std::string Path;
  // The expected hash of the content. It is checked after an installer download, and again before
  // a used installer is removed, so that a different file with the same name is kept.
  std::string Sha1;
  // Pairs each JSON key with its member for the json helpers. A new member also needs an entry
  // here, or it is neither read nor written.
  static constexpr auto jsonFields() {
    return std::make_tuple(json::jsonField("classification", &resource::Classification),
                           json::jsonField("fileSize", &resource::FileSize), json::jsonField("id", &resource::Id),
                           json::jsonField("ossKey", &resource::OssKey), json::jsonField("ownerId", &resource::OwnerId),
                           json::jsonField("path", &resource::Path), json::jsonField("sha1", &resource::Sha1));
  }
  // Compares all seven fields, so two entries with the same Path but a different Sha1 are unequal.
  bool operator==(const resource&) const = default;
};

// Describes a version without its files; ResourcesMessage is the record that carries a file list.
struct VersionMessage {
  std::string CdnUri;
  std::string CostTime;
  std::string Name;
  std::string NotesOssKey;
  std::string Status;
  std::int64_t StatusCode = 0;
  std::string Timestamp;
  std::string Version;
  static constexpr auto jsonFields() {
    return std::make_tuple(
        json::jsonField("cnduri", &VersionMessage::CdnUri), json::jsonField("costTime", &VersionMessage::CostTime),
        json::jsonField("name", &VersionMessage::Name), json::jsonField("notesOssKey", &VersionMessage::NotesOssKey),
        json::jsonField("status", &VersionMessage::Status), json::jsonField("statusCode", &VersionMessage::StatusCode),
        json::jsonField("timestamp", &VersionMessage::Timestamp), json::jsonField("version", &VersionMessage::Version));
  }
};

// checkVersionValid moves this record into the held replies, and later readers of the file list
// get it from there.
struct ResourcesMessage {
  std::string CdnUri;
  std::string CostTime;
  std::string Name;
  std::string OssUri;
  std::string Status;
  // Not consulted by checkVersionValid, which goes by whether the reply decodes and lists files.
  std::int64_t StatusCode = 0;
  std::string Timestamp;
  std::string Version;
  // An empty list makes checkVersionValid refuse the version, even if the reply decoded without
  // error.
  std::vector<resource> Resources;
  static constexpr auto jsonFields() {
    return std::make_tuple(
        json::jsonField("cdnUri", &ResourcesMessage::CdnUri), json::jsonField("costTime", &ResourcesMessage::CostTime),
        json::jsonField("name", &ResourcesMessage::Name), json::jsonField("ossUri", &ResourcesMessage::OssUri),
        json::jsonField("status", &ResourcesMessage::Status),
        json::jsonField("statusCode", &ResourcesMessage::StatusCode),
        json::jsonField("timestamp", &ResourcesMessage::Timestamp),
        json::jsonField("version", &ResourcesMessage::Version),
        json::jsonField("resources", &ResourcesMessage::Resources));
  }
};

// Request body of the launcher version-distribution query.
struct VersionDistributePostBody {
  std::string BizName;
  std::string CurrentVersion;
  std::string UserID;
  std::string Area;
  std::map<std::string, std::string> ExtendParam;
  // The keys go out exactly as spelled here, for example userID with a capital D. They are part of
  // the agreement with the service, so renaming a member must not change its key.
  static constexpr auto jsonFields() {
    return std::make_tuple(json::jsonField("bizName", &VersionDistributePostBody::BizName),
                           json::jsonField("currentVersion", &VersionDistributePostBody::CurrentVersion),
                           json::jsonField("userID", &VersionDistributePostBody::UserID),
                           json::jsonField("area", &VersionDistributePostBody::Area),
                           json::jsonField("extendParam", &VersionDistributePostBody::ExtendParam));
  }
};

// Version and ResourceList decide on the self-update together: another version than the running
// one, with files, means "update"; another version without files means "pass".
struct LauncherDataMessage {
  std::string BizName;
  std::string Version;
  std::string CdnUrl;  // put directly in front of each file's ossKey
  // May hold more than installers; launcherSetupFiles picks the usable entries and keeps one per
  // path.
  std::vector<resource> ResourceList;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::jsonField("bizName", &LauncherDataMessage::BizName),
                           json::jsonField("version", &LauncherDataMessage::Version),
                           json::jsonField("cdnUrl", &LauncherDataMessage::CdnUrl),
                           json::jsonField("resourceList", &LauncherDataMessage::ResourceList));
  }
};

// Reply of the launcher version-distribution query.
struct LauncherVersionDistributeMessage {
  std::int32_t Code = 0;
  std::string Message;
  // Held by value, so it exists even before decoding, with an empty Version and no files.
  LauncherDataMessage Data;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::jsonField("code", &LauncherVersionDistributeMessage::Code),
                           json::jsonField("message", &LauncherVersionDistributeMessage::Message),
                           json::jsonField("data", &LauncherVersionDistributeMessage::Data));
  }
};

}  // namespace launcher
