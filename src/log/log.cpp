#include "log/log.h"

#include <cerrno>
#include <cstring>

#include "platform/clock.h"

namespace logging {

std::string_view levelText(Level level) {
  switch (level) {
    case Level::panic: return "panic";
    case Level::fatal: return "fatal";
    case Level::error: return "error";
    case Level::warning: return "warning";
    case Level::info: return "info";
    case Level::debug: return "debug";
    case Level::trace: return "trace";
  }
  return "unknown";
}

namespace {
std::string timeText(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto sinceEpoch = time.time_since_epoch();
  const auto secs = floor<seconds>(sinceEpoch);
  const auto millis = duration_cast<milliseconds>(sinceEpoch - secs).count();
  const std::tm tm = platform::localCalendarTime(static_cast<std::time_t>(secs.count()));
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:03}", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
}

std::string_view baseName(std::string_view path) {
  const auto slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}
}  // namespace

std::string qualifiedFunctionName(std::string_view signature) {
  if (const auto with = signature.find(" [with "); with != std::string_view::npos) signature = signature.substr(0, with);
  // Parameter lists go, at any depth ("f()::<lambda(int)>"); "(anonymous namespace)" and the
  // name "operator()" stay.
  std::string name;
  int parens = 0;
  for (size_t i = 0; i < signature.size(); ++i) {
    const char c = signature[i];
    if (parens == 0 && signature.substr(i).starts_with("(anonymous namespace)")) {
      name += "(anonymous namespace)";
      i += std::string_view("(anonymous namespace)").size() - 1;
    } else if (parens == 0 && c == '(' && name.ends_with("operator") && signature.substr(i).starts_with("()(")) {
      name += "()";
      ++i;
    } else if (c == '(') {
      ++parens;
    } else if (c == ')') {
      if (parens > 0) --parens;
    } else if (parens == 0) {
      name += c;
    }
  }
  // What stands before the last space outside template brackets is the return type; what
  // follows the name ("const", "&&", "noexcept") is cut at the first space after it.
  while (!name.empty() && (name.back() == ' ' || name.back() == '&')) name.pop_back();
  for (const std::string_view qualifier : {" const", " volatile", " noexcept", " &", " &&"}) {
    while (name.ends_with(qualifier)) name.resize(name.size() - qualifier.size());
  }
  int angles = 0;
  size_t start = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name.compare(i, 21, "(anonymous namespace)") == 0) {
      i += 20;
    } else if (name[i] == '<') {
      ++angles;
    } else if (name[i] == '>' && angles > 0) {
      --angles;
    } else if (name[i] == ' ' && angles == 0) {
      start = i + 1;
    }
  }
  name.erase(0, start);
  return name.empty() ? std::string(signature) : name;
}

std::string LogFormatter::Format(const Entry& entry) const {
  std::string line;
  if (entry.caller) {
    line = fmt::format("[{}] [{:<7}] [{}:{} {}] {}\n", timeText(entry.time), levelText(entry.level),
                       baseName(entry.caller->file), entry.caller->line, entry.caller->function,
                       entry.message);
  } else {
    line = fmt::format("[{}] [{}] {}\n", timeText(entry.time), levelText(entry.level), entry.message);
  }
  if (entry.buffer) {
    entry.buffer->append(line);
    return *entry.buffer;
  }
  return line;
}

Logger::Logger(std::FILE* file, std::FILE* echo, Level minimum, bool reportCaller)
    : file_(file), echo_(echo), minimum_(minimum), reportCaller_(reportCaller) {}

Logger::~Logger() {
  if (file_) std::fclose(file_);
}

void Logger::write(Level level, const SourceLocation& where, std::string message) {
  // Time taken, line formatted and written under one lock: across threads the file's order is
  // the order of the times in it.
  std::lock_guard lock(mutex_);
  Entry entry{std::chrono::system_clock::now(), level, std::move(message), std::nullopt, nullptr};
  if (reportCaller_) entry.caller = Caller{where.file, where.line, qualifiedFunctionName(where.function)};
  const std::string line = formatter_.Format(entry);

  if (file_) {
    // A failed file write must not cost the echo: report it once and go on.
    if ((std::fwrite(line.data(), 1, line.size(), file_) != line.size() || std::fflush(file_) != 0) &&
        !fileFailureReported_) {
      fileFailureReported_ = true;
      std::fprintf(stderr, "logger: cannot write the log file: %s\n", std::strerror(errno));
    }
  }
  if (echo_) {
    std::fwrite(line.data(), 1, line.size(), echo_);
    std::fflush(echo_);
  }
}

void Logger::flush() {
  std::lock_guard lock(mutex_);
  if (file_) std::fflush(file_);
  if (echo_) std::fflush(echo_);
}

void Logger::lockForExit() {
  mutex_.lock();
  if (file_) std::fflush(file_);
  if (echo_) std::fflush(echo_);
}

std::unique_ptr<Logger> NewLogger(const std::string& path, std::FILE* echo) {
  std::FILE* file = std::fopen(path.c_str(), "ab");
  if (!file) {
    std::fprintf(stderr, "logger: cannot open %s (%s); lines go to standard output only\n", path.c_str(),
                 std::strerror(errno));
  }
  return std::make_unique<Logger>(file, echo);
}

namespace {
std::unique_ptr<Logger>& sharedSlot() {
  // Never destroyed: detached threads (the download run's ticker, window refreshes) may log while exit
  // runs the destructors of static objects. Every line is flushed as it is written.
  static auto& slot = *new std::unique_ptr<Logger>();
  return slot;
}
std::once_flag sharedOnce;
}  // namespace

Logger& shared() {
  std::call_once(sharedOnce, [] {
    if (!sharedSlot()) sharedSlot() = NewLogger();
  });
  return *sharedSlot();
}

std::unique_ptr<Logger> setShared(std::unique_ptr<Logger> logger) {
  std::call_once(sharedOnce, [] {});
  std::swap(sharedSlot(), logger);
  return logger;
}

}  // namespace logging
