// Text for crash reports made without the heap, locks or the C library's formatting: what a signal
// handler or the filter of a crashed process may still do. Used by posix_/win32_crash_report.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::crashtext {

struct CivilTime {
  int year, month, day, hour, minute, second;
};

// The Gregorian date and clock time `seconds` after 1970-01-01 00:00:00 (negative: before it).
// Local time is the caller's: it adds its offset from UTC first.
constexpr CivilTime civilTime(std::int64_t seconds) {
  std::int64_t days = seconds / 86400;
  std::int64_t rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  // Days to year/month/day in 400-year eras that start on 1 March, so that the leap day comes last.
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t dayOfEra = days - era * 146097;
  const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;  // 0 = March
  const int day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  const int month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  const int year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
  return {year, month, day, static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
          static_cast<int>(rest % 60)};
}

// A line in a fixed buffer; what does not fit is cut off.
template <std::size_t N>
class FixedText {
 public:
  FixedText& text(const char* s) {
    while (s && *s) put(*s++);
    return *this;
  }
  // Decimal, padded with zeros to `width` digits.
  FixedText& number(std::uint64_t value, int width = 1) {
    char digits[20];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value && n < 20);
    for (int i = n; i < width; ++i) put('0');
    while (n) put(digits[--n]);
    return *this;
  }
  FixedText& signedNumber(std::int64_t value) {
    if (value < 0) put('-');
    return number(value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value));
  }
  // "0x" and upper-case hex digits, padded with zeros to `width` digits.
  FixedText& hex(std::uint64_t value, int width = 1) {
    char digits[16];
    int n = 0;
    do {
      digits[n++] = "0123456789ABCDEF"[value & 0xF];
      value >>= 4;
    } while (value && n < 16);
    text("0x");
    for (int i = n; i < width; ++i) put('0');
    while (n) put(digits[--n]);
    return *this;
  }
  // "[2024-05-01 13:04:05.123] [fatal] ": the log's line start for a line without a caller.
  FixedText& logLineStart(const CivilTime& t, int millis) {
    put('[');
    number(static_cast<std::uint64_t>(t.year), 4).put('-').number(t.month, 2).put('-').number(t.day, 2).put(' ');
    number(t.hour, 2).put(':').number(t.minute, 2).put(':').number(t.second, 2).put('.').number(millis, 3);
    return text("] [fatal] ");
  }
  FixedText& put(char c) {
    if (size_ + 1 < N) {
      buffer_[size_++] = c;
      buffer_[size_] = '\0';
    }
    return *this;
  }

  const char* data() const { return buffer_; }
  std::size_t size() const { return size_; }

 private:
  char buffer_[N] = {};
  std::size_t size_ = 0;
};

}  // namespace platform::crashtext
