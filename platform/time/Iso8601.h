// ISO 8601 internet date-times (RFC 3339 profile) and the timestamp codec used by JSON
// documents. Dates are seconds since 2001-01-01T00:00:00Z.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessaloom::iso8601 {

inline constexpr double kSecondsFrom1970To2001 = 978307200;

// The error description reported when a timestamp cannot be parsed.
inline constexpr std::string_view kExpectedTimestampMessage = "Expected an ISO 8601 timestamp.";

// "YYYY-MM-DDTHH:MM:SS" followed by "Z" or "+HH:MM" / "-HH:MM", nothing else: a real
// (proleptic Gregorian) calendar date, hours 00-23, minutes and seconds 00-59, offset hours
// 00-23 and offset minutes 00-59. Upper-case "T" and "Z" only; no fraction, no white space.
std::optional<double> parseInternetDateTime(std::string_view text);

// As parseInternetDateTime with a mandatory "." and 1 to 9 fraction digits after the seconds.
std::optional<double> parseInternetDateTimeWithFraction(std::string_view text);

// "YYYY-MM-DDTHH:MM:SS.mmmZ" in UTC, rounded to the nearest millisecond; none when the
// time is not finite or falls outside the years 0000 to 9999.
std::optional<std::string> formatMillisecondsUTC(double secondsSince2001);

// The timestamp codec of JSON documents: parses whole-second internet date-times with an
// optional fraction of 1 to 9 digits after "." or ",", and writes six fraction digits in UTC.
class ISO8601DateCodec {
 public:
  // Takes the fraction that starts at the first "." or "," and runs to the first "Z", "+" or
  // "-" after it (or the end); removes it, parses the rest as parseInternetDateTime does and
  // adds the fraction.
  std::optional<double> parse(std::string_view text) const;

  // "YYYY-MM-DDTHH:MM:SS.ffffffZ": the second is the floor of the time since 1970 and the
  // microseconds are the rounded remainder, carried into the next second at 1,000,000.
  // Throws std::domain_error for a time that is not finite or is too far from 1970 to hold
  // in whole seconds exactly.
  std::string format(double secondsSince2001) const;
};

}  // namespace tessaloom::iso8601
