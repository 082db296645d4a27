// A sample version-choice program for tests and the demo. It lies beside the launcher under
// the name the launcher looks for and is started with no arguments, so it takes its orders
// from the environment:
//   SAMPLE_CHOOSER_CONFIG   JSON text written to config.json beside the program (unset: left alone)
//   SAMPLE_CHOOSER_HOLD_MS  how long it holds versionSelect.lock (default 2000)
//   SAMPLE_CHOOSER_NO_LOCK  "1": never creates the lock file and ends at once
//   SAMPLE_CHOOSER_RECORD   a file to which it writes its arguments and working folder (UTF-8, "/"), one per line
// The lock file is held the Linux way: an exclusive flock for as long as the program runs
// (on Windows the open handle without delete sharing does the same).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

const char* env(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

#ifdef _WIN32
// The arguments in UTF-8 (argv is in the ANSI code page).
std::vector<std::string> arguments(int, char**) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) {
    const auto text = fs::path(wide[i]).u8string();
    out.emplace_back(text.begin(), text.end());
  }
  LocalFree(wide);
  return out;
}
fs::path ownFolder(const char*) {
  wchar_t buffer[32768];
  const DWORD n = GetModuleFileNameW(nullptr, buffer, 32768);
  return fs::path(std::wstring(buffer, n)).parent_path();
}
bool holdLock(const fs::path& path, std::chrono::milliseconds hold) {
  HANDLE h = CreateFileW(path.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  std::this_thread::sleep_for(hold);
  CloseHandle(h);
  return true;
}
#else
std::vector<std::string> arguments(int argc, char** argv) { return {argv, argv + argc}; }
// The folder it was started from (a test may link it under the launcher's name).
fs::path ownFolder(const char* argv0) {
  const fs::path started(argv0);
  if (started.has_parent_path()) return fs::absolute(started).parent_path();
  return fs::read_symlink("/proc/self/exe").parent_path();
}
bool holdLock(const fs::path& path, std::chrono::milliseconds hold) {
  // Lock a fresh file first and rename it into place, so the lock file never exists unheld.
  const fs::path fresh = path.string() + "." + std::to_string(getpid());
  const int fd = open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || flock(fd, LOCK_EX) != 0) return false;
  std::error_code ec;
  fs::rename(fresh, path, ec);
  if (ec) return false;
  std::this_thread::sleep_for(hold);
  close(fd);  // releases the lock; the launcher deletes the file
  return true;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  const fs::path folder = ownFolder(argv[0]);
  if (const char* path = env("SAMPLE_CHOOSER_RECORD")) {
    std::ofstream out(path, std::ios::binary);
    for (const auto& arg : arguments(argc, argv)) out << "arg: " << arg << "\n";
    const auto cwd = fs::current_path().generic_u8string();
    out << "cwd: " << std::string(cwd.begin(), cwd.end()) << "\n";
  }
  if (const char* noLock = env("SAMPLE_CHOOSER_NO_LOCK"); noLock && std::string(noLock) == "1") return 0;

  const char* hold = env("SAMPLE_CHOOSER_HOLD_MS");
  const auto holdFor = std::chrono::milliseconds(hold ? std::atol(hold) : 2000);
  // config.json is written before the lock is released, so the launcher reads the new one.
  if (const char* config = env("SAMPLE_CHOOSER_CONFIG")) {
    std::ofstream out(folder / "config.json", std::ios::binary | std::ios::trunc);
    out << config;
  }
  if (!holdLock(folder / "versionSelect.lock", holdFor)) {
    std::fprintf(stderr, "sample_chooser: cannot hold %s\n", (folder / "versionSelect.lock").string().c_str());
    return 1;
  }
  return 0;
}
