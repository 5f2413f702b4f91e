#include "DeviceBridge/common/python_datetime.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

namespace tessaloom::common::python_datetime {
namespace {

constexpr int64_t kMicrosPerSecond = 1'000'000;
constexpr int64_t kMicrosPerDay = 86'400 * kMicrosPerSecond;
// Days from 1970-01-01 to 2001-01-01.
constexpr int64_t kDays1970To2001 = 11'323;

// c = m * 2^e with m a 53-bit integer.
void decompose(double c, int64_t& m, int& e) {
  int exponent = 0;
  const double fraction = std::frexp(c, &exponent);
  m = static_cast<int64_t>(std::ldexp(fraction, 53));
  e = exponent - 53;
}

__int128 absolute(__int128 v) { return v < 0 ? -v : v; }

}  // namespace

std::optional<int64_t> microseconds_from_seconds(double seconds) noexcept {
  if (!std::isfinite(seconds)) return std::nullopt;
  double wholeSeconds = 0;
  const double fraction = std::modf(seconds, &wholeSeconds);
  // Far outside the years 1 to 9999: refused before any integer conversion.
  if (std::fabs(wholeSeconds) > 1e12) return std::nullopt;
  int64_t micros = static_cast<int64_t>(wholeSeconds) * kMicrosPerSecond;
  if (fraction != 0.0) {
    double wholeMicros = 0;
    const double leftover = std::modf(fraction * 1e6, &wholeMicros);
    micros += static_cast<int64_t>(wholeMicros);
    if (leftover != 0.0) {
      double rounded = std::round(leftover);
      if (std::fabs(rounded - leftover) == 0.5) {
        // Exactly half-way: to the even total.
        const double odd = (micros & 1) != 0 ? 1.0 : 0.0;
        rounded = 2.0 * std::round((leftover + odd) * 0.5) - odd;
      }
      micros += static_cast<int64_t>(rounded);
    }
  }
  if (micros < MIN_MICROSECONDS || micros > MAX_MICROSECONDS) return std::nullopt;
  return micros;
}

double seconds_from_microseconds(int64_t microseconds) noexcept {
  if (microseconds == 0) return 0.0;
  const double guess = static_cast<double>(static_cast<long double>(microseconds) / 1'000'000.0L);
  // The correctly rounded quotient is the guess or one of its neighbours: take the one
  // nearest to the exact quotient, the even one on a tie.
  const double candidates[3] = {std::nextafter(guess, -std::numeric_limits<double>::infinity()), guess,
                                std::nextafter(guess, std::numeric_limits<double>::infinity())};
  int64_t mantissas[3];
  int exponents[3];
  int lowest = std::numeric_limits<int>::max();
  for (int i = 0; i < 3; ++i) {
    decompose(candidates[i], mantissas[i], exponents[i]);
    if (exponents[i] < lowest) lowest = exponents[i];
  }
  // Scale everything by 2^(-lowest): |m * 10^6 * 2^(e - lowest) - micros * 2^(-lowest)|.
  // |micros| < 2^59 and the quotient's exponent keeps both terms near 2^73.
  const __int128 target = static_cast<__int128>(microseconds) * (static_cast<__int128>(1) << (-lowest));
  double best = guess;
  __int128 bestError = -1;
  int64_t bestMantissa = 0;
  for (int i = 0; i < 3; ++i) {
    const __int128 scaled =
        static_cast<__int128>(mantissas[i]) * kMicrosPerSecond * (static_cast<__int128>(1) << (exponents[i] - lowest));
    const __int128 error = absolute(scaled - target);
    if (bestError < 0 || error < bestError ||
        (error == bestError && (mantissas[i] & 1) == 0 && (bestMantissa & 1) != 0)) {
      best = candidates[i];
      bestError = error;
      bestMantissa = mantissas[i];
    }
  }
  return best;
}

Fields fields(int64_t microseconds) noexcept {
  // Floor division into days since 1970 and the time of day.
  int64_t sinceEpoch = microseconds + kDays1970To2001 * kMicrosPerDay;
  int64_t days = sinceEpoch / kMicrosPerDay;
  int64_t ofDay = sinceEpoch % kMicrosPerDay;
  if (ofDay < 0) {
    ofDay += kMicrosPerDay;
    --days;
  }
  // Civil date of a day count from 1970-01-01 (proleptic Gregorian).
  int64_t z = days + 719'468;
  const int64_t era = (z >= 0 ? z : z - 146'096) / 146'097;
  const int64_t doe = z - era * 146'097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  Fields f{};
  f.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  f.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  f.year = yoe + era * 400 + (f.month <= 2 ? 1 : 0);
  const int64_t secondOfDay = ofDay / kMicrosPerSecond;
  f.hour = static_cast<int>(secondOfDay / 3600);
  f.minute = static_cast<int>(secondOfDay / 60 % 60);
  f.second = static_cast<int>(secondOfDay % 60);
  f.microsecond = static_cast<int>(ofDay % kMicrosPerSecond);
  return f;
}

std::string isoformat(int64_t microseconds, bool utc_offset) {
  const Fields f = fields(microseconds);
  char text[40];
  int length = std::snprintf(text, sizeof text, "%04lld-%02d-%02dT%02d:%02d:%02d", static_cast<long long>(f.year),
                             f.month, f.day, f.hour, f.minute, f.second);
  if (f.microsecond != 0) {
    length += std::snprintf(text + length, sizeof text - static_cast<size_t>(length), ".%06d", f.microsecond);
  }
  std::string out(text, static_cast<size_t>(length));
  if (utc_offset) out += "+00:00";
  return out;
}

int64_t now_microseconds() noexcept {
  const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
  const int64_t nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch).count();
  // Floor division: the system clock may stand before 1970.
  int64_t micros = nanoseconds / 1000;
  if (nanoseconds % 1000 < 0) --micros;
  return micros - kDays1970To2001 * kMicrosPerDay;
}

}  // namespace tessaloom::common::python_datetime
