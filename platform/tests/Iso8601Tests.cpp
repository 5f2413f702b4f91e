/*
 * Pins down which ISO 8601 timestamps are read, which number each gives, and how numbers are
 * written back. A time is a double that counts seconds from the start of 2001 in UTC, negative
 * before it. The codec reads timestamps with or without a fraction, after a dot or a comma, while
 * the two internet date-time functions each accept one form. Formatting rounds to six digits in
 * UTC, so text survives a round trip unchanged but a time may shift by under a microsecond.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/time/Iso8601.h"

using namespace tessaloom;
using iso8601::ISO8601DateCodec;

namespace {

// Seconds since 2001 of 2024-03-05T07:08:09Z.
constexpr double k20240305T070809 = 731315289;

// Turns a refusal and a value into text alike, so one comparison covers both and a failure is
// readable. Nine decimals are finer than the gap between neighbouring doubles near 731315289,
// about 0.00000012, so unequal results there look unequal.
std::string shown(const std::optional<double>& v) {
  if (!v) return "<refused>";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.9f", *v);
  return buf;
}

}  // namespace

TEST(Iso8601Codec, AcceptsTimestamps) {
  struct Case {
    std::string in;
    double seconds;
  };
  // The base value is 8464 days from the start of 2001 to 2024-03-05, or 731289600 seconds, plus
  // 25689 for 07:08:09. An offset is taken away to reach UTC: 07:08:09+02:00 is 05:08:09Z, 7200
  // less, and -05:00 adds 18000.
  const Case cases[] = {
      {"2024-03-05T07:08:09Z", k20240305T070809},
      {"2024-03-05T07:08:09.5Z", k20240305T070809 + 0.5},
      {"2024-03-05T07:08:09,123456789+02:00", k20240305T070809 - 7200 + 0.123456789},
      {"2024-03-05T07:08:09-05:00", k20240305T070809 + 5 * 3600},
      {"2024-03-05T07:08:09.25-05:00", k20240305T070809 + 5 * 3600 + 0.25},
      {"2024-03-05T07:08:09.000000000Z", k20240305T070809},
      {"2024-03-05T07:08:09+00:00", k20240305T070809},
      {"2024-03-05T07:08:09-00:00", k20240305T070809},
      {"2024-03-05T07:08:09+05:30", k20240305T070809 - 5.5 * 3600},
      {"2024-03-01T01:00:00+02:00", 730940400},                               // 2024-02-29T23:00:00Z, a leap day
      {"2024-03-05T00:08:09-23:59", k20240305T070809 + 16 * 3600 + 59 * 60},  // 2024-03-06T00:07:09Z
      {"1970-01-01T00:00:00Z", -iso8601::kSecondsFrom1970To2001},
      {"1969-12-31T23:59:59Z", -iso8601::kSecondsFrom1970To2001 - 1},
      {"9999-12-31T23:59:59Z", 252423993599},
      {"2001-01-01T00:00:00Z", 0},
      {"2000-02-29T12:00:00Z", -26481600},
      {"1900-01-01T00:00:00Z", -3187296000},
  };
  const ISO8601DateCodec codec;
  for (const auto& c : cases) EXPECT_EQ(shown(codec.parse(c.in)), shown(c.seconds)) << c.in;
  // Exact, not merely close.
  EXPECT_EQ(*codec.parse("2024-03-05T07:08:09,123456789+02:00"), k20240305T070809 - 7200 + 0.123456789);
  // The result must be the double that one addition to the whole second gives; adding in another
  // order could round to a neighbour.
  EXPECT_EQ(*codec.parse("2024-03-05T07:08:09.1Z"), k20240305T070809 + 0.1);
}

TEST(Iso8601Codec, RefusesTimestamps) {
  // One flaw refuses the whole text; nothing is trimmed or rolled over, so 30 February does not
  // become 1 March. The year 1900 is no leap year because it divides by 100 but not by 400, unlike
  // 2000, which is accepted above. Offsets end at 23 hours and 59 minutes.
  const std::string cases[] = {
      "",
      "2024-03-05T07:08:09.Z",            // no fraction digit
      "2024-03-05T07:08:09.1234567890Z",  // ten fraction digits
      "2024-03-05T07:08:09.5aZ",          // not a digit
      "2024-03-05T07:08:09.-5Z",
      "2024-03-05T07:08:09.5",  // fraction but no zone
      "2024-03-05",             // date without time
      "2024-03-05 07:08:09Z",   // space instead of T
      "2024-03-05T07:08:09",    // no zone
      "2024-02-30T07:08:09Z",   // Feb 30
      "2023-02-29T07:08:09Z",   // not a leap year
      "1900-02-29T07:08:09Z",   // century, not a leap year
      "2024-04-31T07:08:09Z",
      "2024-13-05T07:08:09Z",
      "2024-00-05T07:08:09Z",
      "2024-03-00T07:08:09Z",
      "2024-03-05T24:00:00Z",  // hour 24
      "2024-03-05T07:60:09Z",
      "2024-03-05T07:08:60Z",      // no leap seconds
      "2024-03-05t07:08:09Z",      // lower-case t
      "2024-03-05T07:08:09z",      // lower-case z
      "2024-03-05T07:08:09+0200",  // offset without colon
      "2024-03-05T07:08:09+02",
      "2024-03-05T07:08:09+24:00",
      "2024-03-05T07:08:09+02:60",
      "2024-03-05T07:08:09 Z",
      " 2024-03-05T07:08:09Z",
      "2024-03-05T07:08:09Z ",
      "2024-3-05T07:08:09Z",
      "+2024-03-05T07:08:09Z",
      "20240305T070809Z",  // basic format
      "2024-03-05T07:08Z",
      "2024-03-05T07:08:09ZZ",
  };
  const ISO8601DateCodec codec;
  // The brackets make an empty text and spaces at either end visible in a failure.
  for (const auto& c : cases) EXPECT_EQ(shown(codec.parse(c)), "<refused>") << "[" << c << "]";
}

TEST(Iso8601InternetDateTime, WholeSecondFormHasNoFraction) {
  EXPECT_EQ(shown(iso8601::parseInternetDateTime("2024-03-05T07:08:09Z")), shown(k20240305T070809));
  EXPECT_EQ(shown(iso8601::parseInternetDateTime("2024-03-05T07:08:09-05:00")), shown(k20240305T070809 + 18000));
  // The codec accepts this same text; a caller of this function has to pick the other one for
  // fractions.
  EXPECT_EQ(shown(iso8601::parseInternetDateTime("2024-03-05T07:08:09.5Z")), "<refused>");
  EXPECT_EQ(shown(iso8601::parseInternetDateTime("2024-03-05T07:08:09,5Z")), "<refused>");
}

TEST(Iso8601InternetDateTime, FractionFormNeedsADotAndOneToNineDigits) {
  struct Case {
    std::string in;
    // Empty where the text must be refused.
    std::optional<double> seconds;
  };
  const Case cases[] = {
      {"2024-03-05T07:08:09.5Z", k20240305T070809 + 0.5},
      {"2024-03-05T07:08:09.123456789Z", k20240305T070809 + 0.123456789},
      {"2024-03-05T07:08:09.75+01:00", k20240305T070809 - 3600 + 0.75},
      {"2024-03-05T07:08:09Z", std::nullopt},    // fraction is mandatory here
      {"2024-03-05T07:08:09,5Z", std::nullopt},  // comma is not accepted here
      {"2024-03-05T07:08:09.Z", std::nullopt},
      {"2024-03-05T07:08:09.1234567890Z", std::nullopt},
      {"2024-03-05T07:08:09.5", std::nullopt},
      {"2024-03-05T07:08:09.5z", std::nullopt},
      {"2024-02-30T07:08:09.5Z", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shown(iso8601::parseInternetDateTimeWithFraction(c.in)), shown(c.seconds)) << c.in;
}

TEST(Iso8601Codec, FormatsSixFractionDigitsInUtc) {
  struct Case {
    double seconds;
    std::string out;
  };
  // The fraction is rounded to the nearest microsecond, and a full million is carried: 9.9999996
  // seconds becomes 10.000000, not 9.1000000. Before 1970 the whole second is the one below, so a
  // quarter second before midnight is 23:59:59.750000. A tenth of a microsecond before 1970 rounds
  // up to a full second and carries through minute, hour, day and year.
  const Case cases[] = {
      {k20240305T070809, "2024-03-05T07:08:09.000000Z"},
      {k20240305T070809 + 0.25, "2024-03-05T07:08:09.250000Z"},
      {k20240305T070809 + 0.1, "2024-03-05T07:08:09.100000Z"},
      {k20240305T070809 + 0.9999996, "2024-03-05T07:08:10.000000Z"},  // rounds up, carried
      {k20240305T070809 + 0.999999, "2024-03-05T07:08:09.999999Z"},
      {k20240305T070809 + 0.0000004, "2024-03-05T07:08:09.000000Z"},
      {0, "2001-01-01T00:00:00.000000Z"},
      {-iso8601::kSecondsFrom1970To2001, "1970-01-01T00:00:00.000000Z"},
      {-iso8601::kSecondsFrom1970To2001 - 1, "1969-12-31T23:59:59.000000Z"},
      {-iso8601::kSecondsFrom1970To2001 - 0.25, "1969-12-31T23:59:59.750000Z"},       // floor, not truncation
      {-iso8601::kSecondsFrom1970To2001 - 0.0000001, "1970-01-01T00:00:00.000000Z"},  // carried across 1970
      {-3187296000 + 0.5, "1900-01-01T00:00:00.500000Z"},
      {-26481600, "2000-02-29T12:00:00.000000Z"},
      {252423993599, "9999-12-31T23:59:59.000000Z"},
  };
  const ISO8601DateCodec codec;
  for (const auto& c : cases) EXPECT_EQ(codec.format(c.seconds), c.out) << shown(c.seconds);
}

TEST(Iso8601Codec, DecodedTenthOfASecondEncodesAsSixDigits) {
  const ISO8601DateCodec codec;
  const auto parsed = codec.parse("2024-03-05T07:08:09.1Z");
  ASSERT_TRUE(parsed.has_value());
  // A double can't hold the tenth exactly, but the error is far below half a microsecond, so
  // rounding restores the digit.
  EXPECT_EQ(codec.format(*parsed), "2024-03-05T07:08:09.100000Z");
}

TEST(Iso8601Codec, FormattedTextParsesBack) {
  const ISO8601DateCodec codec;
  // A time with all six digits in use, one before 1970, where the fraction counts up from the
  // lower second, and one in the last second of 9999.
  const double times[] = {k20240305T070809 + 0.123456, -iso8601::kSecondsFrom1970To2001 - 0.5, 252423993599.5};
  for (double t : times) {
    const std::string text = codec.format(t);
    const auto back = codec.parse(text);
    ASSERT_TRUE(back.has_value()) << text;
    // Writing the parsed time again must give the same text, so repeated saving and loading
    // doesn't drift.
    EXPECT_EQ(codec.format(*back), text);
    EXPECT_NEAR(*back, t, 1e-6) << text;
  }
}

TEST(Iso8601Codec, FormatRefusesTimesWithoutAWholeSecond) {
  const ISO8601DateCodec codec;
  // None of these has a whole second that fits a 64-bit count: 1e300 is finite but far too large.
  // They must throw and not yield a made-up date.
  const double cases[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(), 1e300, -1e300};
  for (double t : cases) EXPECT_THROW(codec.format(t), std::domain_error) << t;
}

TEST(Iso8601Codec, ErrorDescription) {
  // Compared word for word, so a change to the message must be made here too.
  EXPECT_EQ(iso8601::kExpectedTimestampMessage, "Expected an ISO 8601 timestamp.");
}
