// Fetches one URL with the launcher's segmented downloader: fetch_file <url> <path> <size> [sha1].
// Used by the download benchmarks and by the tests that stop a download mid-way.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "download/multi_thread_file_downloader.h"
#include "download/download_run.h"
#include "download/download_values.h"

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
  if (auto r = downloader.Run(); !r) {
    std::fprintf(stderr, "fetch_file: %s\n", r.error().c_str());
    return 1;
  }
  if (!downloader.Sha1.empty()) downloader.CheckSha1Valid();  // a mismatch ends with status 1
  return 0;
}
