/*
 * Converts timestamps to seconds since 2001 and back. Parsing reads fixed positions, turns the
 * calendar date into a day count and takes off the zone offset; the variants with a fraction cut
 * it out, pass the remaining text to the whole-second parser and add the fraction to its result.
 * Formatting splits a time into days and a remainder within the day, then turns the days into a
 * date. The day arithmetic uses years that begin on 1 March, which puts the leap day last.
 */
#include "platform/time/Iso8601.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

namespace tessaloom::iso8601 {
namespace {

constexpr int64_t kSecondsPerDay = 86400;
// Beyond 2^53 seconds a double no longer holds every whole second.
constexpr double kFormattableLimit = 9007199254740992.0;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads `count` ASCII digits at `pos`; -1 when any is not a digit.
int digitsAt(std::string_view text, size_t pos, size_t count) {
  // The caller must have checked that `pos + count` lies within the text; there is no bounds check
  // here.
  int value = 0;
  for (size_t i = pos; i < pos + count; ++i) {
    if (!isDigit(text[i])) return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

bool isLeapYear(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int64_t year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t daysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2;
  // Division rounds toward zero, so negative years are shifted first to get the floor: -1 gives
  // era -1, which keeps `yoe` within 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Days since 1 March, with March as month 0. For 1 May this is (153 * 2 + 2) / 5 = 61, the 31
  // days of March plus the 30 of April.
  const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // A 400-year era has 146097 days, and 719468 moves the zero from 0000-03-01 to 1970-01-01. That
  // date has era 4 and `doe` 135080, and 584388 + 135080 - 719468 is 0.
  return era * 146097 + doe - 719468;
}

struct Civil {
  int64_t year;
  int month;
  int day;
};

Civil civilFromDays(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // The corrections remove the leap days before the division by 365. On the last day of an era,
  // 146096, they leave 145999 and so year 399; without the final term it would be year 400.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February close the March-based year, so their calendar year is one higher.
  return {era * 400 + yoe + (m <= 2), m, d};
}

// The value of fraction digits ("5" is 0.5), or nothing when they are not 1 to 9 ASCII digits.
std::optional<double> fractionValue(std::string_view digits) {
  // Nine digits is also the last index of the table of powers below.
  if (digits.empty() || digits.size() > 9) return std::nullopt;
  int64_t value = 0;
  for (char c : digits) {
    if (!isDigit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  static constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
  return static_cast<double>(value) / kPowersOfTen[digits.size()];
}

}  // namespace

std::optional<double> parseInternetDateTime(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SS then Z (20 characters) or ±HH:MM (25 characters).
  if (text.size() != 20 && text.size() != 25) return std::nullopt;
  // The length check above is what keeps these fixed indexes inside the text.
  if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':') return std::nullopt;
  const int year = digitsAt(text, 0, 4);
  const int month = digitsAt(text, 5, 2);
  const int day = digitsAt(text, 8, 2);
  const int hour = digitsAt(text, 11, 2);
  const int minute = digitsAt(text, 14, 2);
  const int second = digitsAt(text, 17, 2);
  // A field with a non-digit is -1 and fails here. The month has to be checked before the day,
  // because daysInMonth uses it as an array index.
  if (year < 0 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return std::nullopt;
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) return std::nullopt;

  int64_t offset = 0;
  if (text.size() == 20) {
    if (text[19] != 'Z') return std::nullopt;
  } else {
    const char sign = text[19];
    if ((sign != '+' && sign != '-') || text[22] != ':') return std::nullopt;
    const int offsetHours = digitsAt(text, 20, 2);
    const int offsetMinutes = digitsAt(text, 23, 2);
    if (offsetHours < 0 || offsetHours > 23 || offsetMinutes < 0 || offsetMinutes > 59) return std::nullopt;
    // Local time ahead of UTC has a positive offset, which is subtracted below: 12:00:00+02:00 has
    // offset 7200 and becomes 10:00:00 UTC.
    offset = (sign == '+' ? 1 : -1) * (offsetHours * 3600 + offsetMinutes * 60);
  }

  const int64_t since1970 =
      daysFromCivil(year, month, day) * kSecondsPerDay + hour * 3600 + minute * 60 + second - offset;
  return static_cast<double>(since1970) - kSecondsFrom1970To2001;
}

std::optional<double> parseInternetDateTimeWithFraction(std::string_view text) {
  // The whole-second part is fixed-width, so the fraction starts at offset 20.
  if (text.size() < 21 || text[19] != '.') return std::nullopt;
  const size_t zone = text.find_first_of("Z+-", 20);
  if (zone == std::string_view::npos) return std::nullopt;
  const auto fraction = fractionValue(text.substr(20, zone - 20));
  if (!fraction) return std::nullopt;
  const auto whole = parseInternetDateTime(std::string(text.substr(0, 19)).append(text.substr(zone)));
  if (!whole) return std::nullopt;
  return *whole + *fraction;
}

std::optional<double> ISO8601DateCodec::parse(std::string_view text) const {
  const size_t separator = text.find_first_of(".,");
  if (separator == std::string_view::npos) return parseInternetDateTime(text);
  // The search starts after the separator because the date itself contains "-".
  size_t zone = text.find_first_of("Z+-", separator + 1);
  // With no zone after it, the fraction runs to the end, and the text before the separator must
  // already be a complete date-time.
  if (zone == std::string_view::npos) zone = text.size();
  const auto fraction = fractionValue(text.substr(separator + 1, zone - separator - 1));
  if (!fraction) return std::nullopt;
  const auto whole = parseInternetDateTime(std::string(text.substr(0, separator)).append(text.substr(zone)));
  if (!whole) return std::nullopt;
  return *whole + *fraction;
}

std::optional<std::string> formatMillisecondsUTC(double secondsSince2001) {
  if (!std::isfinite(secondsSince2001)) return std::nullopt;
  // Years 0000 to 9999, in milliseconds since 1970, checked after the rounding.
  constexpr double kMinMilliseconds = -62167219200000.0;  // 0000-01-01T00:00:00Z
  constexpr double kMaxMilliseconds = 253402300799999.0;  // 9999-12-31T23:59:59.999Z
  // Rounding the whole time rather than its last part lets 0.9996 seconds carry into the next
  // second instead of printing 1000 milliseconds.
  const double milliseconds = std::round((secondsSince2001 + kSecondsFrom1970To2001) * 1000.0);
  if (!(milliseconds >= kMinMilliseconds && milliseconds <= kMaxMilliseconds)) return std::nullopt;
  const auto total = static_cast<int64_t>(milliseconds);
  constexpr int64_t kMillisecondsPerDay = 86'400'000;
  int64_t days = total / kMillisecondsPerDay;
  int64_t rest = total % kMillisecondsPerDay;
  // Division rounds toward zero, so a time before 1970 can leave a negative rest: -1 ms is day 0
  // with rest -1, corrected to day -1 with 86399999, which prints as 1969-12-31T23:59:59.999Z.
  if (rest < 0) {
    rest += kMillisecondsPerDay;
    --days;
  }
  const Civil date = civilFromDays(days);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04lld-%02d-%02dT%02d:%02d:%02d.%03dZ", static_cast<long long>(date.year),
                date.month, date.day, static_cast<int>(rest / 3'600'000), static_cast<int>(rest / 60'000 % 60),
                static_cast<int>(rest / 1000 % 60), static_cast<int>(rest % 1000));
  return std::string(buffer);
}

std::string ISO8601DateCodec::format(double secondsSince2001) const {
  const double t = secondsSince2001 + kSecondsFrom1970To2001;
  // The limit also keeps the later conversion to int64_t in range.
  if (!std::isfinite(t) || std::fabs(t) > kFormattableLimit)
    throw std::domain_error("ISO 8601: the time cannot be formatted");
  double s = std::floor(t);
  // Because of the floor the remainder is not negative before 1970 either: -0.25 gives second -1
  // and 750000 microseconds.
  double m = std::round((t - s) * 1'000'000);
  // A remainder such as 0.9999996 rounds up to a full second, which would not fit the six-digit
  // field.
  if (m == 1'000'000) {
    s += 1;
    m = 0;
  }
  const auto whole = static_cast<int64_t>(s);
  int64_t days = whole / kSecondsPerDay;
  int64_t secondOfDay = whole % kSecondsPerDay;
  if (secondOfDay < 0) {
    secondOfDay += kSecondsPerDay;
    days -= 1;
  }
  const Civil date = civilFromDays(days);
  // At the limit the year is in the hundreds of millions, so it can take far more than four
  // characters.
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04lld-%02d-%02dT%02d:%02d:%02d.%06dZ", static_cast<long long>(date.year),
                date.month, date.day, static_cast<int>(secondOfDay / 3600), static_cast<int>(secondOfDay / 60 % 60),
                static_cast<int>(secondOfDay % 60), static_cast<int>(m));
  return buffer;
}

}  // namespace tessaloom::iso8601
