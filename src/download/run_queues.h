// The queues and plan of one download run, shared by its detached workers, its closer, its speed
// ticker and the writer on the caller's thread; the tasks outlive the run when the writer fails.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "download/download_values.h"
#include "download/fetch_plan.h"
#include "download/multi_thread_file_downloader.h"

namespace launcher {

struct RunQueues {
  // A whole file, less what the resume file's tags show stored.
  RunQueues(std::int64_t fileSize, const std::vector<std::uint32_t>& tags)
      : plan(fileSize, tags, settings.straggler, settings.now, &downloadValues().paused, &downloadValues().speedCap) {}
  // Exactly these ranges of a file.
  explicit RunQueues(const std::vector<PendingRange>& ranges)
      : plan(ranges, settings.straggler, settings.now, &downloadValues().paused, &downloadValues().speedCap) {}

  // The run's threads read this copy, never downloadSettings(): they are detached and may still be
  // reading after the run has returned, when a caller (a test) may change the process-wide settings.
  const DownloadSettings settings = downloadSettings();
  FetchPlan plan;
  std::shared_ptr<ResultQueue> results = std::make_shared<ResultQueue>(kQueueCapacity);
  std::shared_ptr<SignalQueue> signals = std::make_shared<SignalQueue>(kQueueCapacity);
  DoneQueue done{kQueueCapacity};
  ChunkBuffers buffers;

  // The writer gave up: every worker stops at its next request, send or receive.
  void abandon() {
    plan.abandon();
    results->close();
    signals->close();
    done.close();
  }
};

// Starts the five workers fetching from `url` (a file of `fileSize` bytes), the closer and the speed
// ticker of `run`; the caller then takes the chunks from `run->results`.
void startRun(const std::shared_ptr<RunQueues>& run, const std::string& url, std::int64_t fileSize);

}  // namespace launcher
