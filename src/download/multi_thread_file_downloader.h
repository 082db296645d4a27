// One file fetched over HTTP in 10 MiB parts by five workers, each part in ranged
// requests of at most 1 MiB, stored through a resume file so that a stopped download
// continues where it stopped.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "download/bounded_queue.h"
#include "download/fetch_plan.h"
#include "platform/positioned_file.h"
#include "platform/result.h"

namespace launcher {

struct DownloadSettings;
class DigestFollower;

inline constexpr std::int64_t kPartSize = 10485760;    // unit of one task and of the progress tags
inline constexpr std::int64_t kRequestSize = 1048576;  // largest range asked for in one request
inline constexpr int kWorkers = 5;
inline constexpr std::size_t kQueueCapacity = 5;
// Chunks are stored in writes of this size: measured on Linux (bench/README.md), 256 KiB ones made the
// kernel's copy into the page cache cost several times more per byte.
inline constexpr std::size_t kWriteSlice = 65536;

struct MultiThreadFileDownloader {
  std::int64_t fileSize = 0;  // S
  std::string url;
  std::string fullFilePath;
  std::string Sha1;              // expected, hexadecimal, any letter case
  std::int64_t alignOffSet = 0;  // A: gap between the data and the resume header; 15 - (S mod 16)
  // Set when the file must not be written (its path leaves the install root); Run then fails with it.
  std::string pathRefusal;
  // The SHA-1 a successful Run computed as the file at `streamedSha1Path` was stored; CheckSha1Valid
  // uses it for that file.
  std::optional<std::string> streamedSha1;
  std::string streamedSha1Path;
  // Set when Run ended because the server kept serving a file of another size than `fileSize` (a
  // stale copy after a re-upload): asking again would never end.
  bool servedOtherSize = false;

  // Downloads `url` to `fullFilePath`; an error when the writing side failed, the path was refused or
  // the server kept serving another size. Other network failures are repeated without end.
  platform::Result<void> Run();
  // Deletes the file and raises notice 2 when its SHA-1 differs from `Sha1`.
  void CheckSha1Valid();
};

// The gap every caller uses, so that the header lands on offset 15 of a 16-byte block.
inline std::int64_t alignOffSetFor(std::int64_t fileSize) { return 15 - fileSize % 16; }

// ---- The steps of a run (exposed for tests) ----
//
// Resume file "<fullFilePath>.tmp", with S = fileSize, A = alignOffSet, H = S + A and
// N = S div 10 MiB + 1 progress tags (the last for the remainder part, empty when S
// is a multiple of 10 MiB). All numbers big-endian:
//
//   offset        width  content
//   0             S      the file's data, each chunk at its own offset
//   S             A      gap, never read
//   H             8      S, signed 64-bit
//   H + 8         8      1,048,576 (the request size), 64-bit
//   H + 16 + 4i   4      tag of part i (i = 0 .. N-1): bytes of part i stored, unsigned 32-bit
//
// A chunk's data is always written before its tag, so a tag never claims missing bytes. Bytes
// stored beyond a gap in their part are not claimed by any tag until the gap is filled.
// When every part is in, the file is cut to S bytes and renamed to the final path.

struct Signal {};

// One chunk on its way to the writer.
struct filePart {
  std::int64_t index = 0;  // its 10 MiB segment (progress tag)
  std::int64_t from = 0;   // file offset of the chunk's first byte
  std::int64_t to = 0;     // ... and of its last byte (inclusive)
  std::vector<std::uint8_t> bytes;
};

using ResultQueue = BoundedQueue<filePart>;
using SignalQueue = BoundedQueue<Signal>;
using DoneQueue = BoundedQueue<Signal>;

// Chunk buffers handed back by the writer for the workers to fill again, so a run does not
// allocate (and have the system zero) a fresh megabyte for every chunk.
class ChunkBuffers {
 public:
  std::vector<std::uint8_t> take();
  void giveBack(std::vector<std::uint8_t> buffer);

 private:
  std::mutex mutex_;
  std::vector<std::vector<std::uint8_t>> spare_;
};

// 1 TiB: the largest size a reply may give for one file.
constexpr std::int64_t kMaxFileSize = std::int64_t{1} << 40;
inline std::int64_t progressTagCount(std::int64_t fileSize) { return fileSize / kPartSize + 1; }

// Reads the tags of an acceptable resume file at `tmpPath`: one whose header holds this size and the
// request size and whose every tag lies within its segment. Otherwise empties it and returns N zero tags.
std::vector<std::uint32_t> PreInitTask(std::int64_t fileSize, std::int64_t alignOffSet, const std::string& tmpPath);

// Counts what the tags show stored: every byte for the size line, complete whole parts for the bar.
void countResumedBytes(const std::vector<std::uint32_t>& tags);

// One worker (number `worker`): fetches the ranges `plan` hands it from `url`, a file of `fileSize`
// bytes, sends a signal and the chunk for each, and reports on `done` once the plan has no more.
// `settings`: the run's copy.
void ProcessTask(FetchPlan& plan, const std::string& url, std::int64_t fileSize, int worker, SignalQueue& signals,
                 ResultQueue& results, DoneQueue& done, ChunkBuffers* buffers, const DownloadSettings& settings);

// Writes the resume header at H.
platform::Result<void> WriteTmpFileDownloadPar(platform::PositionedFile& file, std::int64_t fileSize,
                                               std::int64_t alignOffSet);

// The only writer of the resume file: stores chunks and tags until `results` closes, then cuts the
// file and moves it to its final path. Chunks of one segment may come in any order: a segment's tag
// covers the bytes stored from its start without a gap, and grows as a gap is filled.
// `digest`, when given, follows the bytes stored without a gap from the file's start.
platform::Result<void> ProcessResult(ResultQueue& results, const std::string& tmpPath, std::int64_t fileSize,
                                     std::int64_t alignOffSet, ChunkBuffers* buffers = nullptr,
                                     DigestFollower* digest = nullptr);

// Waits for `workers` reports, then closes the done, result and signal queues.
void CloseResult(DoneQueue& done, SignalQueue& signals, ResultQueue& results, int workers);

// Lower-case hexadecimal SHA-1 of the file, read as a stream.
platform::Result<std::string> sha1OfFile(const std::string& path);

// Why a ranged reply cannot be stored: empty when it is a 206 for exactly [from, to] of a file of
// `total` bytes (or of a size the server leaves unsaid, "*") with exactly to - from + 1 bytes.
std::string checkRangeReply(long status, const std::string& contentRange, std::int64_t from, std::int64_t to,
                            std::int64_t total, std::size_t bodySize);

}  // namespace launcher
