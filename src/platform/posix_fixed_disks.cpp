// Linux: local block-device file systems from /proc/self/mountinfo, sized by statvfs.
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/fixed_disks.h"

namespace platform {
namespace {

// mountinfo writes space, tab, newline and backslash as \ooo.
std::string unescapeMountField(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() &&
        std::all_of(field.begin() + static_cast<long>(i) + 1, field.begin() + static_cast<long>(i) + 4,
                    [](char c) { return c >= '0' && c <= '7'; })) {
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

struct Mount {
  std::string point;
  std::string fsType;
};

}  // namespace

FixedDiskQuery queryFixedDisks() {
  std::ifstream file("/proc/self/mountinfo");
  if (!file) {
    FixedDiskQuery result;
    result.connectError = std::string("cannot read /proc/self/mountinfo: ") + std::strerror(errno);
    return result;
  }
  return fixedDisksFromMountInfo(file);
}

FixedDiskQuery fixedDisksFromMountInfo(std::istream& file) {
  FixedDiskQuery result;
  // A later mount on the same point hides the earlier one.
  std::map<std::string, Mount> byPoint;
  std::string line;
  while (std::getline(file, line)) {
    std::istringstream fields(line);
    std::string id, parent, device, root, point, word;
    if (!(fields >> id >> parent >> device >> root >> point)) continue;
    while (fields >> word && word != "-") {
    }
    std::string fsType, source;
    if (!(fields >> fsType >> source)) continue;
    point = unescapeMountField(point);
    source = unescapeMountField(source);
    // Block-device file systems have a non-zero major number and a /dev source.
    const bool blockDevice = device.rfind("0:", 0) != 0 && source.rfind("/dev/", 0) == 0;
    if (!blockDevice) {
      byPoint.erase(point);
      continue;
    }
    struct stat st {};
    if (stat(point.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;  // bind-mounted single files
    byPoint[point] = Mount{point, fsType};
  }

  std::vector<Mount> mounts;
  for (auto& [point, mount] : byPoint) mounts.push_back(mount);
  // Shorter mount points first: the last prefix match of a path is then its own disk.
  std::stable_sort(mounts.begin(), mounts.end(),
                   [](const Mount& a, const Mount& b) { return a.point.size() < b.point.size(); });
  for (const auto& mount : mounts) {
    struct statvfs vfs {};
    if (statvfs(mount.point.c_str(), &vfs) != 0) {
      result.queryError = mount.point + ": " + std::strerror(errno);
      continue;
    }
    FixedDisk disk;
    // A trailing separator keeps "/home/" from matching "/homework".
    disk.name = mount.point == "/" ? mount.point : mount.point + "/";
    disk.size = static_cast<std::uint64_t>(vfs.f_blocks) * vfs.f_frsize;
    disk.freeSpace = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    disk.driveType = "3";
    result.disks.push_back(std::move(disk));
  }
  return result;
}

const char* systemDiskName() { return "/"; }

}  // namespace platform
