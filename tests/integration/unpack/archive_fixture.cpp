#include "archive_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "common/notices.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/program_output.h"

namespace unpack_testing {
namespace fs = std::filesystem;

std::string sevenZip() { return std::string(LAUNCHER_BIN_DIR) + "/resources/bin/7z" + platform::executableSuffix(); }

namespace {
// Copies a built test program to the place and name of the archiver, and returns the folder above
// "resources", not the one holding the program. Overwriting lets a test call it again with the
// same base.
fs::path standInDir(const fs::path& base, const std::string& folder, const std::string& program) {
  const std::string suffix = platform::executableSuffix();
  const fs::path bin = base / folder / "resources" / "bin";
  fs::create_directories(bin);
  fs::copy_file(std::string(LAUNCHER_BIN_DIR) + "/" + program + suffix, bin / ("7z" + suffix),
                fs::copy_options::overwrite_existing);
  return base / folder;
}
}  // namespace

fs::path failingArchiverDir(const fs::path& base, const std::string& output) {
  const fs::path dir = standInDir(base, "fake", "unpack_stand_in_archiver");
  // The folder is reused for the same base, so a text from an earlier call must go before a call
  // without output.
  fs::remove(dir / "resources" / "bin" / "output.txt");
  if (!output.empty()) writeText(dir / "resources" / "bin" / "output.txt", output);
  return dir;
}

fs::path quarantiningArchiverDir(const fs::path& base) {
  const fs::path dir = standInDir(base, "scanned", "unpack_quarantining_archiver");
  writeText(dir / "resources" / "bin" / "real-archiver.txt", sevenZip());
  return dir;
}

std::string archiverIn(const fs::path& launcherDir) {
  return (launcherDir / "resources" / "bin" / ("7z" + std::string(platform::executableSuffix()))).string();
}

bool wildcardsInFileNames() { return platform::nativePathStyle() != platform::PathStyle::Windows; }

std::string native(const std::string& slashPath) {
  std::string path = slashPath;
  if (platform::nativePathStyle() == platform::PathStyle::Windows) {
    for (auto& c : path) c = c == '/' ? '\\' : c;
  }
  return path;
}

std::uint32_t referenceCrc(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied only for a set bit.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::map<std::string, std::string> writeGameTree(const fs::path& parent) {
  std::string big(300000, '\0');
  std::uint32_t seed = 11;
  for (auto& c : big) {
    // A fixed seed and wrapping 32-bit arithmetic give the same bytes in each run; the first is 61
    // (1032213998 >> 24).
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>(seed >> 24);
  }
  std::map<std::string, std::string> files = {
      {"WindowsNoEditor/a.txt", "alpha"},
      {"WindowsNoEditor/sub/deep/b.bin", big},
      {"WindowsNoEditor/with space.txt", "blank in the name"},
      {"WindowsNoEditor/中文目录/文件 一.txt", "中文内容"},
      {"WindowsNoEditor/Übersicht-crème@é.txt", "accents"},
      {"WindowsNoEditor/-x", "dash"},
      {"WindowsNoEditor/@list", "at sign"},
      {"WindowsNoEditor/aXbY", "what the wildcards would match"},
      {"WindowsNoEditor/zero", ""},
  };
  if (wildcardsInFileNames()) files["WindowsNoEditor/a*b?"] = "wildcards";
  for (const auto& [relative, content] : files) writeText(parent / fs::u8path(relative), content);
  // The returned map holds files only, so this folder has to be checked separately.
  fs::create_directories(parent / "WindowsNoEditor/emptydir");
  return files;
}

std::vector<std::string> gameTreeFolders() {
  return {"WindowsNoEditor", "WindowsNoEditor/emptydir", "WindowsNoEditor/sub", "WindowsNoEditor/sub/deep",
          "WindowsNoEditor/中文目录"};
}

namespace {
// ASSERT leaves only this function: the test is marked failed, but its caller carries on.
void run7z(std::vector<std::string> args) {
  auto run = platform::runProgramCollectingOutput(sevenZip(), args);
  ASSERT_TRUE(run.ok()) << run.error();
  ASSERT_EQ(run.value().exitStatus, 0) << run.value().output;
}
}  // namespace

void pack(const fs::path& parent, const fs::path& archive, const std::vector<std::string>& switches) {
  std::vector<std::string> args = {"a", "-bd"};
  args.insert(args.end(), switches.begin(), switches.end());
  args.insert(args.end(), {"--", archive.string(), (parent / "WindowsNoEditor").string()});
  run7z(args);
}

void packAtRoot(const fs::path& parent, const fs::path& archive, const std::vector<std::string>& names) {
  // -spd turns wildcard matching off, so "a*b?" packs that file alone and not "aXbY" too.
  std::vector<std::string> args = {"a", "-bd", "-spd", "--", archive.string()};
  for (const auto& name : names) args.push_back((parent / name).string());
  run7z(args);
}

// A file that cannot be opened reads as an empty string, just like a zero-byte one.
std::string readText(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void writeText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string expectedList(const std::map<std::string, std::uint32_t>& table) {
  std::string text = "{";
  for (const auto& [key, value] : table) {
    if (text.size() > 1) text += ",";
    text += "\"";
    for (char c : key) {
      // Windows paths carry backslashes, which JSON needs escaped: key a\b with value 5 becomes
      // {"a\\b":5}.
      if (c == '\\' || c == '"') text += '\\';
      text += c;
    }
    text += "\":" + std::to_string(value);
  }
  return text + "}";
}

void showNoticesOnStderr() {
  launcher::noticeSettings().endingBoxTimeout = std::chrono::milliseconds(20000);
  // Answers Ok at once, so nobody has to click. The settings are not put back, so call this inside
  // the death test's child.
  launcher::noticeSettings().present = [](std::string_view text, std::string_view, platform::BoxButtons) {
    std::string shown(text);
    for (auto& c : shown) c = c == '\n' ? '|' : c;
    std::fprintf(stderr, "NOTICE<%s>\n", shown.c_str());
    return platform::BoxAnswer::Ok;
  };
}

}  // namespace unpack_testing
