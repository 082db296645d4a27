// Times the check before a start: every file of an install's block map looked at for presence and
// size (one stat a file), with the launcher's own code.
//
//   bench_presence gen <root> <files>      an install of <files> small files and its block map
//                                           (<root>/map.blockmap; made up, never fetched from)
//   bench_presence run <root> <rounds>     filesNotInPlace over it, <rounds> times; prints each
//                                           round's milliseconds and the median per 10,000 files
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/paths.h"
#include "log/log.h"
#include "unpack/block_map.h"
#include "update/start_repair.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench_presence gen|run <root> <files|rounds>\n");
    return 2;
  }
  const std::string mode = argv[1];
  const fs::path root = fs::u8path(argv[2]);
  const long count = std::strtol(argv[3], nullptr, 10);
  logging::setShared(nullptr);
  if (mode == "gen") {
    launcher::BlockMap map;
    map.archiveSize = 64 + count;
    map.archiveSha1 = std::string(40, '0');
    map.header.push_back({0, 32, std::string(64, '0')});
    map.blocks.push_back({32, 32 + count, std::string(64, '0')});
    for (long i = 0; i < count; ++i) {
      // 100 files a folder, as a game's content folders hold them.
      const std::string rel = "WindowsNoEditor/Content/Maps" + std::to_string(i / 100) + "/asset" + std::to_string(i % 100) + ".uasset";
      fs::create_directories((root / fs::u8path(rel)).parent_path());
      std::ofstream(root / fs::u8path(rel), std::ios::binary) << std::string(static_cast<std::size_t>(1 + i % 512), 'x');
      map.files.push_back({rel, 1 + i % 512, 0, 0});
    }
    std::ofstream(root / "map.blockmap", std::ios::binary) << launcher::encodeBlockMap(map);
    return 0;
  }
  std::ifstream in(root / "map.blockmap", std::ios::binary);
  auto map = launcher::decodeBlockMap(std::string(std::istreambuf_iterator<char>(in), {}));
  if (!map) {
    std::fprintf(stderr, "%s\n", map.error().c_str());
    return 1;
  }
  std::vector<double> rounds;
  for (long r = 0; r < count; ++r) {
    const auto start = std::chrono::steady_clock::now();
    const auto wrong = launcher::filesNotInPlace(std::string(argv[2]), map.value(), launcher::InstallCheck::Presence);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!wrong.empty()) {
      std::fprintf(stderr, "%zu files not in place\n", wrong.size());
      return 1;
    }
    rounds.push_back(ms);
    std::printf("round %ld: %.1f ms for %zu files\n", r + 1, ms, map.value().files.size());
  }
  std::sort(rounds.begin(), rounds.end());
  const double median = rounds[rounds.size() / 2];
  std::printf("median %.1f ms (%.1f-%.1f), %.1f ms per 10,000 files\n", median, rounds.front(), rounds.back(),
              median * 10000.0 / static_cast<double>(map.value().files.size()));
  return 0;
}
