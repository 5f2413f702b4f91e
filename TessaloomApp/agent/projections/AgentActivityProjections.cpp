/*
 * Turns a phone activity snapshot and a usage analysis into the JSON objects that agent tools
 * answer. Data that is missing or fails validation yields an object with "available" false and a
 * reason, whereas bad query arguments throw AgentDataProjectionError. The event query checks its
 * arguments first, then the snapshot, and then walks the sources once to count matches and build
 * one page. Source summaries and event rows have their own builders, which the listing and the
 * query use. The functions keep no state between calls, so a caller pages by passing the returned
 * nextOffset back as offset.
 */
#include "TessaloomApp/agent/projections/AgentActivityProjections.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>

#include "TessaloomApp/agent/projections/AgentDataProjectionError.h"
#include "TessaloomApp/agent/projections/AgentLayoutView.h"
#include "platform/text/UnicodeText.h"

namespace tessaloom::agent {
namespace {

using Snapshot = activity::PhoneActivitySnapshot;

JSONValue unavailable(const char* reason) { return JSONObject{{"available", false}, {"reason", reason}}; }

// The unavailable object for a missing or invalid snapshot; null when the snapshot may be read.
std::optional<JSONValue> snapshotUnavailability(const Snapshot* snapshot, ActivitySnapshotValidation validation) {
  // The null test has to come first, because validation and the callers' later code dereference
  // the snapshot.
  if (snapshot == nullptr) return unavailable("phoneActivitySnapshotNotLoaded");
  if (validation == ActivitySnapshotValidation::validate) {
    // Only a ValidationError becomes a reply; an exception of another type passes on to the
    // caller.
    try {
      snapshot->validate();
    } catch (const Snapshot::ValidationError&) {
      return unavailable("loadedActivitySnapshotInvalid");
    }
  }
  return std::nullopt;
}

// JSON has no notation for NaN or infinity, so such a weight is written as null.
JSONValue finiteOrNull(double value) { return std::isfinite(value) ? JSONValue(value) : JSONValue(); }

JSONValue dateRange(double start, double end) {
  return JSONObject{{"start", iso8601DateJSON(start)}, {"end", iso8601DateJSON(end)}};
}

// Being noreturn, it lets callers use a value right after a check, and lets a function end in a
// refusal without a return statement.
[[noreturn]] void refuse(std::string detail) { throw AgentDataProjectionError::invalidArguments(std::move(detail)); }

// The member's value when the object holds it (a null member included); nullptr when absent.
const JSONValue* presentMember(const JSONObject& object, std::string_view key) {
  // Separates an absent member from one that is explicitly null. integerArgument needs this: an
  // absent offset takes its default, while a null offset is refused.
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &found->second;
}

// The integer argument, or `fallback` when absent; anything but an integer in [minimum, maximum]
// (null included) throws `detail`.
int64_t integerArgument(const JSONObject& object, std::string_view key, int64_t fallback, int64_t minimum,
                        int64_t maximum, const char* detail) {
  const JSONValue* value = presentMember(object, key);
  if (value == nullptr) return fallback;
  const std::optional<int64_t> integer = value->intValue();
  // Both bounds are allowed values. With a minimum of 1, a limit of 0 is refused, not raised to 1.
  if (!integer || *integer < minimum || *integer > maximum) refuse(detail);
  return *integer;
}

}  // namespace

JSONValue activitySourcesJSON(const Snapshot* snapshot, ActivitySnapshotValidation validation) {
  // Everything below dereferences the snapshot, so this return must stay ahead of it.
  if (auto refusal = snapshotUnavailability(snapshot, validation)) return std::move(*refusal);
  JSONArray sources;
  sources.reserve(snapshot->sources.size());
  for (const Snapshot::Source& source : snapshot->sources) sources.push_back(activitySourceSummaryJSON(source));
  return JSONObject{
      {"available", true},
      {"schemaVersion", snapshot->schemaVersion},
      {"importedAt", iso8601DateJSON(snapshot->importedAt)},
      {"sourceCount", static_cast<int64_t>(snapshot->sources.size())},
      {"sources", std::move(sources)},
  };
}

// A source without a display name keeps the member with a null value. eventCount covers all of the
// source's records, whatever time range a query asked for.
JSONValue activitySourceSummaryJSON(const Snapshot::Source& source) {
  return JSONObject{
      {"id", source.id},
      {"displayName", source.displayName ? JSONValue(*source.displayName) : JSONValue()},
      {"lastSyncedAt", iso8601DateJSON(source.lastSyncedAt)},
      {"completeness", activity::rawValue(source.completeness)},
      {"provenance", source.provenance},
      {"eventCount", static_cast<int64_t>(source.records.size())},
  };
}

// Answers one page of events, with the total number of matches and the sources searched. Malformed
// arguments throw even when no snapshot is loaded; only the check that sourceID exists has to wait
// for the snapshot.
JSONValue activityEventsQueryJSON(const Snapshot* snapshot, const JSONValue& arguments,
                                  ActivitySnapshotValidation validation) {
  static constexpr std::array<std::string_view, 5> kFields = {"sourceID", "fromInclusive", "throughInclusive", "offset",
                                                              "limit"};
  const JSONObject* object = arguments.objectValue();
  if (object == nullptr) refuse("expected an object");
  // Refuses an unknown member, so a misspelt filter cannot silently widen the result.
  for (const auto& [key, value] : *object)
    if (std::find(kFields.begin(), kFields.end(), key) == kFields.end()) refuse("unsupported query field");

  const JSONValue& sourceArgument = arguments.member("sourceID");
  const std::string* sourceID = sourceArgument.stringValue();
  // Null and absent both mean every source; a number, boolean, array or object is refused.
  if (sourceID == nullptr && !sourceArgument.isNull()) refuse("sourceID must be text or null");

  const std::optional<double> from = optionalTimestampArgument(arguments.member("fromInclusive"), "fromInclusive");
  const std::optional<double> through =
      optionalTimestampArgument(arguments.member("throughInclusive"), "throughInclusive");
  // Both ends belong to the range, so equal timestamps are valid and select the events at exactly
  // that moment.
  if (from && through && *from > *through) refuse("fromInclusive must not be later than throughInclusive");

  const int64_t offset =
      integerArgument(*object, "offset", 0, 0, INT64_MAX, "offset is outside its supported integer range");
  const int64_t limit = integerArgument(*object, "limit", kDefaultActivityEventLimit, 1, kMaxActivityEventLimit,
                                        "limit is outside its supported integer range");

  if (auto refusal = snapshotUnavailability(snapshot, validation)) return std::move(*refusal);

  // Compares by Unicode canonical equivalence, not by bytes: an accented letter stored as one code
  // point matches the same letter written as a base letter plus a combining accent.
  const auto selected = [&](const Snapshot::Source& source) {
    return sourceID == nullptr || text::canonicallyEqual(source.id, *sourceID);
  };
  // An unknown source is an error, so an empty page means that no event matched and not that the
  // identifier was wrong.
  if (sourceID != nullptr && std::none_of(snapshot->sources.begin(), snapshot->sources.end(), selected))
    refuse("sourceID is not present in the loaded snapshot");

  // One pass counts every matching row and builds only the rows of the page, which starts
  // at `offset` and holds at most `limit` rows.
  JSONArray sources;
  JSONArray events;
  // The limit was range-checked above, which bounds this allocation.
  events.reserve(static_cast<size_t>(limit));
  int64_t matched = 0;
  for (const Snapshot::Source& source : snapshot->sources) {
    if (!selected(source)) continue;
    sources.push_back(activitySourceSummaryJSON(source));
    for (const Snapshot::Record& record : source.records) {
      // An absent bound filters nothing on its side. Rows skipped here are not counted, so offset
      // counts matching rows only.
      if ((from && record.timestamp < *from) || (through && record.timestamp > *through)) continue;
      // Before the increment, matched is this row's zero-based position among the matches.
      // Subtracting after the first test avoids computing offset + limit, which could overflow
      // because offset may be as large as INT64_MAX.
      if (matched >= offset && matched - offset < limit) events.push_back(activityEventRowJSON(source, record));
      ++matched;
    }
  }

  const int64_t returned = static_cast<int64_t>(events.size());
  // With 25 matches, offset 10 and limit 10, 10 rows are returned and 15 exceeds 10, so nextOffset
  // is 20. At offset 20, 5 rows are returned, 5 does not exceed 5, and nextOffset is null. An
  // offset at or past the end gives an empty page and null.
  const bool more = offset < matched && matched - offset > returned;
  return JSONObject{
      {"available", true},
      {"sourceFilter", sourceID != nullptr ? JSONValue(*sourceID) : JSONValue()},
      {"fromInclusive", iso8601DateJSON(from)},
      {"throughInclusive", iso8601DateJSON(through)},
      {"matchedEventCount", matched},
      {"offset", offset},
      {"limit", limit},
      {"returnedEventCount", returned},
      {"nextOffset", more ? JSONValue(offset + returned) : JSONValue()},
      {"sources", std::move(sources)},
      {"events", std::move(events)},
  };
}

JSONValue activityEventRowJSON(const Snapshot::Source& source, const Snapshot::Record& record) {
  return JSONObject{
      {"sourceID", source.id},
      {"eventID", record.eventID},
      {"bundleIdentifier", record.bundleIdentifier},
      {"timestamp", iso8601DateJSON(record.timestamp)},
      {"eventKind", activity::rawValue(record.eventKind)},
  };
}

// Null means no bound. Text that does not parse and values that are not text both fall through to
// the refusal, which names the member.
std::optional<double> optionalTimestampArgument(const JSONValue& value, std::string_view memberName) {
  if (value.isNull()) return std::nullopt;
  if (const std::string* text = value.stringValue())
    if (std::optional<double> date = parseISO8601Date(*text)) return date;
  refuse(std::string(memberName) + " must be an ISO 8601 timestamp or null");
}

// Reports a finished analysis without validating it; a null pointer gives the unavailable object.
JSONValue activityAggregatesJSON(const activity::UsageActivityAnalysis* analysis) {
  if (analysis == nullptr) return unavailable("usageAnalysisNotAvailable");

  JSONObject launches;
  for (const auto& [bundleIdentifier, weight] : analysis->activity.launchWeights)
    launches.insert_or_assign(bundleIdentifier, finiteOrNull(weight));

  // Adds up the weights of entries that share the same pair of apps: two entries from A to B of 2
  // and 3 become 5. Assigning them straight into the JSON object would keep only the last.
  std::map<std::string, std::map<std::string, double>> sums;
  for (const activity::AppTransitionWeight& transition : analysis->activity.transitions)
    sums[transition.fromBundleIdentifier][transition.toBundleIdentifier] += transition.weight;
  JSONObject transitions;
  for (const auto& [from, destinations] : sums) {
    JSONObject weights;
    // The finite check follows the summing, so a single non-finite weight turns its pair's total
    // into null and leaves other pairs alone.
    for (const auto& [to, weight] : destinations) weights.insert_or_assign(to, finiteOrNull(weight));
    transitions.insert_or_assign(from, std::move(weights));
  }

  // May be empty, in which case observedCoverage is null while window is still reported.
  const auto coverage = analysis->observedEventRange();
  return JSONObject{
      {"available", true},
      {"sourceID", analysis->source},
      {"window", dateRange(analysis->windowStart, analysis->windowEnd)},
      {"eventCount", analysis->eventCount},
      {"firstEvent", iso8601DateJSON(analysis->firstEvent)},
      {"lastEvent", iso8601DateJSON(analysis->lastEvent)},
      {"observedCoverage", coverage ? dateRange(coverage->first, coverage->second) : JSONValue()},
      {"launchCountByBundleIdentifier", std::move(launches)},
      {"transitionCount", analysis->transitionCount},
      {"transitionWeightByBundleIdentifier", std::move(transitions)},
      {"ambiguousTimestampCount", analysis->ambiguousTimestampCount},
      {"sourceTimelinesKeptSeparate", true},
  };
}

}  // namespace tessaloom::agent
