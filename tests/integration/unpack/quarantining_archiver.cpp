// Stands in for the archiver with a security scanner beside it: it runs the real archiver
// (named in "real-archiver.txt" beside it) with the same arguments and, once that has ended,
// removes every file below the output folder whose name ends in ".scan", as a scanner
// quarantines a file it distrusts each time it is written.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "platform/program_output.h"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  std::ifstream named(fs::path(argv[0]).parent_path() / "real-archiver.txt", std::ios::binary);
  std::string real;
  std::getline(named, real);
  const std::vector<std::string> args(argv + 1, argv + argc);
  auto run = platform::runProgramCollectingOutput(real, args);
  if (!run) {
    std::cerr << run.error() << "\n";
    return 2;
  }
  // The archiver's output goes on byte for byte: a text-mode stdout on Windows made each "\r\n"
  // of the listing "\r\r\n", and the launcher read no entry from it.
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  std::fwrite(run.value().output.data(), 1, run.value().output.size(), stdout);
  std::fflush(stdout);
  for (const auto& arg : args) {
    if (arg.rfind("-o", 0) != 0) continue;
    std::error_code ec;
    std::vector<fs::path> quarantined;
    for (fs::recursive_directory_iterator it(arg.substr(2), ec), end; !ec && it != end; it.increment(ec)) {
      if (it->path().extension() == ".scan") quarantined.push_back(it->path());
    }
    for (const auto& path : quarantined) fs::remove(path, ec);
  }
  return run.value().exitStatus;
}
