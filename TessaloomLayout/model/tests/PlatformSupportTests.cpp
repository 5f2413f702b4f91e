/*
 * Checks how dotted version texts are read and compared, and which user messages follow from them.
 * Parsing never reports an error here: unreadable parts count as 0, so a malformed version can end
 * up being treated as a very old one. The messages build on that numeric reading but quote the
 * version text as it was given. Full sentences are compared, so a wording change must be made here
 * too.
 */
#include <gtest/gtest.h>

#include "TessaloomLayout/model/PlatformSupport.h"

namespace ps = tessaloom::model::PlatformSupport;
using ps::Operation;

namespace {

// Names the result for failure output, since `std::strong_ordering` has no stream operator of its
// own.
const char* orderName(std::strong_ordering order) {
  if (order == std::strong_ordering::less) return "less";
  if (order == std::strong_ordering::greater) return "greater";
  return "equal";
}

}  // namespace

// The major version is the first non-empty component, read as a whole with at most one sign.
// "..26.4" gives 26, but "beta.27" gives 0 because an unreadable component is not skipped. Numbers
// outside the 64-bit range give 0 instead of being clamped, while both limits themselves are still
// accepted.
TEST(PlatformSupport, MajorVersion) {
  struct Case {
    const char* version;
    int64_t major;
  };
  const Case cases[] = {
      {"27.0.1", 27},
      {"27", 27},
      {"027.0.1", 27},
      {"+28.1", 28},
      {"-3.1", -3},
      {"..26.4", 26},
      {".5", 5},
      {"", 0},
      {"...", 0},
      {"beta.27", 0},
      {"27a.1", 0},
      {" 27.1", 0},
      {"+", 0},
      {"-", 0},
      {"+-1", 0},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", 0},
      {"-9223372036854775809", 0},
      {"99999999999999999999999", 0},
  };
  // The quotes make an empty version or a leading space visible in a failure.
  for (const auto& c : cases) EXPECT_EQ(ps::majorVersion(c.version), c.major) << '"' << c.version << '"';
}

// Components are compared as numbers from the left, with missing ones counted as 0. Empty
// components are dropped, so "27..0..1" equals "27.0.1", whereas an unreadable one keeps its place
// as 0, so "27.x.2" equals "27.0.2".
TEST(PlatformSupport, CompareVersions) {
  struct Case {
    const char* a;
    const char* b;
    std::strong_ordering order;
  };
  const Case cases[] = {
      {"27.0.1", "27.0.1", std::strong_ordering::equal},
      {"27.0.1.0", "27.0.1", std::strong_ordering::equal},
      {"027.0.1", "27.0.1", std::strong_ordering::equal},
      {"27..0..1", "27.0.1", std::strong_ordering::equal},
      {"27.1", "27.0.1", std::strong_ordering::greater},
      {"26.9.9", "27.0.1", std::strong_ordering::less},
      {"27.0", "27.0.1", std::strong_ordering::less},
      {"27.0.10", "27.0.9", std::strong_ordering::greater},  // numeric, not textual
      {"", "27.0.1", std::strong_ordering::less},
      {"abc", "0.0.0", std::strong_ordering::equal},  // unreadable components count as 0
      {"27.x.2", "27.0.2", std::strong_ordering::equal},
      {"-1", "0", std::strong_ordering::less},
      {"15.1.0", "15.1", std::strong_ordering::equal},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ps::compareVersions(c.a, c.b), c.order)
        << c.a << " vs " << c.b << ": " << orderName(ps::compareVersions(c.a, c.b));
  }
}

// Only versions equal to 27.0.1 give no message. Older ones get an update request worded for the
// operation; newer ones get the same text for read and sync, even when only the last component is
// higher, as in "027.00.2".
TEST(PlatformSupport, UnsupportedMessageTexts) {
  struct Case {
    Operation operation;
    const char* version;
    std::optional<std::string> message;
  };
  const Case cases[] = {
      {Operation::read, "27.0.1", std::nullopt},
      {Operation::apply, "27.0.1.0", std::nullopt},
      {Operation::read, "27.0",
       "Tessaloom couldn't read this iPhone on iOS 27.0. Update your iPhone to iOS 27.0.1 or later, then try again."},
      {Operation::sync, "26.4",
       "Tessaloom couldn't sync activity from this iPhone on iOS 26.4. Update your iPhone to iOS 27.0.1 or later, "
       "then try again."},
      {Operation::apply, "26.4",
       "Tessaloom couldn't apply your layout on this iPhone on iOS 26.4. Update your iPhone to iOS 27.0.1 or later, "
       "then try again."},
      {Operation::read, "27.2", "Tessaloom doesn't support iOS 27.2 yet. Check for a Tessaloom update."},
      {Operation::sync, "28.0", "Tessaloom doesn't support iOS 28.0 yet. Check for a Tessaloom update."},
      // The version text goes in as given, not normalised.
      {Operation::read, "",
       "Tessaloom couldn't read this iPhone on iOS . Update your iPhone to iOS 27.0.1 or later, "
       "then try again."},
      {Operation::read, "027.00.2", "Tessaloom doesn't support iOS 027.00.2 yet. Check for a Tessaloom update."},
  };
  for (const auto& c : cases) EXPECT_EQ(ps::unsupportedOSMessage(c.operation, c.version), c.message) << c.version;
}

// Both messages depend on the major version alone: below 27 brings the apply message, above 27 the
// untested one. "27.0" and "27.2" therefore bring neither, and "beta" counts as 0 and falls below
// the minimum.
TEST(PlatformSupport, ApplyMinimumAndUntestedMessages) {
  struct Case {
    const char* version;
    bool applyMinimum;
    std::optional<std::string> untested;
  };
  const Case cases[] = {
      {"27.0.1", false, std::nullopt},
      {"27.0", false, std::nullopt},
      {"27.2", false, std::nullopt},
      {"28.0", false, "Tessaloom hasn't been tested on iOS 28.0 yet."},
      {"+28", false, "Tessaloom hasn't been tested on iOS +28 yet."},
      {"26.4", true, std::nullopt},
      {"", true, std::nullopt},
      {"beta", true, std::nullopt},
  };
  for (const auto& c : cases) {
    // One branch has to be spelled as an optional, because a string literal and `std::nullopt`
    // have no common type for the conditional operator.
    const std::optional<std::string> expectedApply =
        c.applyMinimum ? std::optional<std::string>("To apply layouts, update your iPhone to iOS 27 or later.")
                       : std::nullopt;
    EXPECT_EQ(ps::applyMinimumOSMessage(c.version), expectedApply) << c.version;
    EXPECT_EQ(ps::untestedIOSMessage(c.version), c.untested) << c.version;
  }
}

// The minimum is text and the current version is three numbers. Missing parts of the minimum count
// as 0, so 15.1.0 meets "15.1" but not "15.1.1", and 15.0.10 meets "15.0.9" because 10 is compared
// with 9 as a number.
TEST(PlatformSupport, MacOSRequirement) {
  struct Case {
    const char* minimum;
    ps::SystemVersion current;
    bool satisfied;
  };
  const Case cases[] = {
      {"15.1", {15, 1, 0}, true}, {"15.2", {15, 1, 0}, false},   {"15.1.1", {15, 1, 0}, false},
      {"14", {15, 0, 0}, true},   {"15.0.9", {15, 0, 10}, true}, {"", {0, 0, 0}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(ps::macOSSatisfies(c.minimum, c.current), c.satisfied) << c.minimum;

  EXPECT_EQ(ps::macOSRequirementMessage("15.1"),
            "Tessaloom needs system version 15.1 or later. Update your system, then open Tessaloom again.");
}
