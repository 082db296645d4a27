// Local fixed disks and their space (Windows: WMI Win32_LogicalDisk with DriveType=3;
// Linux: block-device file systems from /proc/self/mountinfo, sized by statvfs).
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace platform {

struct FixedDisk {
  std::string name;  // "C:" on Windows; the mount point with a trailing "/" on Linux
  std::uint64_t size = 0;
  std::uint64_t freeSpace = 0;
  std::string driveType;
};

struct FixedDiskQuery {
  std::vector<FixedDisk> disks;
  std::string connectError;  // set: the disk service could not be reached; `disks` is empty
  std::string queryError;    // set: the query failed part-way; `disks` holds what it delivered
};

// Lists the local fixed disks. On Linux a more specific mount point comes after the
// mount points that are prefixes of it, so the last prefix match is the right disk.
FixedDiskQuery queryFixedDisks();

#ifndef _WIN32
// The Linux query over a mountinfo table (the process's own in queryFixedDisks; tests give theirs).
FixedDiskQuery fixedDisksFromMountInfo(std::istream& mountinfo);
#endif

// The disk that plays the system disk's role: "C:" on Windows, "/" on Linux.
const char* systemDiskName();

}  // namespace platform
