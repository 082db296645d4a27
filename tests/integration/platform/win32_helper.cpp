// Started by win32_process_test.cpp:
//   exit N              ends with status N through platform::exitProcess
//   exit-from-thread N  the same from a second thread while the main thread waits forever
//   args FILE           writes processArguments, one per line, to FILE (UTF-8)
//   path FILE           writes executablePath to FILE
//   mutex NAME          takes the single-instance mutex: status 0, or 3 and the error on stdout
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/process.h"
#include "platform/single_instance.h"

namespace {

void writeFile(const std::string& utf8Path, const std::string& content) {
  std::ofstream(std::filesystem::path(std::u8string(utf8Path.begin(), utf8Path.end())), std::ios::binary)
      << content;
}

}  // namespace

int main(int argc, char** argv) {
  const auto args = platform::processArguments(argc, argv);
  if (args.size() < 3) return 64;
  const std::string& mode = args[1];
  if (mode == "exit") platform::exitProcess(std::stoi(args[2]));
  if (mode == "exit-from-thread") {
    const int status = std::stoi(args[2]);
    std::thread([status] { platform::exitProcess(status); }).detach();
    Sleep(INFINITE);
  }
  if (mode == "args") {
    std::string lines;
    for (const auto& a : args) lines += a + "\n";
    writeFile(args[2], lines);
    return 0;
  }
  if (mode == "path") {
    auto path = platform::executablePath();
    if (!path) return 2;
    writeFile(args[2], path.value());
    return 0;
  }
  if (mode == "mutex") {
    auto handle = platform::createInstanceMutex(args[2]);
    if (handle) return 0;
    std::printf("%s\n", handle.error().c_str());
    return 3;
  }
  return 64;
}
