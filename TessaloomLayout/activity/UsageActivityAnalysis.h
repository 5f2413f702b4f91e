// Usage analysis: the usage events of one phone and one activity source, over the 30
// days before an analysis date, turned into the activity the optimiser consumes (a
// launch weight per app and the app-to-app transitions in timeline order), with
// counters that say how much of the timeline could be used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "TessaloomLayout/activity/OptimizationActivity.h"
#include "TessaloomLayout/activity/UsageLedgerRecords.h"
#include "platform/errors/DomainError.h"

namespace tessaloom::activity {

// The refusals of the analysis. They carry no sentence: the caller words them. `what()`
// names the case, for logs only.
enum class UsageAnalysisErrorCase { invalidAnalysisDate, unverifiedPhoneIdentity, invalidTimeline };

struct UsageAnalysisError : DomainError<UsageAnalysisErrorCase> {
  explicit UsageAnalysisError(Case errorCase) : DomainError(errorCase) {}

  const char* what() const noexcept override;
  bool operator==(const UsageAnalysisError& o) const noexcept { return errorCase() == o.errorCase(); }
};

// A plain value; dates are seconds since 2001-01-01T00:00:00Z.
struct UsageActivityAnalysis {
  // The length of the window before the analysis date: 30 days.
  static constexpr double windowDuration = 2'592'000;

  std::string deviceID;
  std::string source;
  OptimizationActivity activity;
  int64_t eventCount = 0;               // events inside the window
  int64_t transitionCount = 0;          // transitions in `activity`
  int64_t ambiguousTimestampCount = 0;  // in-window events sharing their start time with another
  std::optional<double> firstEvent;     // start of the first in-window event
  std::optional<double> lastEvent;      // start of the last in-window event
  double windowStart = 0;
  double windowEnd = 0;

  // The closed range firstEvent...lastEvent; none when an end is absent or the first is
  // later than the last.
  std::optional<std::pair<double, double>> observedEventRange() const;

  // Analyses the events of `deviceID` and `source` (compared by canonical equivalence,
  // without trimming or case folding) in the window [analysisDate - windowDuration, +inf).
  // Only the snapshot's devices and events are read. Throws UsageAnalysisError:
  // invalidAnalysisDate for a date that is not finite; unverifiedPhoneIdentity unless
  // exactly one device has the id and it is an iPhone, or when `source` is empty;
  // invalidTimeline when a selected event, in the window or not, repeats a
  // sourceEventID, has an empty bundle identifier or sourceEventID, a start or end that
  // is not finite, or an end before its start.
  static UsageActivityAnalysis analyze(const UsageLedgerSnapshot& snapshot, const std::string& deviceID,
                                       const std::string& source, double analysisDate);
};

}  // namespace tessaloom::activity

template <>
struct std::hash<tessaloom::activity::UsageAnalysisError> {
  size_t operator()(const tessaloom::activity::UsageAnalysisError& error) const noexcept {
    return std::hash<int>()(static_cast<int>(error.errorCase()));
  }
};
