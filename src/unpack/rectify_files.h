// The CRC list of the package archive and the check of every unpacked file against
// it, with up to three re-extractions of a file that differs or is missing.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "common/json_record.h"
#include "platform/result.h"

namespace launcher {

// One unpacked file found on disk.
struct UnzipedFile {
  std::uint32_t CRC32 = 0;
  std::string Path;  // relative to the archive's folder, native separators, "WindowsNoEditor" first
  static constexpr auto jsonFields() {
    return std::make_tuple(json::jsonField("crc32", &UnzipedFile::CRC32), json::jsonField("path", &UnzipedFile::Path));
  }
};

struct VerifyCounters {
  std::size_t mapLen = 0;
  std::size_t existNum = 0;
  std::size_t notExistNum = 0;
  std::size_t verifyPassNum = 0;
};

// A listed file that is still wrong when the check ends.
struct WrongFile {
  std::string Path;                    // as the list names it
  std::uint32_t listed = 0;            // the CRC the list gives
  std::optional<std::uint32_t> found;  // the CRC on disk; none when the file is missing
};

// "<path> (listed <crc>, found <crc>)" or "<path> (listed <crc>, missing)", joined by ", ".
std::string wrongFilesText(const std::vector<WrongFile>& files);

// The folder of `archive` joined with "<version>-list.json".
std::string crcListPath(const std::string& archive, const std::string& version);

// Lists `archive` with the archiver `program` and writes the CRC list of `version`
// afresh (an old list is removed first, so a failed listing leaves none).
platform::Result<void> Use7zipCalculateHashValues(const std::string& program, const std::string& archive,
                                                  const std::string& version);

// CRC-32 (IEEE) of a file's content read as a stream; 0 when it cannot be read.
std::uint32_t getCRC32Value(const std::string& path);

// Every non-empty file under <folder of archive>/WindowsNoEditor, depth first in
// byte order of names within each folder.
std::vector<UnzipedFile> VisitUnzipedFiles(const std::string& outputDir);

// Compares every unpacked file with the CRC list and re-extracts one that differs,
// at most three times; then does the same for every listed file that the walk did not
// meet and that is absent (or emptied) on disk. A listed path that would not stay inside
// the archive's folder (`InsideInstallRoot`, which logs it) fails it before any file is read
// or extracted again. A file still wrong or missing ends it
// with an error; the files it had not yet come to are then only compared, not repaired,
// and every file still wrong is logged with its listed and found CRC and given in
// `stillWrong` (the first one first). Fills `counters` when given (also when it fails; the
// files only compared are not counted); a repaired file counts in `existNum`, not in
// `verifyPassNum`.
platform::Result<void> VerifyUnzipedFiles(const std::string& program, const std::string& archive,
                                          const std::string& version, VerifyCounters* counters = nullptr,
                                          std::vector<WrongFile>* stillWrong = nullptr);

// Receives the verification's start instant and outcome (the tracking record).
using VerifyReport = std::function<void(std::chrono::system_clock::time_point verifyStartTime, bool passed)>;

// VerifyUnzipedFiles, then the outcome to `report` (when connected); returns the outcome.
platform::Result<void> verifyUnzippedFiles(const std::string& program, const std::string& archive, const std::string& version,
                         const VerifyReport& report, std::vector<WrongFile>* stillWrong = nullptr);

}  // namespace launcher
