// Measures the verification pass (folder walk + CRC-32 of every file) with the
// launcher's code, with zlib's crc32 over the same reads and with libgcrypt's CRC over
// mapped files instead of reads, and the listing parse.
//
//   bench_unpack gen <parent> <large files> <MiB each> <small files>
//   bench_unpack crc <parent>          walk + CRC with the launcher's getCRC32Value
//   bench_unpack zlib <parent>         the same walk, zlib crc32 over 1 MiB reads
//   bench_unpack mmap <parent>         the same walk, libgcrypt CRC-32 over each file mapped
//                                      whole (mmap, MADV_SEQUENTIAL; read() below 256 KiB)
//   bench_unpack parse <listing file>  splitListingLines + GetFilesHashValueMap
//
// The CRC modes print the sum of the files' CRCs as `7zz h` prints "CRC32 for data"
// (low 32 bits, then the carries), so the results can be compared with 7-Zip's.
#include <fcntl.h>
#include <gcrypt.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>

#include "log/log.h"
#include "unpack/listing.h"
#include "unpack/rectify_files.h"

namespace fs = std::filesystem;

namespace {

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void writeRandom(const fs::path& path, std::size_t size, std::mt19937_64& random) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  std::string block(1 << 20, '\0');
  while (size > 0) {
    for (std::size_t i = 0; i + 8 <= block.size(); i += 8) {
      const auto v = random();
      std::memcpy(block.data() + i, &v, 8);
    }
    const std::size_t n = std::min(size, block.size());
    out.write(block.data(), static_cast<std::streamsize>(n));
    size -= n;
  }
}

std::uint32_t zlibCrc(const fs::path& path) {
  std::ifstream file;
  file.rdbuf()->pubsetbuf(nullptr, 0);
  file.open(path, std::ios::binary);
  std::unique_ptr<char[]> buffer(new char[1 << 20]);
  uLong crc = crc32(0, nullptr, 0);
  while (file) {
    file.read(buffer.get(), 1 << 20);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.get()), static_cast<uInt>(file.gcount()));
  }
  return static_cast<std::uint32_t>(crc);
}

// The way of reading the launcher tried and does not use (see bench/README.md): whole
// files mapped, the CRC computed over the mapping instead of over copies. Files below
// 256 KiB are read, as mapping them costs more than the copy.
std::uint32_t mappedCrc(const fs::path& path) {
  constexpr off_t kMapFrom = 256 << 10;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat st {};
  ::fstat(fd, &st);
  gcry_md_hd_t digest = nullptr;
  gcry_md_open(&digest, GCRY_MD_CRC32, 0);
  if (st.st_size >= kMapFrom) {
    void* view = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
    if (view != MAP_FAILED) {
      ::madvise(view, static_cast<std::size_t>(st.st_size), MADV_SEQUENTIAL);
      gcry_md_write(digest, view, static_cast<std::size_t>(st.st_size));
      ::munmap(view, static_cast<std::size_t>(st.st_size));
    }
  } else {
    static char buffer[kMapFrom];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0) gcry_md_write(digest, buffer, static_cast<std::size_t>(got));
  }
  const unsigned char* bytes = gcry_md_read(digest, GCRY_MD_CRC32);
  const std::uint32_t value = static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
                              static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
  gcry_md_close(digest);
  ::close(fd);
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  // The bench measures work, not log lines.
  logging::setShared(std::make_unique<logging::Logger>(nullptr, nullptr));
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "gen" && argc == 6) {
    const fs::path parent = argv[2];
    std::mt19937_64 random(42);
    const int large = std::stoi(argv[3]);
    const std::size_t largeSize = std::stoull(argv[4]) << 20;
    const int small = std::stoi(argv[5]);
    for (int i = 0; i < large; ++i) {
      writeRandom(parent / "WindowsNoEditor" / "Content" / "Paks" / ("pak" + std::to_string(i) + ".pak"), largeSize,
                  random);
    }
    for (int i = 0; i < small; ++i) {
      const auto folder = "dir" + std::to_string(i % 60);
      writeRandom(parent / "WindowsNoEditor" / "Content" / folder / ("f" + std::to_string(i) + ".uasset"),
                  1024 + random() % (64 * 1024), random);
    }
    return 0;
  }
  if ((mode == "crc" || mode == "zlib" || mode == "mmap") && argc == 3) {
    const fs::path parent = argv[2];
    const auto start = std::chrono::steady_clock::now();
    std::size_t files = 0;
    std::uint64_t sum = 0;
    if (mode == "crc") {
      for (const auto& f : launcher::VisitUnzipedFiles(parent.string())) {
        sum += f.CRC32;
        ++files;
      }
    } else {
      if (mode == "mmap") gcry_check_version(nullptr);
      for (const auto& entry : fs::recursive_directory_iterator(parent / "WindowsNoEditor")) {
        if (!entry.is_regular_file() || entry.file_size() == 0) continue;
        sum += mode == "zlib" ? zlibCrc(entry.path()) : mappedCrc(entry.path());
        ++files;
      }
    }
    const double took = seconds(start);
    // No second walk to count the bytes: the process is timed whole against 7-Zip's.
    std::printf("%s: %zu files in %.3f s\nCRC32 for data: %08X-%08X\n", mode.c_str(), files, took,
                static_cast<unsigned>(sum & 0xFFFFFFFFu), static_cast<unsigned>(sum >> 32));
    return 0;
  }
  if (mode == "parse" && argc == 3) {
    std::ifstream in(argv[2], std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    double best = 1e9;
    std::size_t keys = 0;
    for (int round = 0; round < 5; ++round) {
      const auto start = std::chrono::steady_clock::now();
      keys = launcher::GetFilesHashValueMap(launcher::splitListingLines(text)).size();
      best = std::min(best, seconds(start));
    }
    std::printf("parse: %zu keys from %zu bytes in %.4f s (best of 5)\n", keys, text.size(), best);
    return 0;
  }
  std::fprintf(stderr, "usage: see the comment at the top of bench_unpack.cpp\n");
  return 2;
}
