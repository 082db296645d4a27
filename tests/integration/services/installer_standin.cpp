// Stands in for the launcher's installer in hotfix_launcher_test, published under a ".exe" name.
// Writes how it was started into "installer_ran" beside itself: the number of arguments after its
// own path and the first of them on one line, its working folder on the next.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "common/paths.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args = platform::processArguments(argc, argv);
  auto self = platform::executablePath();
  if (!self) {
    std::fprintf(stderr, "installer_standin: %s\n", self.error().c_str());
    return 2;
  }
  std::error_code ec;
  const auto cwd = std::filesystem::current_path(ec).u8string();
  const std::string text = std::to_string(args.size() - 1) + " " + (args.size() > 1 ? args[1] : "") + "\n" +
                           std::string(cwd.begin(), cwd.end()) + "\n";

  // Written beside and renamed, so the test never reads half a record.
  const std::string record = paths::joinPath(paths::dirPath(self.value()), "installer_ran");
  const std::string partial = record + ".part";
  {
    std::ofstream file(paths::fsPath(partial), std::ios::binary);
    file << text;
    if (!file.flush()) return 2;
  }
  std::filesystem::rename(paths::fsPath(partial), paths::fsPath(record), ec);
  return ec ? 2 : 0;
}
