#include "unpack/seven_zip.h"

#include <exception>
#include <optional>
#include <string_view>

#include "common/launcher_values.h"
#include "common/paths.h"
#include "log/log.h"
#include "platform/process.h"
#include "platform/program_output.h"
#include "unpack/seven_zip_progress.h"

namespace launcher {
namespace {

// Names in the archiver's output (listing, error lines) as UTF-8 whatever the system locale.
constexpr const char* kUtf8Output = "-sccUTF-8";

std::vector<std::string> outputLines(const std::string& output) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    std::string line = output.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

// How the archiver (and the system under it, in either language) says the disk is full:
// "errno=28 : No space left on device" on Linux, the system's message on Windows.
bool namesAFullDisk(const std::string& text) {
  static const char* const kPhrases[] = {"no space left on device", "not enough space on the disk", "磁盘空间不足"};
  std::string lower = text;
  for (auto& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  for (const char* phrase : kPhrases) {
    if (lower.find(phrase) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

std::string sevenZipProgramPath() {
  const std::string bin = paths::joinPath(paths::joinPath(launcherValues().launcherDir, "resources"), "bin");
  return paths::joinPath(bin, std::string("7z") + platform::executableSuffix());
}

std::vector<std::string> extractAllArguments(const std::string& outputDir, const std::string& archive) {
  return {"x", "-y", kUtf8Output, "-o" + outputDir, "-bsp1", "-bb1", "--", archive};
}

std::vector<std::string> extractOneArguments(const std::string& outputDir, const std::string& archive,
                                             const std::string& entry) {
  return extractSomeArguments(outputDir, archive, {entry});
}

std::vector<std::string> extractSomeArguments(const std::string& outputDir, const std::string& archive,
                                              const std::vector<std::string>& entries) {
  std::vector<std::string> args = {"x", "-y", kUtf8Output, "-o" + outputDir, "-spd", "--", archive};
  args.insert(args.end(), entries.begin(), entries.end());
  return args;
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
    const std::string detail = sevenZipErrorLine(run.value().output);
    if (!detail.empty()) text += ": " + detail;
    return platform::Error{text};
  }
  return std::move(run.value().output);
}

}  // namespace

std::string sevenZipErrorLine(const std::string& output) {
  const auto lines = outputLines(output);
  std::string found;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    // An item's line ("- <name>", "-bb1") is a name, whatever words the name holds.
    if (line.starts_with("- ")) continue;
    // The closing counts ("Sub items Errors: 1") name no error of their own.
    const bool names = line.find("ERROR") != std::string::npos ||
                       (line.find("Error") != std::string::npos && line.find("Errors:") == std::string::npos);
    if (!names) continue;
    std::string text = line;
    if (text.back() == ':') {
      for (size_t next = i + 1; next < lines.size(); ++next) {
        if (lines[next].empty()) continue;
        text += " " + lines[next];
        break;
      }
    }
    if (namesAFullDisk(text)) return text;
    found = text;
  }
  return found;
}

SevenZipFailure describeFailure(const std::string& errorText) {
  SevenZipFailure failure;
  failure.diskFull = namesAFullDisk(errorText);
  std::string_view detail = errorText;
  if (const auto colon = detail.find(": "); detail.starts_with("exit status ") && colon != detail.npos) {
    detail.remove_prefix(colon + 2);
  }
  // A file's error line reads "ERROR: <message> : <file>"; file names on Windows hold no ":".
  if (detail.starts_with("ERROR: ")) {
    detail.remove_prefix(7);
    if (const auto at = detail.rfind(" : "); at != detail.npos) {
      failure.file = std::string(detail.substr(at + 3));
      detail = detail.substr(0, at);
    }
  } else {
    for (std::string_view heading : {"System ERROR: ", "ERRORS: "}) {
      if (detail.starts_with(heading)) detail.remove_prefix(heading.size());
    }
  }
  failure.reason = std::string(detail);
  return failure;
}

platform::Result<std::string> runSevenZip(const std::string& program, const std::vector<std::string>& args) {
  return outcome(platform::runProgramCollectingOutput(program, args));
}

platform::Result<std::string> runSevenZip(const std::string& program, const std::vector<std::string>& args,
                                          const std::function<void(int percent)>& onPercent,
                                          const std::function<void(std::string_view item)>& onItem) {
  SevenZipOutputReader reader(onPercent, onItem);
  // The progress only serves the window: when reading it fails, the extraction goes on unheard, and
  // its outcome is still read from its output rather than lost with the thread that waits for it.
  // The reader keeps the text (an extraction of 100,000 files names each in its output, megabytes
  // not worth holding twice); after a failure the rest is kept as it comes and read afresh.
  std::optional<std::string> readerFailure;
  std::string rest;
  auto run = platform::runProgramCollectingOutput(
      program, args,
      [&](std::string_view bytes) {
        if (readerFailure) {
          rest.append(bytes);
          return;
        }
        try {
          reader.feed(bytes);
        } catch (const std::exception& e) {
          readerFailure = e.what();
        } catch (...) {
          readerFailure = "unknown exception";
        }
        // The read it failed on, whole: a line it cut may hold the error.
        if (readerFailure) rest.append(bytes);
      },
      false);
  if (readerFailure) LOG_WARNING("the archiver's progress could not be read: {}", *readerFailure);
  if (run) {
    std::string text = reader.text();
    if (readerFailure) {
      try {
        SevenZipOutputReader again;
        again.feed(rest);
        text += "\n" + again.text();
      } catch (...) {
        // The rest as it came: its error lines still stand in it, after the redraws.
        text += "\n" + rest;
      }
    }
    run.value().output = std::move(text);
  }
  return outcome(std::move(run));
}

platform::Result<void> runSevenZipReading(const std::string& program, const std::vector<std::string>& args,
                                          const std::function<void(std::string_view bytes)>& onOutput,
                                          const std::function<std::string()>& kept) {
  auto run = platform::runProgramCollectingOutput(program, args, onOutput, false);
  if (run) run.value().output.insert(0, kept());
  auto text = outcome(std::move(run));
  if (!text) return platform::Error{text.error()};
  return {};
}

}  // namespace launcher
