// Dates as the interpreter keeps them: whole microseconds, years 1 to 9999.
//
// A decoded date is seconds since 2001-01-01T00:00:00 as a double; the interpreter turns
// it into a date by adding a time delta of that many seconds to 2001-01-01, which keeps
// whole microseconds (rounding the fraction of a microsecond half to even on the value
// its own arithmetic computes) and refuses anything outside the years 1 to 9999.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tessaloom::common::python_datetime {

// Microseconds since 2001-01-01 for the years 1 to 9999.
inline constexpr int64_t MIN_MICROSECONDS = -63'113'904'000'000'000;
inline constexpr int64_t MAX_MICROSECONDS = 252'423'993'599'999'999;

// The date `seconds` after 2001-01-01, in microseconds, exactly as the interpreter
// computes it; none when it is not finite or falls outside the years 1 to 9999.
std::optional<int64_t> microseconds_from_seconds(double seconds) noexcept;

// Microseconds as seconds, correctly rounded (half to even), as the interpreter's
// division of a time delta by one second gives it.
double seconds_from_microseconds(int64_t microseconds) noexcept;

// Calendar fields of a date in microseconds since 2001-01-01 (in range).
struct Fields {
  int64_t year;
  int month, day, hour, minute, second, microsecond;
};
Fields fields(int64_t microseconds) noexcept;

// The interpreter's `datetime.isoformat()` of a date in microseconds since 2001-01-01
// (in range): "YYYY-MM-DDTHH:MM:SS", then "." and six digits unless the microseconds are
// zero, then "+00:00" when `utc_offset` (a date that carries the UTC time zone).
std::string isoformat(int64_t microseconds, bool utc_offset);

// The current time in microseconds since 2001-01-01 UTC, rounded down to the microsecond
// as the interpreter's `datetime.now()` takes it from the system clock.
int64_t now_microseconds() noexcept;

}  // namespace tessaloom::common::python_datetime
