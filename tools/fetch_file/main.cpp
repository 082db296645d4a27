// Fetches one URL with the launcher's segmented downloader: fetch_file <url> <path> <size> [sha1].
// Used by the download benchmarks and by the tests that stop a download mid-way. With
// FETCH_FILE_PROGRESS=1 it writes the download window's progress line to standard error once a
// second, after the seconds since its start ("12.003 412.3 MiB of 1.2 GiB · about 3 min left");
// FETCH_FILE_CAP=<bytes a second> caps its rate as the download window's speed limit does.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "download/download_progress.h"
#include "download/download_run.h"
#include "download/download_values.h"
#include "download/multi_thread_file_downloader.h"
#include "platform/detached_thread.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s <url> <path> <size> [sha1]\n", argv[0]);
    return 2;
  }
  launcher::MultiThreadFileDownloader downloader;
  downloader.url = argv[1];
  downloader.fullFilePath = argv[2];
  downloader.fileSize = std::strtoll(argv[3], nullptr, 10);
  downloader.alignOffSet = launcher::alignOffSetFor(downloader.fileSize);
  if (argc > 4) downloader.Sha1 = argv[4];
  if (const char* cap = std::getenv("FETCH_FILE_CAP")) launcher::downloadValues().speedCap.set(std::atoll(cap));
  if (const char* progress = std::getenv("FETCH_FILE_PROGRESS"); progress && std::string(progress) == "1") {
    platform::runDetached([size = downloader.fileSize] {
      const auto start = std::chrono::steady_clock::now();
      launcher::DownloadProgressView view(size, launcher::ProgressLanguage::English);
      for (int tick = 1;; ++tick) {
        std::this_thread::sleep_until(start + std::chrono::seconds(tick));
        const std::string line = view.next();
        const double at = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::fprintf(stderr, "%.3f %s\n", at, line.c_str());
        std::fflush(stderr);
      }
    });
  }
  if (auto r = downloader.Run(); !r) {
    std::fprintf(stderr, "fetch_file: %s\n", r.error().c_str());
    return 1;
  }
  if (!downloader.Sha1.empty()) downloader.CheckSha1Valid();  // a mismatch ends with status 1
  return 0;
}
