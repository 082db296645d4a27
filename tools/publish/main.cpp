// The maker's publishing program: packs a game folder into a version's package archive in small
// independent blocks, writes the block map beside it, and prints the two entries of the version's
// resource list (path, ossKey, fileSize, sha1, classification) for the resource service.
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "common/paths.h"
#include "download/multi_thread_file_downloader.h"
#include "package_publisher.h"

namespace {

// Ends the program with status 2, which keeps a wrong command line apart from a failed publish,
// status 1. As it never returns, the option loop needs no error path of its own.
[[noreturn]] void usage(const std::string& problem) {
  if (!problem.empty()) std::cerr << "publish: " << problem << "\n";
  std::cerr << "publish --folder DIR --version V --out DIR [--oss-prefix P] [--level N] [--solid-block S|off]\n"
               "        [--no-map] [--unpacked-header] [--7z PROGRAM]\n"
               "Writes DIR_OUT/V.7z and DIR_OUT/V.blockmap and prints their resource list entries;\n"
               "ossKey is P followed by the file name. --no-map packs one solid archive without a map;\n"
               "--unpacked-header keeps the archive's header unpacked (the map is then read from it).\n";
  std::exit(2);
}

// The ordered JSON type keeps keys as inserted, so they print in the order written here.
nlohmann::ordered_json entry(const std::string& path, const std::string& ossKey, std::int64_t size,
                             const std::string& sha1, const std::string& classification) {
  return {{"classification", classification}, {"fileSize", size}, {"ossKey", ossKey}, {"path", path}, {"sha1", sha1}};
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder, version, out, ossPrefix;
  launcher::PublishOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Captures i by reference and moves it onto the value, so the loop's own step then goes past
    // both: with "--level 9" at 1 and 2, i is left at 2 and the next option is read at 3.
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage(a + " needs a value");
      return argv[++i];
    };
    if (a == "--folder") folder = value();
    else if (a == "--version") version = value();
    else if (a == "--out") out = value();
    else if (a == "--oss-prefix") ossPrefix = value();
    else if (a == "--level") options.level = std::atoi(value().c_str());
    else if (a == "--solid-block") options.solidBlock = value();
    else if (a == "--no-map") options.blockMap = false;
    else if (a == "--unpacked-header") options.packedHeader = false;
    else if (a == "--7z") options.sevenZip = value();
    else usage("unknown option " + a);
  }
  if (folder.empty() || version.empty() || out.empty()) usage("--folder, --version and --out are needed");
  std::filesystem::create_directories(paths::fsPath(out));
  const std::string archiveName = version + ".7z";
  const std::string mapName = version + ".blockmap";
  const std::string archive = paths::joinPath(out, archiveName);
  const std::string map = paths::joinPath(out, mapName);

  // publishPackage writes to the map path whenever blockMap is set, so an empty path may only go
  // with blockMap false.
  auto published = launcher::publishPackage(folder, archive, options.blockMap ? map : std::string(), options);
  if (!published) {
    std::cerr << "publish: " << published.error() << "\n";
    return 1;
  }
  auto list = nlohmann::ordered_json::array();
  // The prefix is put before the name as it stands, so it has to bring its own slash: "games/" and
  // version 1.2 give the key games/1.2.7z.
  list.push_back(entry(archiveName, ossPrefix + archiveName, published.value().archiveSize,
                       published.value().archiveSha1, "package"));
  if (options.blockMap) {
    // Hashes the file as written: the returned map is the decoded form, while the entry describes
    // the packed bytes on disk.
    auto sha1 = launcher::sha1OfFile(map);
    if (!sha1) {
      std::cerr << "publish: " << sha1.error() << "\n";
      return 1;
    }
    list.push_back(entry(mapName, ossPrefix + mapName,
                         static_cast<std::int64_t>(std::filesystem::file_size(paths::fsPath(map))),
                         sha1.value(), std::string(launcher::kBlockMapClassification)));
  }
  // Reached only when every step succeeded, and errors go to standard error, so standard output
  // gets the whole list or nothing.
  std::cout << list.dump(2) << "\n";
  return 0;
}
