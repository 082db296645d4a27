#include "download/multi_thread_file_downloader.h"

#include <curl/curl.h>
#include <fmt/format.h>
#include <gcrypt.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "common/hash.h"
#include "common/notices.h"
#include "common/paths.h"
#include "download/download_run.h"
#include "download/digest_follower.h"
#include "download/run_queues.h"
#include "download/download_values.h"
#include "log/log.h"
#include "platform/clock.h"
#include "platform/detached_thread.h"
#include "services/tls_options.h"

namespace launcher {
namespace {

void putBigEndian(std::uint8_t* out, std::uint64_t value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<std::uint8_t>(value & 0xff);
    value >>= 8;
  }
}

std::uint64_t getBigEndian(const std::uint8_t* in, int width) {
  std::uint64_t value = 0;
  for (int i = 0; i < width; ++i) value = (value << 8) | in[i];
  return value;
}

// The length a part's tag reaches when the part is complete.
std::int64_t partLength(std::int64_t fileSize, std::int64_t index) {
  return std::min(kPartSize, fileSize - index * kPartSize);
}

// The retry line goes to standard error with a date stamp, not to the log file.
void logRangeFailure(const std::string& text) {
  static std::mutex mutex;
  const std::tm tm = platform::localCalendarTime(std::time(nullptr));
  const std::string line = fmt::format("{:04}/{:02}/{:02} {:02}:{:02}:{:02} http req range err : {}\n",
                                       tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                                       tm.tm_sec, text);
  std::lock_guard lock(mutex);
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

void ensureCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One keep-alive connection of a worker: the same easy handle serves all its range requests.
class RangeConnection {
 public:
  RangeConnection() {
    ensureCurl();
    easy_ = curl_easy_init();
  }
  ~RangeConnection() {
    if (easy_) curl_easy_cleanup(easy_);
  }
  // Closes the connection (a paused download keeps none open); the next request opens a new one.
  void close() {
    if (easy_) curl_easy_cleanup(easy_);
    easy_ = curl_easy_init();
  }

  RangeConnection(const RangeConnection&) = delete;
  RangeConnection& operator=(const RangeConnection&) = delete;

  // Prepares a GET of `url` without body and without overall deadline.
  platform::Result<void> getNewRequest(const std::string& url, const DownloadSettings& settings) {
    if (!easy_) return platform::Error{"cannot create an HTTP request"};
    curl_easy_reset(easy_);
    CURLcode rc = curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
    if (rc != CURLE_OK) return platform::Error{curl_easy_strerror(rc)};
    curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, 10L);
    http::applyTlsOptions(easy_);
    // No overall deadline, but neither a dead peer nor one that trickles may hold a worker for ever
    // (the figures and why: DownloadSettings).
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT, 15L);
    curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_LIMIT, settings.lowSpeedLimit);
    curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings.lowSpeedTime.count()));
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errorBuffer_);
    // Fewer, larger reads: a chunk is a megabyte.
    curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, 512L * 1024);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &RangeConnection::onBody);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &RangeConnection::onHeader);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    // Follows each transfer as its bytes arrive (the window's "waiting for the server" line, the
    // straggler rule) and stops it once its other copy has ended.
    curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, &RangeConnection::onProgress);
    curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, this);
    return {};
  }

  // The bytes [from, to] of the prepared URL, or why the reply cannot be stored; `buffer` is reused.
  // `state` follows the transfer; its cancel flag stops it.
  platform::Result<std::vector<std::uint8_t>> fetch(std::int64_t from, std::int64_t to, std::int64_t total,
                                                    std::vector<std::uint8_t> buffer, RequestState& state) {
    state_ = &state;
    reported_ = 0;
    const std::string range = fmt::format("{}-{}", from, to);
    curl_easy_setopt(easy_, CURLOPT_RANGE, range.c_str());
    expected_ = static_cast<std::size_t>(to - from + 1);
    body_ = std::move(buffer);
    body_.clear();
    body_.reserve(expected_);
    contentRange_.clear();
    overflow_ = false;
    total_ = total;
    otherSize_.reset();
    errorBuffer_[0] = '\0';

    const CURLcode rc = curl_easy_perform(easy_);
    long status = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    if (otherSize_) {
      return platform::Error{fmt::format("range reply is of a file of {} bytes instead of {}", *otherSize_, total)};
    }
    if (rc != CURLE_OK && !overflow_) {
      return platform::Error{errorBuffer_[0] ? std::string(errorBuffer_) : std::string(curl_easy_strerror(rc))};
    }
    if (status >= 300) return platform::Error{fmt::format("服务器错误状态码: {}", status)};
    // A longer body was cut off at one byte more than asked; its size still tells.
    std::string why = checkRangeReply(status, contentRange_, from, to, total, body_.size());
    if (!why.empty()) return platform::Error{why};
    return std::move(body_);
  }

 private:
  static size_t onBody(char* data, size_t size, size_t count, void* self) {
    auto* me = static_cast<RangeConnection*>(self);
    const size_t n = size * count;
    const size_t room = me->expected_ - std::min(me->expected_, me->body_.size());
    if (n > room) {
      // Keep one extra byte so the length check names the fault, then stop the transfer.
      me->body_.insert(me->body_.end(), data, data + room + 1);
      me->overflow_ = true;
      return 0;
    }
    me->body_.insert(me->body_.end(), data, data + n);
    downloadValues().speedCap.take(static_cast<std::int64_t>(n));
    return n;
  }

  static int onProgress(void* self, curl_off_t, curl_off_t now, curl_off_t, curl_off_t) {
    auto* me = static_cast<RangeConnection*>(self);
    if (now > me->reported_) {
      downloadValues().bytesReceived += now - me->reported_;
      me->reported_ = now;
      me->state_->received.store(now, std::memory_order_relaxed);
    }
    // Stopped when its other copy has ended, and when the player pauses: what it received is
    // fetched again on resume, at most one request per worker.
    const bool stop = me->state_->cancelled.load(std::memory_order_relaxed) ||
                      downloadValues().paused.load(std::memory_order_relaxed);
    return stop ? 1 : 0;
  }

  static size_t onHeader(char* data, size_t size, size_t count, void* self) {
    auto* me = static_cast<RangeConnection*>(self);
    const size_t n = size * count;
    std::string_view line(data, n);
    if (line.starts_with("HTTP/")) me->contentRange_.clear();  // a new reply (after a redirect)
    constexpr std::string_view key = "content-range:";
    if (line.size() > key.size()) {
      bool match = true;
      for (size_t i = 0; i < key.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(line[i])) != key[i]) {
          match = false;
          break;
        }
      }
      if (match) {
        std::string_view value = line.substr(key.size());
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
          value.remove_suffix(1);
        me->contentRange_ = std::string(value);
        // Another file's size is known from the headers: its body is not worth fetching. A 416 names
        // the size too ("bytes */N"), as a shorter stale copy answers a range beyond its end.
        const std::size_t slash = value.rfind('/');
        long long named = -1;
        if (slash != std::string_view::npos) {
          const std::string_view size = value.substr(slash + 1);
          const auto [end, error] = std::from_chars(size.data(), size.data() + size.size(), named);
          if (error == std::errc{} && end == size.data() + size.size() && named >= 0 && named != me->total_) {
            me->otherSize_ = named;
            return 0;  // stops the transfer
          }
        }
      }
    }
    return n;
  }

 public:
  // The size the last reply's Content-Range named when it was not the file's.
  std::optional<std::int64_t> otherSize() const { return otherSize_; }

 private:

  CURL* easy_ = nullptr;
  char errorBuffer_[CURL_ERROR_SIZE] = {};
  std::vector<std::uint8_t> body_;
  std::size_t expected_ = 0;
  std::string contentRange_;
  bool overflow_ = false;
  std::int64_t total_ = 0;
  std::optional<std::int64_t> otherSize_;
  RequestState* state_ = nullptr;
  curl_off_t reported_ = 0;
};

}  // namespace

std::string checkRangeReply(long status, const std::string& contentRange, std::int64_t from, std::int64_t to,
                            std::int64_t total, std::size_t bodySize) {
  if (status != 206) return fmt::format("range reply with status {} instead of 206", status);
  long long first = -1, last = -1;
  int consumed = 0;
  if (std::sscanf(contentRange.c_str(), "bytes %lld-%lld/%n", &first, &last, &consumed) != 2 || consumed == 0 ||
      first != from || last != to) {
    return fmt::format("range reply covers \"{}\" instead of bytes {}-{}", contentRange, from, to);
  }
  // Another size is another file (one replaced on the server, or a mirror still serving the old
  // one): its bytes must not be stored as this one's. A later request may reach the right copy.
  const std::string_view size = std::string_view(contentRange).substr(static_cast<std::size_t>(consumed));
  long long named = -1;
  const auto [end, error] = std::from_chars(size.data(), size.data() + size.size(), named);
  if (size != "*" && (error != std::errc{} || end != size.data() + size.size() || named != total)) {
    return fmt::format("range reply is of a file of {} bytes instead of {}", size, total);
  }
  const auto want = static_cast<std::size_t>(to - from + 1);
  if (bodySize != want) return fmt::format("range reply has {} bytes instead of {}", bodySize, want);
  return {};
}

std::vector<std::uint32_t> PreInitTask(std::int64_t fileSize, std::int64_t alignOffSet, const std::string& tmpPath) {
  const std::int64_t tagCount = progressTagCount(fileSize);
  std::error_code ignored;
  std::filesystem::create_directories(paths::fsPath(paths::dirPath(tmpPath)), ignored);

  std::vector<std::uint8_t> buffer(static_cast<size_t>(4 * tagCount + 16), 0);
  std::vector<std::uint32_t> tags(static_cast<size_t>(tagCount), 0);
  auto exists = paths::PathExists(tmpPath);
  if (!exists.ok() || !exists.value()) return tags;

  // The writer cuts the file to its size only once every part is stored, just before the rename; a
  // run stopped between the two leaves exactly this. While the file is being filled its tags lie
  // beyond the size, so no other state has this length. The SHA-1 check after the rename still judges it.
  std::error_code sizeError;
  const auto onDisk = std::filesystem::file_size(paths::fsPath(tmpPath), sizeError);
  if (!sizeError && fileSize > 0 && onDisk == static_cast<std::uintmax_t>(fileSize)) {
    LOG_INFO("{} already holds all {} bytes; it is only renamed", tmpPath, fileSize);
    for (std::int64_t i = 0; i < tagCount; ++i) {
      tags[static_cast<size_t>(i)] = static_cast<std::uint32_t>(partLength(fileSize, i));
    }
    return tags;
  }

  {
    std::ifstream in(paths::fsPath(tmpPath), std::ios::binary);
    if (in) {
      in.seekg(fileSize + alignOffSet);
      if (in) in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
    }
  }
  for (std::int64_t i = 0; i < tagCount; ++i) {
    tags[static_cast<size_t>(i)] = static_cast<std::uint32_t>(getBigEndian(&buffer[static_cast<size_t>(16 + 4 * i)], 4));
  }

  // Whatever the first tag says: every tag counts the bytes of its own segment, so a download stopped before
  // its first part was complete keeps what its other parts hold.
  bool accepted = static_cast<std::int64_t>(getBigEndian(&buffer[0], 8)) == fileSize &&
                  getBigEndian(&buffer[8], 8) == static_cast<std::uint64_t>(kRequestSize);
  // A tag beyond its part's length claims bytes that do not exist: the file is damaged.
  for (std::int64_t i = 0; accepted && i < tagCount; ++i) {
    if (tags[static_cast<size_t>(i)] > partLength(fileSize, i)) accepted = false;
  }
  if (!accepted) {
    LOG_INFO("原.tmp文件格式不符需要重新下载！");
    std::filesystem::resize_file(paths::fsPath(tmpPath), 0, ignored);
    std::fill(tags.begin(), tags.end(), 0);
  }
  return tags;
}

void countResumedBytes(const std::vector<std::uint32_t>& tags) {
  for (const std::uint32_t tag : tags) {
    downloadValues().bytesAlreadyPresent += tag;
    if (tag == static_cast<std::uint32_t>(kPartSize)) downloadValues().downloadedTotal.fetch_add(kPartSize);
  }
}

std::vector<std::uint8_t> ChunkBuffers::take() {
  std::lock_guard lock(mutex_);
  if (spare_.empty()) return {};
  auto buffer = std::move(spare_.back());
  spare_.pop_back();
  return buffer;
}

void ChunkBuffers::giveBack(std::vector<std::uint8_t> buffer) {
  std::lock_guard lock(mutex_);
  // More than the chunks that can be on their way at once is never needed.
  if (spare_.size() < 2 * kQueueCapacity + kWorkers) spare_.push_back(std::move(buffer));
}

void ProcessTask(FetchPlan& plan, const std::string& url, std::int64_t fileSize, int worker, SignalQueue& signals,
                 ResultQueue& results, DoneQueue& done, ChunkBuffers* buffers, const DownloadSettings& settings) {
  RangeConnection connection;
  auto pause = settings.firstRetryPause;
  bool prepared = false;
  const auto closeWhilePaused = [&] {
    connection.close();
    prepared = false;
  };
  while (auto request = plan.next(worker, std::chrono::milliseconds(200), closeWhilePaused)) {
    platform::Result<std::vector<std::uint8_t>> body = platform::Error{""};
    if (!prepared) {
      auto built = connection.getNewRequest(url, settings);
      prepared = built.ok();
      if (!prepared) body = platform::Error{built.error()};
    }
    if (prepared) {
      body = connection.fetch(request->from, request->to, fileSize,
                              buffers ? buffers->take() : std::vector<std::uint8_t>{}, *request->state);
    }
    if (!body) {
      plan.failed(*request);
      if (request->state->cancelled) continue;  // its other copy ended first: nothing failed
      if (downloadValues().paused) continue;    // stopped by the player's pause
      logRangeFailure(body.error());
      if (const auto other = connection.otherSize()) {
        if (plan.servedOtherSize(*other)) {
          LOG_ERROR("{} is served as a file of {} bytes, not the {} the resource list gives: {} replies in a row; "
                    "the download ends",
                    url, *other, fileSize, FetchPlan::kOtherSizeReplies);
          continue;  // the plan has ended the run
        }
      }
      // A failing server is asked again after a growing pause, never given up on. The pause ends early
      // at the run's end, and at a pause or resume, after which the server is asked at once.
      bool cutShort = false;
      if (settings.sleep) {
        settings.sleep(pause);
      } else {
        cutShort = plan.restBeforeRetry(pause);
      }
      pause = cutShort ? settings.firstRetryPause : std::min(pause * 2, settings.longestRetryPause);
      continue;
    }
    if (!plan.finished(*request)) {
      if (buffers) buffers->giveBack(std::move(body.value()));
      continue;
    }
    pause = settings.firstRetryPause;
    if (!signals.send(Signal{})) break;
    if (!results.send(filePart{request->part, request->from, request->to, std::move(body.value())})) break;
  }
  done.send(Signal{});
}

platform::Result<void> WriteTmpFileDownloadPar(platform::PositionedFile& file, std::int64_t fileSize,
                                               std::int64_t alignOffSet) {
  const std::int64_t header = fileSize + alignOffSet;
  std::uint8_t bytes[8];
  putBigEndian(bytes, static_cast<std::uint64_t>(fileSize), 8);
  if (auto r = file.writeAt(bytes, 8, header); !r) {
    LOG_INFO("Write tmp file download param err: {}!\n", r.error());
    return r;
  }
  putBigEndian(bytes, static_cast<std::uint64_t>(kRequestSize), 8);
  if (auto r = file.writeAt(bytes, 8, header + 8); !r) {
    LOG_INFO("Write tmp file download param err: {}!\n", r.error());
    return r;
  }
  return {};
}

platform::Result<void> ProcessResult(ResultQueue& results, const std::string& tmpPath, std::int64_t fileSize,
                                     std::int64_t alignOffSet, ChunkBuffers* buffers, DigestFollower* digest) {
  auto opened = platform::PositionedFile::openReadWrite(tmpPath);
  if (!opened) return platform::Error{opened.error()};
  platform::PositionedFile& file = opened.value();
  if (auto r = WriteTmpFileDownloadPar(file, fileSize, alignOffSet); !r) return r;

  const std::int64_t header = fileSize + alignOffSet;
  // Every segment's tag, as the resume file holds them (unreadable bytes count as zero), and per segment the
  // ranges stored beyond a gap in this run (first byte -> last).
  const std::int64_t tagCount = progressTagCount(fileSize);
  std::vector<std::uint32_t> tags(static_cast<std::size_t>(tagCount), 0);
  {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(4 * tagCount), 0);
    (void)file.readAt(bytes.data(), bytes.size(), header + 16);
    for (std::int64_t i = 0; i < tagCount; ++i) tags[static_cast<size_t>(i)] = getBigEndian(&bytes[4 * i], 4);
  }
  std::unordered_map<std::int64_t, std::map<std::int64_t, std::int64_t>> aheadOf;
  // The first byte of the file not yet stored: everything before it is final, for the digest.
  std::int64_t frontPart = 0;
  const auto fileFront = [&] {
    while (frontPart < tagCount && tags[static_cast<size_t>(frontPart)] >= partLength(fileSize, frontPart)) ++frontPart;
    return frontPart < tagCount ? frontPart * kPartSize + tags[static_cast<size_t>(frontPart)] : fileSize;
  };
  if (digest) {
    digest->open(tmpPath);
    digest->advance(fileFront());  // a resumed file: what is on disk first
  }
  while (auto part = results.receive()) {
    const std::int64_t tagAt = header + 16 + 4 * part->index;
    std::uint8_t tagBytes[4] = {0, 0, 0, 0};
    std::uint32_t& tag = tags[static_cast<size_t>(part->index)];
    auto& ahead = aheadOf[part->index];
    const std::int64_t partFrom = part->index * kPartSize;
    const std::int64_t front = partFrom + tag;  // first byte of the segment not claimed by its tag
    const auto aheadAt = ahead.upper_bound(part->from);
    const bool storedAhead = aheadAt != ahead.begin() && std::prev(aheadAt)->second >= part->to;
    if (part->to < front || storedAhead) {  // a repeated chunk
      if (buffers) buffers->giveBack(std::move(part->bytes));
      continue;
    }

    // Data first, then the tag that claims it. The data goes in 64 KiB writes: measured on Linux
    // (bench/README.md), 256 KiB ones made the kernel's copy into the page cache cost several times
    // more per byte, two thirds of the downloader's CPU time.
    for (size_t at = 0; at < part->bytes.size(); at += kWriteSlice) {
      const size_t n = std::min(kWriteSlice, part->bytes.size() - at);
      if (auto r = file.writeAt(part->bytes.data() + at, n, part->from + static_cast<std::int64_t>(at)); !r) {
        LOG_INFO("WriteAt err:{}", r.error());
        return r;
      }
      downloadValues().bytesWritten += static_cast<std::int64_t>(n);  // the download window's size line
    }
    if (buffers) buffers->giveBack(std::move(part->bytes));
    if (part->from > front) {
      ahead[part->from] = part->to;  // beyond a gap: no tag may claim it yet
      continue;
    }
    std::int64_t reach = part->to + 1;
    while (!ahead.empty() && ahead.begin()->first <= reach) {
      reach = std::max(reach, ahead.begin()->second + 1);
      ahead.erase(ahead.begin());
    }
    tag = static_cast<std::uint32_t>(reach - partFrom);
    putBigEndian(tagBytes, tag, 4);
    if (auto r = file.writeAt(tagBytes, 4, tagAt); !r) {
      LOG_INFO("Write tag err:{}\n", r.error());
      return r;
    }
    if (digest) digest->advance(fileFront());
  }
  // The workers stopped before every byte arrived (the run was ended): the resume file stays as it is.
  if (fileFront() < fileSize) return platform::Error{"the download ended before every part arrived"};

  if (auto r = file.truncate(fileSize); !r) {
    LOG_INFO("truncate err: {}", r.error());
    return r;
  }
  if (auto r = file.close(); !r) return r;
  return platform::replaceFile(tmpPath, tmpPath.substr(0, tmpPath.size() - 4));
}

void startRun(const std::shared_ptr<RunQueues>& run, const std::string& url, std::int64_t fileSize) {
  for (int i = 0; i < kWorkers; ++i) {
    platform::runDetached([run, url, fileSize, i] {
      ProcessTask(run->plan, url, fileSize, i, *run->signals, *run->results, run->done, &run->buffers, run->settings);
    });
  }
  platform::runDetached([run] { CloseResult(run->done, *run->signals, *run->results, kWorkers); });
  updateDownloadSpeed(run->signals, std::shared_ptr<const DownloadSettings>(run, &run->settings));
}

void CloseResult(DoneQueue& done, SignalQueue& signals, ResultQueue& results, int workers) {
  for (int i = 0; i < workers; ++i) {
    if (!done.receive()) break;  // the run was abandoned
  }
  done.close();
  results.close();
  signals.close();
}

platform::Result<void> MultiThreadFileDownloader::Run() {
  if (!pathRefusal.empty()) return platform::Error{pathRefusal};
  // The size comes from a service reply; a negative one has no progress table, and a huge one a table that
  // cannot be held in memory. No package or installer comes near the ceiling.
  if (fileSize < 0 || fileSize > kMaxFileSize) {
    return platform::Error{fmt::format("{}: the size {} given for it cannot be downloaded", fullFilePath, fileSize)};
  }
  const std::string tmpPath = fmt::format("{}.tmp", fullFilePath);
  const std::vector<std::uint32_t> tags = PreInitTask(fileSize, alignOffSet, tmpPath);
  LOG_INFO("文件总大小：{} \n", fileSize);
  LOG_INFO("文件切片数：{} \n", fileSize / kPartSize);
  countResumedBytes(tags);
  auto run = std::make_shared<RunQueues>(fileSize, tags);
  startRun(run, url, fileSize);

  // Hashed as it is stored only when a digest is expected: without one nothing would read it.
  const bool hashing = !Sha1.empty();
  DigestFollower digest;
  auto written = ProcessResult(*run->results, tmpPath, fileSize, alignOffSet, &run->buffers, hashing ? &digest : nullptr);
  if (!written) run->abandon();
  if (const auto other = run->plan.endedForOtherSize()) {
    servedOtherSize = true;
    return platform::Error{fmt::format("{} is served as a file of {} bytes instead of {}", url, *other, fileSize)};
  }
  streamedSha1 = written && hashing ? digest.finish(fileSize) : std::nullopt;
  streamedSha1Path = fullFilePath;
  if (run->plan.copiesAsked() > 0 || run->plan.bytesFetchedTwice() > 0) {
    LOG_INFO("{}: {} bytes fetched twice; {} slow requests asked again, {} of them ended first", fullFilePath,
             run->plan.bytesFetchedTwice(), run->plan.copiesAsked(), run->plan.copiesWon());
  }
  return written;
}

platform::Result<std::string> sha1OfFile(const std::string& path) {
  std::ifstream in(paths::fsPath(path), std::ios::binary);
  if (!in) return platform::Error{fmt::format("open {}: cannot read the file", path)};
  hash::ensureGcrypt();
  gcry_md_hd_t digest = nullptr;
  if (gcry_md_open(&digest, GCRY_MD_SHA1, 0) != 0) return platform::Error{"SHA-1 is not available"};
  std::vector<char> buffer(1 << 20);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    if (in.gcount() > 0) gcry_md_write(digest, buffer.data(), static_cast<size_t>(in.gcount()));
  }
  if (in.bad()) {
    gcry_md_close(digest);
    return platform::Error{fmt::format("read {}: I/O error", path)};
  }
  std::string hex = hash::toHex(gcry_md_read(digest, GCRY_MD_SHA1), 20);
  gcry_md_close(digest);
  return hex;
}

void MultiThreadFileDownloader::CheckSha1Valid() {
  // The digest that followed the download, else (a file that was already there, or one the follower
  // could not read) the whole file read once more.
  auto computed = streamedSha1 && streamedSha1Path == fullFilePath ? platform::Result<std::string>(*streamedSha1)
                                                                    : sha1OfFile(fullFilePath);
  if (!computed) {
    LOG_INFO("get {} Sha1 value fail! err: {}", fullFilePath, computed.error());
    return;
  }
  LOG_INFO("{} relSha1: {} targetSha1: {}", fullFilePath, computed.value(), Sha1);
  const bool same = std::ranges::equal(computed.value(), Sha1, [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
  if (same) return;
  std::error_code ignored;
  std::filesystem::remove(paths::fsPath(fullFilePath), ignored);
  WindowsNotification(2, {fullFilePath});
}

}  // namespace launcher
