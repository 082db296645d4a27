// The process-wide logger: one line per entry, appended to "./log/test.log" and
// echoed to standard output, formatted under one lock.
#pragma once

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace logging {

enum class Level { panic, fatal, error, warning, info, debug, trace };

// The level's name in lower case; "unknown" for a value outside the enum.
std::string_view levelText(Level level);

struct Caller {
  std::string file;  // full source path; the line shows its base name
  int line = 0;
  std::string function;
};

// The call site of a log line (file, line, function as the compiler spells it).
struct SourceLocation {
  const char* file;
  int line;
  const char* function;
};

// The qualified name in a compiler's full function signature: "launcher::runLauncher" from
// "int launcher::runLauncher(const std::vector<std::__cxx11::basic_string<char> >&)". Return
// type, parameter lists, qualifiers and template arguments after "[with" go; names of
// anonymous namespaces and lambdas stay.
std::string qualifiedFunctionName(std::string_view signature);

struct Entry {
  std::chrono::system_clock::time_point time;
  Level level = Level::info;
  std::string message;
  std::optional<Caller> caller;
  std::string* buffer = nullptr;  // appended to when set
};

struct LogFormatter {
  // One formatted line; never fails.
  std::string Format(const Entry& entry) const;
};

class Logger {
 public:
  // `file` may be null (it could not be opened); `echo` is standard output in production.
  Logger(std::FILE* file, std::FILE* echo, Level minimum = Level::info, bool reportCaller = true);
  ~Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  bool enabled(Level level) const { return level <= minimum_; }
  void write(Level level, const SourceLocation& where, std::string message);
  // Waits for a line being written and flushes; used just before the process ends.
  void flush();
  // Holds the logger's lock for the rest of the process: the caller is about to end it.
  void lockForExit();

 private:
  std::mutex mutex_;
  std::FILE* file_;
  std::FILE* echo_;
  Level minimum_;
  bool reportCaller_;
  bool fileFailureReported_ = false;
  LogFormatter formatter_;
};

inline constexpr const char* kDefaultLogPath = "./log/test.log";

// Opens `path` for create+append (a new file is read/write for everyone, less the
// umask). The folder is not created; when the file can't be opened the logger
// still echoes every line and says so once on standard error.
std::unique_ptr<Logger> NewLogger(const std::string& path = kDefaultLogPath,
                                  std::FILE* echo = stdout);

// The shared logger; made with NewLogger() on first use.
Logger& shared();
// Replaces the shared logger (tests); returns the previous one.
std::unique_ptr<Logger> setShared(std::unique_ptr<Logger> logger);

template <typename... Args>
void log(Level level, const SourceLocation& where, fmt::format_string<Args...> format,
         Args&&... args) {
  Logger& logger = shared();
  if (!logger.enabled(level)) return;
  logger.write(level, where, fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace logging

// The call site, taken where the macro is written.
#define LOG_HERE (::logging::SourceLocation{__FILE__, __LINE__, __PRETTY_FUNCTION__})
#define LOG_INFO(...) ::logging::log(::logging::Level::info, LOG_HERE, __VA_ARGS__)
#define LOG_WARNING(...) ::logging::log(::logging::Level::warning, LOG_HERE, __VA_ARGS__)
#define LOG_ERROR(...) ::logging::log(::logging::Level::error, LOG_HERE, __VA_ARGS__)
