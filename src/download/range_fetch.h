// Chosen byte ranges of a remote file fetched into a local copy of it, each checked against its
// SHA-256: the blocks an update needs out of the new package archive. The copy holds the remote
// file's bytes at their own offsets and holes elsewhere, so the archiver can open it as the archive
// and read the blocks it holds; it is its own resume record: a range whose bytes on disk match their
// digest is never fetched again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/result.h"

namespace launcher {

struct CheckedRange {
  std::int64_t offset = 0;
  std::int64_t size = 0;
  std::string sha256;  // lower-case hex
};

struct RangeFetch {
  std::string url;
  std::int64_t fileSize = 0;  // the remote file's size: the copy's size, and the total a reply must name
  std::string path;           // the local copy
  std::vector<CheckedRange> ranges;
  int rounds = 3;  // how often a range whose bytes miss their digest is asked for
};

struct RangeFetchReport {
  std::int64_t bytesInPlace = 0;  // ranges already on disk with their digest
  std::int64_t bytesFetched = 0;  // stored by this run, those fetched again included
  int rangesFetchedAgain = 0;     // ranges whose bytes missed their digest and were asked for again
};

// Fetches every range of `job` that the copy does not hold yet, by the downloader's five workers (its
// pause, speed cap, slow-range rule and retries; the download window's figures), and checks each
// against its digest once its bytes are stored. An error when the copy cannot be written, or when a
// range still misses its digest after `rounds` fetches; network failures are asked again without end.
platform::Result<RangeFetchReport> fetchRanges(const RangeFetch& job);

// For each range, whether the file at `path` holds bytes with its digest there (no file: none does).
std::vector<bool> rangesInPlace(const std::string& path, const std::vector<CheckedRange>& ranges);

}  // namespace launcher
