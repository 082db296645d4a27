// Records of the maker's resource service replies.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "common/json_record.h"

namespace launcher {

// One downloadable file as the services list it.
struct resource {
  std::string Classification;
  std::int64_t FileSize = 0;
  std::int64_t Id = 0;
  std::string OssKey;
  std::string OwnerId;
  std::string Path;
  std::string Sha1;
  static constexpr auto jsonFields() {
    return std::make_tuple(json::jsonField("classification", &resource::Classification),
                           json::jsonField("fileSize", &resource::FileSize), json::jsonField("id", &resource::Id),
                           json::jsonField("ossKey", &resource::OssKey), json::jsonField("ownerId", &resource::OwnerId),
                           json::jsonField("path", &resource::Path), json::jsonField("sha1", &resource::Sha1));
  }
  bool operator==(const resource&) const = default;
};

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

struct ResourcesMessage {
  std::string CdnUri;
  std::string CostTime;
  std::string Name;
  std::string OssUri;
  std::string Status;
  std::int64_t StatusCode = 0;
  std::string Timestamp;
  std::string Version;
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

}  // namespace launcher
