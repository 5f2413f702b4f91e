// The activity that AI clients read: a summary of the loaded activity snapshot per source,
// one page of its raw focus events inside optional time bounds, and the totals of the usage
// analysis the workspace holds. Dates are written in UTC with milliseconds and "Z".
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "TessaloomLayout/activity/PhoneActivitySnapshot.h"
#include "TessaloomLayout/activity/UsageActivityAnalysis.h"
#include "agent-protocol/JSONValue.h"

namespace tessaloom::agent {

// Whether a builder checks the snapshot it is given. A snapshot never changes once loaded,
// so a caller that has seen it validate once (for instance when it was imported) may pass
// alreadyValidated and save the check, which reads every record, on each later call.
enum class ActivitySnapshotValidation { validate, alreadyValidated };

// The page size of an event query when the arguments give none, and its largest value.
inline constexpr int64_t kDefaultActivityEventLimit = 100;
inline constexpr int64_t kMaxActivityEventLimit = 1000;

// {"available": true, "schemaVersion", "importedAt", "sourceCount", "sources"} with one
// source summary per source in snapshot order. A null snapshot gives the unavailable object
// with reason "phoneActivitySnapshotNotLoaded", one that fails validation the reason
// "loadedActivitySnapshotInvalid".
JSONValue activitySourcesJSON(const activity::PhoneActivitySnapshot* snapshot,
                              ActivitySnapshotValidation validation = ActivitySnapshotValidation::validate);

// {"id", "displayName" (or null), "lastSyncedAt" (or null), "completeness", "provenance",
// "eventCount"}; the count is of every record the source holds.
JSONValue activitySourceSummaryJSON(const activity::PhoneActivitySnapshot::Source& source);

// One page of the snapshot's events. `arguments` is the tool call's whole argument object:
// optional "sourceID" (text or null), "fromInclusive" and "throughInclusive" (timestamps or
// null), "offset" (integer >= 0, default 0) and "limit" (1 through 1000, default 100).
// The arguments are checked first, in that order, and a bad one throws
// AgentDataProjectionError::invalidArguments even when no snapshot is loaded; then a null or
// invalid snapshot gives its unavailable object; then a sourceID that names no source
// throws. Rows keep each selected source's stored order, one source after another.
JSONValue activityEventsQueryJSON(const activity::PhoneActivitySnapshot* snapshot, const JSONValue& arguments,
                                  ActivitySnapshotValidation validation = ActivitySnapshotValidation::validate);

// {"sourceID", "eventID", "bundleIdentifier", "timestamp", "eventKind"}.
JSONValue activityEventRowJSON(const activity::PhoneActivitySnapshot::Source& source,
                               const activity::PhoneActivitySnapshot::Record& record);

// A time bound argument: null (which is also what an absent member reads as) gives no
// bound; a string that reads as an ISO 8601 date-time, with or without fractional seconds,
// gives its date in seconds since 2001; anything else throws invalidArguments with
// `memberName` followed by " must be an ISO 8601 timestamp or null".
std::optional<double> optionalTimestampArgument(const JSONValue& value, std::string_view memberName);

// The totals of a usage analysis: its window, counts, launch weight per bundle identifier
// and summed transition weight per origin and destination; a weight that is not finite is
// written as null. A null analysis gives reason "usageAnalysisNotAvailable".
JSONValue activityAggregatesJSON(const activity::UsageActivityAnalysis* analysis);

}  // namespace tessaloom::agent
