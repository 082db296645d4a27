/*
 * Brings chosen ranges of a remote file into a local copy and counts a range as done only once its
 * bytes, read back from the file, hash to the expected SHA-256. fetchRanges sets aside the ranges
 * already in place, then works in rounds. Each round starts the download workers, takes their
 * chunks from the results queue on the calling thread, writes them at their remote offsets and
 * hands back the ranges that missed their digest as the next round's work.
 */
#include "download/range_fetch.h"

#include <fmt/format.h>
#include <gcrypt.h>

#include <algorithm>
#include <memory>

#include "common/hash.h"
#include "download/download_values.h"
#include "download/run_queues.h"
#include "log/log.h"
#include "platform/positioned_file.h"

namespace launcher {
namespace {

// The SHA-256 of `size` bytes at `offset` of `file`; empty when they cannot all be read.
std::string digestAt(platform::PositionedFile& file, std::int64_t offset, std::int64_t size) {
  hash::ensureGcrypt();
  gcry_md_hd_t digest = nullptr;
  if (gcry_md_open(&digest, GCRY_MD_SHA256, 0) != 0) return {};
  // At most 1 MiB is held at a time, so a large range is hashed piece by piece.
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::int64_t>(size, 1 << 20)));
  std::int64_t done = 0;
  while (done < size) {
    const auto want = static_cast<std::size_t>(std::min<std::int64_t>(size - done, static_cast<std::int64_t>(buffer.size())));
    auto got = file.readAt(buffer.data(), want, offset + done);
    // A short read counts as a failure like an error does: the empty result matches no real
    // digest, so the range is treated as not in place.
    if (!got || got.value() != want) {
      gcry_md_close(digest);
      return {};
    }
    gcry_md_write(digest, buffer.data(), want);
    done += static_cast<std::int64_t>(want);
  }
  std::string hex = hash::toHex(gcry_md_read(digest, GCRY_MD_SHA256), 32);
  gcry_md_close(digest);
  return hex;
}

// One round: fetches `wanted` (indices into job.ranges) and returns those whose stored bytes miss
// their digest.
platform::Result<std::vector<std::size_t>> fetchRound(const RangeFetch& job, platform::PositionedFile& file,
                                                      const std::vector<std::size_t>& wanted, RangeFetchReport& report) {
  std::vector<PendingRange> plan;
  // Indexed like job.ranges, not like `wanted`, because a chunk carries the job.ranges index back
  // in part->index.
  std::vector<std::int64_t> stored(job.ranges.size(), 0);
  for (const std::size_t i : wanted) {
    const auto& range = job.ranges[i];
    // The end is inclusive: offset 100 and size 50 give 100 to 149.
    plan.push_back({static_cast<std::int64_t>(i), range.offset, range.offset + range.size - 1});
  }
  auto run = std::make_shared<RunQueues>(plan);
  startRun(run, job.url, job.fileSize);

  std::vector<std::size_t> missed;
  while (auto part = run->results->receive()) {
    for (std::size_t at = 0; at < part->bytes.size(); at += kWriteSlice) {
      const std::size_t n = std::min(kWriteSlice, part->bytes.size() - at);
      if (auto r = file.writeAt(part->bytes.data() + at, n, part->from + static_cast<std::int64_t>(at)); !r) {
        LOG_ERROR("range fetch: write {} failed: {}", job.path, r.error());
        // The workers are detached and would go on sending into a queue nobody empties, so the run
        // is stopped before this thread leaves.
        run->abandon();
        return platform::Error{r.error()};
      }
      downloadValues().bytesWritten += static_cast<std::int64_t>(n);
    }
    // The length is taken before the buffer is moved back to the workers, which leaves part->bytes
    // unusable here.
    const auto index = static_cast<std::size_t>(part->index);
    const auto length = static_cast<std::int64_t>(part->bytes.size());
    run->buffers.giveBack(std::move(part->bytes));
    report.bytesFetched += length;
    stored[index] += length;
    const auto& range = job.ranges[index];
    // Only the byte count is compared, so the chunks of a range may arrive in any order.
    if (stored[index] < range.size) continue;
    // Every byte of the range is here (the plan hands each out once, a copy's twin never reaches the
    // writer): the digest decides whether anything may use it.
    if (digestAt(file, range.offset, range.size) != range.sha256) {
      LOG_ERROR("range {}+{} of {} does not match its SHA-256; it is fetched again", range.offset, range.size, job.url);
      missed.push_back(index);
    }
  }
  // Asked before the check for short ranges: a run ended for this reason can leave ranges short
  // too, and would then be reported only as having ended early.
  if (const auto other = run->plan.endedForOtherSize()) {
    return platform::Error{fmt::format("{} is served as a file of {} bytes instead of {}", job.url, *other, job.fileSize)};
  }
  for (const std::size_t i : wanted) {
    if (stored[i] < job.ranges[i].size) return platform::Error{fmt::format("{}: the fetch ended early", job.url)};
  }
  return missed;
}

}  // namespace

std::vector<bool> rangesInPlace(const std::string& path, const std::vector<CheckedRange>& ranges) {
  std::vector<bool> inPlace(ranges.size(), false);
  auto opened = platform::PositionedFile::openRead(path);
  if (!opened) return inPlace;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    // A range that cannot be read in full is false on its own; the others are still checked.
    inPlace[i] = digestAt(opened.value(), ranges[i].offset, ranges[i].size) == ranges[i].sha256;
  }
  return inPlace;
}

platform::Result<RangeFetchReport> fetchRanges(const RangeFetch& job) {
  RangeFetchReport report;
  std::vector<std::size_t> wanted;
  const std::vector<bool> inPlace = rangesInPlace(job.path, job.ranges);
  for (std::size_t i = 0; i < job.ranges.size(); ++i) {
    if (inPlace[i]) {
      report.bytesInPlace += job.ranges[i].size;
    } else {
      wanted.push_back(i);
    }
  }
  downloadValues().bytesAlreadyPresent += report.bytesInPlace;
  if (wanted.empty()) return report;

  auto opened = platform::PositionedFile::openReadWrite(job.path);
  if (!opened) return platform::Error{opened.error()};
  platform::PositionedFile& file = opened.value();
  if (auto r = file.makeSparse(); !r) LOG_WARNING("{}: {}; its holes may take room", job.path, r.error());
  // The copy takes the remote file's full size before any chunk is stored, so every range has its
  // final offset from the start.
  if (auto size = file.size(); size && size.value() != job.fileSize) {
    if (auto r = file.truncate(job.fileSize); !r) return platform::Error{r.error()};
  }

  for (int round = 1; !wanted.empty(); ++round) {
    // With rounds = 3, ranges that miss after the third fetch reach this test as round 4 and end
    // the job with an error.
    if (round > job.rounds) {
      return platform::Error{fmt::format("{} ranges of {} still do not match their SHA-256 after {} fetches",
                                         wanted.size(), job.url, job.rounds)};
    }
    auto missed = fetchRound(job, file, wanted, report);
    if (!missed) return platform::Error{missed.error()};
    wanted = std::move(missed.value());
    // A range that misses twice counts twice. Misses of the last allowed round never show, as the
    // job then fails without a report.
    report.rangesFetchedAgain += static_cast<int>(wanted.size());
  }
  if (auto r = file.close(); !r) return platform::Error{r.error()};
  return report;
}

}  // namespace launcher
