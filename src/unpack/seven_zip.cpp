#include "unpack/seven_zip.h"

#include "common/launcher_values.h"
#include "common/paths.h"
#include "platform/process.h"
#include "platform/program_output.h"
#include "unpack/seven_zip_progress.h"

namespace launcher {
namespace {

// Names in the archiver's output (listing, error lines) as UTF-8 whatever the system locale.
constexpr const char* kUtf8Output = "-sccUTF-8";

// The last line of the archiver's output that names an error, for the error text.
std::string lastErrorLine(const std::string& output) {
  std::string found;
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    std::string line = output.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find("ERROR") != std::string::npos || line.find("Error") != std::string::npos) found = line;
    start = end + 1;
  }
  return found;
}

}  // namespace

std::string sevenZipProgramPath() {
  const std::string bin = paths::joinPath(paths::joinPath(launcherValues().launcherDir, "resources"), "bin");
  return paths::joinPath(bin, std::string("7z") + platform::executableSuffix());
}

std::vector<std::string> extractAllArguments(const std::string& outputDir, const std::string& archive) {
  return {"x", "-y", kUtf8Output, "-o" + outputDir, "-bsp1", "--", archive};
}

std::vector<std::string> extractOneArguments(const std::string& outputDir, const std::string& archive,
                                             const std::string& entry) {
  return {"x", "-y", kUtf8Output, "-o" + outputDir, "-spd", "--", archive, entry};
}

std::vector<std::string> listArguments(const std::string& archive) {
  return {"l", "-slt", kUtf8Output, "--", archive};
}

std::string commandLineText(const std::string& program, const std::vector<std::string>& args) {
  std::string text = program;
  for (const auto& arg : args) text += " " + arg;
  return text;
}

namespace {

platform::Result<std::string> outcome(platform::Result<platform::ProgramRun> run) {
  if (!run) return platform::Error{run.error()};
  if (!run.value().succeeded()) {
    std::string text = run.value().statusText;
    const std::string detail = lastErrorLine(run.value().output);
    if (!detail.empty()) text += ": " + detail;
    return platform::Error{text};
  }
  return std::move(run.value().output);
}

}  // namespace

platform::Result<std::string> runSevenZip(const std::string& program, const std::vector<std::string>& args) {
  return outcome(platform::runProgramCollectingOutput(program, args));
}

platform::Result<std::string> runSevenZip(const std::string& program, const std::vector<std::string>& args,
                                          const std::function<void(int percent)>& onPercent) {
  SevenZipOutputReader reader(onPercent);
  auto run = platform::runProgramCollectingOutput(program, args, [&](std::string_view bytes) { reader.feed(bytes); });
  if (run) run.value().output = reader.text();
  return outcome(std::move(run));
}

}  // namespace launcher
