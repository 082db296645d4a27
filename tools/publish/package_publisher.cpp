#include "package_publisher.h"

#include <fmt/format.h>
#include <gcrypt.h>

#include <filesystem>
#include <fstream>
#include <system_error>

#include "common/hash.h"
#include "common/paths.h"
#include "platform/positioned_file.h"
#include "unpack/seven_zip.h"
#include "unpack/seven_zip_layout.h"

namespace launcher {
namespace fs = std::filesystem;

namespace {

std::string findSevenZip(const std::string& given) {
  if (!given.empty()) return given;
  for (const char* candidate : {"/usr/bin/7zz", "/usr/bin/7z", "/usr/bin/7za"}) {
    std::error_code ec;
    if (fs::exists(candidate, ec)) return candidate;
  }
  return "7zz";
}

platform::Result<MappedRange> mappedRange(platform::PositionedFile& file, std::int64_t offset, std::int64_t size) {
  std::string bytes(static_cast<std::size_t>(size), '\0');
  auto read = file.readAt(bytes.data(), bytes.size(), offset);
  if (!read) return platform::Error{read.error()};
  if (read.value() != bytes.size()) return platform::Error{fmt::format("range {}+{} lies past the archive's end", offset, size)};
  return MappedRange{offset, size, hash::sha256Hex(bytes)};
}

std::string slashes(std::string path) {
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

}  // namespace

platform::Result<std::string> sha1OfWholeFile(const std::string& path) {
  std::ifstream in(paths::fsPath(path), std::ios::binary);
  if (!in) return platform::Error{"cannot read " + path};
  hash::ensureGcrypt();
  gcry_md_hd_t digest = nullptr;
  if (gcry_md_open(&digest, GCRY_MD_SHA1, 0) != 0) return platform::Error{"SHA-1 is not available"};
  std::vector<char> buffer(1 << 20);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    if (in.gcount() > 0) gcry_md_write(digest, buffer.data(), static_cast<std::size_t>(in.gcount()));
  }
  std::string hex = hash::toHex(gcry_md_read(digest, GCRY_MD_SHA1), 20);
  gcry_md_close(digest);
  if (in.bad()) return platform::Error{"read error in " + path};
  return hex;
}

platform::Result<BlockMap> blockMapOf(const std::string& archive) {
  auto layout = readArchiveLayout(archive);
  if (!layout) return platform::Error{layout.error()};
  auto opened = platform::PositionedFile::openRead(archive);
  if (!opened) return platform::Error{opened.error()};
  auto size = opened.value().size();
  if (!size) return platform::Error{size.error()};
  auto sha1 = sha1OfWholeFile(archive);
  if (!sha1) return platform::Error{sha1.error()};

  BlockMap map;
  map.archiveSize = size.value();
  map.archiveSha1 = sha1.value();
  for (const ArchiveRange& range : {layout.value().signatureHeader, layout.value().header}) {
    if (range.size == 0) continue;
    auto mapped = mappedRange(opened.value(), range.offset, range.size);
    if (!mapped) return platform::Error{mapped.error()};
    map.header.push_back(mapped.value());
  }
  for (const ArchiveBlock& block : layout.value().blocks) {
    auto mapped = mappedRange(opened.value(), block.packed.offset, block.packed.size);
    if (!mapped) return platform::Error{mapped.error()};
    map.blocks.push_back(mapped.value());
  }
  for (const ArchiveEntry& entry : layout.value().entries) {
    if (entry.directory) continue;
    MappedFile file;
    file.path = slashes(entry.path);
    file.size = static_cast<std::int64_t>(entry.size);
    file.crc32 = entry.crc.value_or(0);
    file.block = entry.block && entry.size > 0 ? static_cast<std::int64_t>(*entry.block) : -1;
    map.files.push_back(std::move(file));
  }
  // What the launcher will read back: a map that its own decoder refuses is not published.
  auto checked = decodeBlockMap(encodeBlockMap(map));
  if (!checked) return platform::Error{checked.error()};
  return map;
}

platform::Result<PublishedPackage> publishPackage(const std::string& folder, const std::string& archive,
                                                  const std::string& mapPath, const PublishOptions& options) {
  std::error_code ec;
  if (!fs::is_directory(paths::fsPath(folder), ec)) return platform::Error{"no folder " + folder};
  fs::remove(paths::fsPath(archive), ec);
  if (!mapPath.empty()) fs::remove(paths::fsPath(mapPath), ec);

  std::vector<std::string> args{"a", "-t7z", fmt::format("-mx={}", options.level), "-bd", "-y", "-sccUTF-8"};
  if (options.blockMap) {
    // The header stays unpacked, so the map can be read from it; the blocks are small and independent.
    args.push_back("-ms=" + options.solidBlock);
    args.push_back("-mhc=off");
  }
  args.push_back("--");
  args.push_back(archive);
  // The folder's entries, dot files too (the archiver's own wildcard), at the archive's root.
  // An absolute folder: 7-Zip keeps a relative one's elements in the names.
  args.push_back(paths::joinPath(paths::absolutePath(folder), "*"));
  if (auto packed = runSevenZip(findSevenZip(options.sevenZip), args); !packed) {
    return platform::Error{"packing " + folder + " failed: " + packed.error()};
  }

  PublishedPackage published;
  if (options.blockMap) {
    auto map = blockMapOf(archive);
    if (!map) return platform::Error{map.error()};
    published.map = std::move(map.value());
    published.archiveSha1 = published.map.archiveSha1;
    published.archiveSize = published.map.archiveSize;
    std::ofstream out(paths::fsPath(mapPath), std::ios::binary | std::ios::trunc);
    out << encodeBlockMap(published.map);
    out.close();
    if (!out) return platform::Error{"cannot write " + mapPath};
  } else {
    auto sha1 = sha1OfWholeFile(archive);
    if (!sha1) return platform::Error{sha1.error()};
    published.archiveSha1 = sha1.value();
    published.archiveSize = static_cast<std::int64_t>(fs::file_size(paths::fsPath(archive), ec));
  }
  return published;
}

}  // namespace launcher
