// The CRC list of the package archive and the check of every unpacked file against
// it, with up to three re-extractions of a file that differs or is missing.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "common/json_record.h"
#include "platform/result.h"
#include "unpack/path_table.h"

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

// The CRC list's text: the table as one compact JSON object, keys in order, as json::encode writes it.
void writeCrcList(std::ostream& out, const CrcTable& table);

// The table from the CRC list's text; an error, as json::decode gives it, for any other text.
platform::Result<CrcTable> decodeCrcList(std::string_view text);

// The folder of `archive` joined with "<version>-list.json".
std::string crcListPath(const std::string& archive, const std::string& version);

// Lists `archive` with the archiver `program` and writes the CRC list of `version`
// afresh (an old list is removed first, so a failed listing leaves none). `listed`, when given,
// receives the table the list was written from.
platform::Result<void> Use7zipCalculateHashValues(const std::string& program, const std::string& archive,
                                                  const std::string& version, CrcTable* listed = nullptr);

// CRC-32 (IEEE) of a file's content read as a stream; 0 when it cannot be read.
std::uint32_t getCRC32Value(const std::string& path);

// A file's CRC read while the archive was still being unpacked, with the size and modification
// time the file had before it was read.
struct EarlyContent {
  std::uintmax_t size = 0;
  std::filesystem::file_time_type modified;
  std::uint32_t crc = 0;
};

// What was read of the listed files during the extraction, by the entries of the listing's table
// (the one the CRC list was written from), so that no path is held twice: with a hundred thousand
// files the paths are most of the memory.
class EarlyContents {
 public:
  EarlyContents() = default;
  // `listed` must outlive this.
  explicit EarlyContents(const CrcTable& listed) : listed_(&listed), read_(listed.size()) {}

  // The listing's table; none when nothing was listed.
  const CrcTable* listed() const { return listed_; }
  // By path as the walk below names it (relative to the archive's folder, native separators): what
  // was read of it, if anything.
  const EarlyContent* find(std::string_view path) const;
  EarlyContent* find(std::string_view path);
  // What was read of the listing's entry `index`.
  void set(std::size_t index, const EarlyContent& content);
  // The number of files read.
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // Each file read, in path order: visit(path, content).
  template <class Visit>
  void forEach(Visit&& visit) const {
    for (std::size_t i = 0; i < read_.size(); ++i) {
      if (read_[i].read) visit((*listed_)[i].path, read_[i].content);
    }
  }
  // Gives its memory back (the listing's table is not its own).
  void clear() { *this = EarlyContents(); }

 private:
  struct Slot {
    EarlyContent content;
    bool read = false;
  };
  const CrcTable* listed_ = nullptr;
  std::vector<Slot> read_;
  std::size_t count_ = 0;
};

// Reads the CRC of each unpacked file while the archiver goes on with the next ones, on a thread of
// its own, so that the check after the extraction reads only what was not read yet. The archiver
// names an item as it begins it ("-bb1"), after it has closed the one before: so a name means that
// the file named before it is complete, and once the archiver has ended well, the last one is too.
class CheckWhileExtracting {
 public:
  // Reads the files `listed` names (the listing's table, which must outlive this); the check walks
  // any other.
  CheckWhileExtracting(std::string outputDir, const CrcTable& listed);
  ~CheckWhileExtracting();  // stops, as stop() does
  CheckWhileExtracting(const CheckWhileExtracting&) = delete;
  CheckWhileExtracting& operator=(const CheckWhileExtracting&) = delete;

  // The archiver began `item` (its path relative to the output folder).
  void begun(std::string_view item);
  // The archiver ended well: reads what is left, the last item named too, and returns all that was read.
  EarlyContents finish();
  // The archiver failed: stops (a file being read is finished first, the rest is left) and returns what
  // was read.
  EarlyContents stop();

 private:
  void run();
  EarlyContents end(bool readTheRest);

  const std::string outputDir_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::string> complete_;
  std::optional<std::string> current_;  // named, perhaps still being written
  bool finishing_ = false;
  bool stopping_ = false;
  EarlyContents read_;
  std::thread thread_;
};

// Every non-empty file under <folder of archive>/WindowsNoEditor, depth first in
// byte order of names within each folder. A file in `early` whose size and modification time are
// still those it had when it was read there keeps that CRC and is not read again (another program
// that changed it since, as a scanner that removes or rewrites a new file, changed one of them).
// `early` is used up: empty afterwards.
std::vector<UnzipedFile> VisitUnzipedFiles(const std::string& outputDir, EarlyContents* early = nullptr);

// Compares every unpacked file (walked as VisitUnzipedFiles walks, after the CRC list is read)
// with the CRC list and re-extracts one that differs, at most three times; then does the same for every listed file that the walk did not
// meet and that is absent (or emptied) on disk. A listed path that would not stay inside
// the archive's folder (`InsideInstallRoot`, which logs it) fails it before any file is read
// or extracted again. A file still wrong or missing ends it
// with an error; the files it had not yet come to are then only compared, not repaired,
// and every file still wrong is logged with its listed and found CRC and given in
// `stillWrong` (the first one first). Fills `counters` when given (also when it fails; the
// files only compared are not counted); a repaired file counts in `existNum`, not in
// `verifyPassNum`.
// `early`: CRCs read during the extraction, used up by the walk; while the CRC list on disk holds
// just what its listing's table writes, that table serves the check (the list is not decoded again).
// `beforeExtractingAgain` (when given) hears the entries about to be extracted again, before the
// archiver runs: an update that holds only some of the archive's blocks fetches theirs there.
using BeforeExtractingAgain = std::function<void(const std::vector<std::string>& entries)>;
platform::Result<void> VerifyUnzipedFiles(const std::string& program, const std::string& archive,
                                          const std::string& version, VerifyCounters* counters = nullptr,
                                          std::vector<WrongFile>* stillWrong = nullptr,
                                          EarlyContents* early = nullptr,
                                          const BeforeExtractingAgain& beforeExtractingAgain = {});

// Receives the verification's start instant and outcome (the tracking record).
using VerifyReport = std::function<void(std::chrono::system_clock::time_point verifyStartTime, bool passed)>;

// VerifyUnzipedFiles, then the outcome to `report` (when connected); returns the outcome.
platform::Result<void> verifyUnzippedFiles(const std::string& program, const std::string& archive, const std::string& version,
                         const VerifyReport& report, std::vector<WrongFile>* stillWrong = nullptr,
                         EarlyContents* early = nullptr, const BeforeExtractingAgain& beforeExtractingAgain = {});

}  // namespace launcher
