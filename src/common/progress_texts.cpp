/*
 * Builds the progress lines shown while downloading, unpacking, checking and repairing, in English
 * or Chinese. The functions keep no state: each line is made from the numbers passed in, and
 * figures out of range are clamped or left out rather than shown. downloadProgressText() combines
 * binarySize() for the amounts with timeLeftText() for the estimate, and an empty estimate means
 * the line ends after the amounts.
 */
#include "common/progress_texts.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "common/notices.h"

namespace launcher {
namespace {

// Beyond this a time left says nothing useful (a trickle of a connection); the line leaves it out.
constexpr double kLongestTimeLeft = 100.0 * 3600;

bool chinese(ProgressLanguage language) { return language == ProgressLanguage::Chinese; }

}  // namespace

ProgressLanguage progressLanguageFor(const std::string& editionKey) {
  return isChineseEdition(editionKey) ? ProgressLanguage::Chinese : ProgressLanguage::English;
}

std::string binarySize(double bytes) {
  if (!(bytes > 0)) return "0 B";  // negative, zero and NaN alike
  // The cast cuts the fraction off, so 1023.9 reads "1023 B" and never "1024 B".
  if (bytes < 1024) return fmt::format("{} B", static_cast<long long>(bytes));
  static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB"};
  double value = bytes / 1024;
  std::size_t unit = 0;
  // The rounded figure decides, so 1023.96 KiB reads "1.0 MiB" and never "1024.0 KiB".
  while (unit + 1 < std::size(kUnits) && std::round(value * 10) / 10 >= 1024) {
    value /= 1024;
    ++unit;
  }
  // PiB is the last unit, so larger values keep growing there instead of running past the table.
  // 1536 bytes read "1.5 KiB".
  return fmt::format("{:.1f} {}", value, kUnits[unit]);
}

std::string groupedCount(std::size_t count) {
  std::string digits = std::to_string(count);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in wherever the digits still to come are a multiple of three: 1234567 gets one
    // before the 2 and one before the 5. The test for i > 0 keeps 123 from starting with a comma.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string timeLeftText(double seconds, ProgressLanguage language) {
  // An empty result tells the caller to leave the time out. NaN and infinity are caught first, as
  // llround() has no defined result for them.
  if (!std::isfinite(seconds) || seconds <= 0 || seconds > kLongestTimeLeft) return {};
  if (seconds < 60) return chinese(language) ? "不到 1 分钟" : "less than a minute";
  // Half minutes below three: a whole minute would be off by up to a third of the time there.
  if (seconds < 180) {
    // Counts half minutes, from 2 to 6 in this range: 70 s rounds to 2 and reads "1 min", 75 s
    // rounds to 3 and reads "1 min 30 s", 170 s rounds to 6 and reads "3 min".
    const auto halves = std::llround(seconds / 30);
    if (halves % 2 == 0) return chinese(language) ? fmt::format("{} 分钟", halves / 2) : fmt::format("{} min", halves / 2);
    return chinese(language) ? fmt::format("{} 分 30 秒", halves / 2) : fmt::format("{} min 30 s", halves / 2);
  }
  // Rounded to minutes before splitting into hours, so 3590 s becomes 60 minutes and reads "1 h 0
  // min", never "60 min".
  const auto minutes = static_cast<long long>(std::llround(seconds / 60));
  if (minutes < 60) return chinese(language) ? fmt::format("{} 分钟", minutes) : fmt::format("{} min", minutes);
  return chinese(language) ? fmt::format("{} 小时 {} 分钟", minutes / 60, minutes % 60)
                           : fmt::format("{} h {} min", minutes / 60, minutes % 60);
}

std::string downloadProgressText(std::int64_t done, std::int64_t total, std::optional<double> bytesPerSecond,
                                 ProgressLanguage language, std::optional<std::int64_t> arrived) {
  // Has to come before the clamp of `done`, since std::clamp needs its lower bound not to exceed
  // the upper one.
  total = std::max<std::int64_t>(total, 0);
  done = std::clamp<std::int64_t>(done, 0, total);
  std::string line = chinese(language) ? fmt::format("{} / {}", binarySize(static_cast<double>(done)),
                                                     binarySize(static_cast<double>(total)))
                                       : fmt::format("{} of {}", binarySize(static_cast<double>(done)),
                                                     binarySize(static_cast<double>(total)));
  // The negated comparison also rejects a NaN rate. Stopping at done >= total covers a finished
  // download and a total of 0.
  if (!bytesPerSecond || !(*bytesPerSecond > 0) || done >= total) return line;
  // Only the estimate uses `arrived`; the amounts shown stay with `done`. With 400 of 1000 MiB
  // done, 450 arrived and 5 MiB/s, 550 MiB remain, which takes 110 s and reads "about 2 min left".
  const std::int64_t counted = std::clamp<std::int64_t>(arrived.value_or(done), done, total);
  const double seconds = static_cast<double>(total - counted) / *bytesPerSecond;
  const std::string left = timeLeftText(seconds, language);
  if (left.empty()) return line;
  if (chinese(language)) {
    // Below a minute the text is already vague ("less than a minute"), so it goes without the
    // "about". The limit has to match the one in timeLeftText().
    line += seconds < 60 ? fmt::format(" · 剩余{}", left) : fmt::format(" · 剩余约 {}", left);
  } else {
    line += seconds < 60 ? fmt::format(" · {} left", left) : fmt::format(" · about {} left", left);
  }
  return line;
}

std::string waitingForServerText(ProgressLanguage language) {
  return chinese(language) ? "正在等待服务器…（重试中）" : "Waiting for the server… (retrying)";
}

std::string speedLimitText(std::int64_t bytesPerSecond, ProgressLanguage language) {
  if (bytesPerSecond <= 0) return chinese(language) ? "不限速" : "No speed limit";
  const std::string rate = binarySize(static_cast<double>(bytesPerSecond)) + "/s";
  return chinese(language) ? "限速 " + rate : "Speed limit: " + rate;
}

std::string pausedText(ProgressLanguage language) { return chinese(language) ? "已暂停" : "Paused"; }

std::string launcherUpdateText(const std::string& progress, ProgressLanguage language) {
  // The parentheses matter: without them `progress` would be added to the English text only.
  return (chinese(language) ? "正在更新启动器：" : "Updating the launcher: ") + progress;
}

std::string unpackingText(std::optional<int> percent, ProgressLanguage language) {
  const char* lead = chinese(language) ? "正在解压…" : "Unpacking…";
  // No value means nothing has been reported yet, which differs from a reported 0 and shows no
  // figure.
  if (!percent) return lead;
  return fmt::format("{} {} %", lead, std::clamp(*percent, 0, 100));
}

std::string checkingText(std::size_t checked, std::size_t total, ProgressLanguage language) {
  const char* lead = chinese(language) ? "正在校验文件…" : "Checking files…";
  // A total of 0 stands for unknown, so the count appears alone and is not capped.
  if (total == 0) return fmt::format("{} {}", lead, groupedCount(checked));
  checked = std::min(checked, total);
  return chinese(language) ? fmt::format("{} {} / {}", lead, groupedCount(checked), groupedCount(total))
                           : fmt::format("{} {} of {}", lead, groupedCount(checked), groupedCount(total));
}

std::string repairingText(std::size_t files, ProgressLanguage language) {
  if (chinese(language)) return fmt::format("正在修复 {} 个文件…", groupedCount(files));
  // Only English needs a separate singular: "Repairing 1 file…" but "Repairing 0 files…".
  return fmt::format("Repairing {} {}…", groupedCount(files), files == 1 ? "file" : "files");
}

}  // namespace launcher
