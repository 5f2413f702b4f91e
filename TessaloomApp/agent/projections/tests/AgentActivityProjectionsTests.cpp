/*
 * Checks the JSON replies that report phone activity to an agent: a filtered and paged event
 * query, a list of sources, and a usage summary. The tests build small snapshots in memory, call
 * the projection with a pointer to one or with null, and compare the reply with JSON text. The
 * query settles its arguments first, then whether a snapshot is there and valid, then whether the
 * named source exists. Bad arguments and an unknown source throw AgentDataProjectionError, while
 * missing or invalid data comes back as an object with "available":false and a reason.
 */
#include "TessaloomApp/agent/projections/AgentActivityProjections.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "TessaloomApp/agent/projections/AgentDataProjectionError.h"
#include "test-support/ActivityFixtures.h"

namespace tessaloom::agent {
namespace {

using activity::PhoneActivitySnapshot;
using Validation = ActivitySnapshotValidation;

// 2024-03-03T00:00:00Z in seconds since 2001.
constexpr double kDay = 731'116'800.0;
// JSON has no number for infinity, so this value drives the cases where a weight must come out as
// null.
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Expected replies are compared as parsed values, so line breaks and indentation in the raw
// strings do not matter.
JSONValue json(std::string_view text) { return JSONValue::parse(text); }

// "phone" holds three records ten seconds apart; "watch" one record older than all of them.
PhoneActivitySnapshot twoSources() {
  using testing::activityRecord;
  // The repeated mail bundle and the single lostFocus record let tests tell events apart by id and
  // by kind. This source keeps no display name and no sync time, which gives the null cases in the
  // sources reply.
  PhoneActivitySnapshot::Source phone = testing::activitySource(
      "phone", {activityRecord("e1", "com.example.mail", kDay + 10),
                activityRecord("e2", "com.example.maps", kDay + 20, PhoneActivitySnapshot::EventKind::lostFocus),
                activityRecord("e3", "com.example.mail", kDay + 30)});
  // w1 is the earliest event (5 s against 10 s for e1) but sits in the second source. A reply
  // sorted by time would put it first, so its place shows whether stored order was kept.
  PhoneActivitySnapshot::Source watch = testing::activitySource(
      "watch", {activityRecord("w1", "com.example.fit", kDay + 5)}, PhoneActivitySnapshot::Completeness::incomplete);
  // Only this source gets a name and a sync time, so one snapshot covers both the filled and the
  // null form of these members.
  watch.displayName = "Watch";
  watch.lastSyncedAt = kDay + 100;
  return testing::activitySnapshot({phone, watch});
}

// Two sources share one id. The replies treat this snapshot as invalid unless the caller says it
// has already been validated.
PhoneActivitySnapshot invalidSnapshot() {
  return testing::activitySnapshot({testing::activitySource("same"), testing::activitySource("same")});
}

// Works only on a reply that holds an events array with a text eventID in each row, because both
// lookups are dereferenced without a check. Do not call it on an unavailable reply.
std::vector<std::string> eventIDs(const JSONValue& reply) {
  std::vector<std::string> out;
  for (const JSONValue& row : *reply.member("events").arrayValue()) out.push_back(*row.member("eventID").stringValue());
  return out;
}

// The snapshot is null throughout, so a thrown error shows that the arguments are judged before
// the missing snapshot is reported.
TEST(AgentActivityQuery, RefusesBadArgumentsInOrderEvenWithoutASnapshot) {
  struct Case {
    std::string_view arguments;
    std::string_view detail;
  };
  // Rows with two faults pin the order of the checks: unknown field, sourceID, fromInclusive,
  // throughInclusive, range order, offset, limit. For example, offset -1 with limit 0 must
  // complain about offset. Null means "not set" for sourceID and the two times, but it is refused
  // for offset and limit. The limits 0 and 1001 lie just outside the accepted range of 1 to 1000.
  const Case cases[] = {
      {"[]", "expected an object"},
      {"null", "expected an object"},
      {R"({"other":1})", "unsupported query field"},
      {R"({"other":1,"limit":0})", "unsupported query field"},
      {R"({"sourceID":5})", "sourceID must be text or null"},
      {R"({"sourceID":5,"fromInclusive":3})", "sourceID must be text or null"},
      {R"({"fromInclusive":"2024-03-03"})", "fromInclusive must be an ISO 8601 timestamp or null"},
      {R"({"fromInclusive":3,"offset":-1})", "fromInclusive must be an ISO 8601 timestamp or null"},
      {R"({"throughInclusive":5})", "throughInclusive must be an ISO 8601 timestamp or null"},
      {R"({"fromInclusive":"2024-03-03T00:00:20Z","throughInclusive":"2024-03-03T00:00:19.999Z"})",
       "fromInclusive must not be later than throughInclusive"},
      {R"({"offset":-1})", "offset is outside its supported integer range"},
      {R"({"offset":1.5})", "offset is outside its supported integer range"},
      {R"({"offset":"1"})", "offset is outside its supported integer range"},
      {R"({"offset":null})", "offset is outside its supported integer range"},
      {R"({"offset":-1,"limit":0})", "offset is outside its supported integer range"},
      {R"({"limit":0})", "limit is outside its supported integer range"},
      {R"({"limit":1001})", "limit is outside its supported integer range"},
      {R"({"limit":2.5})", "limit is outside its supported integer range"},
      {R"({"limit":null})", "limit is outside its supported integer range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    try {
      activityEventsQueryJSON(nullptr, json(c.arguments));
      // Reached only when the call did not throw. Without this line an accepted bad argument would
      // let the case pass silently.
      ADD_FAILURE() << "accepted";
    } catch (const AgentDataProjectionError& error) {
      // Compares the error as a value as well as by its text, so both the kind of error and the
      // detail are fixed. The message is a constant prefix followed by the detail.
      EXPECT_EQ(error, AgentDataProjectionError::invalidArguments(std::string(c.detail)));
      EXPECT_EQ(std::string(error.what()), "The activity query arguments are invalid: " + std::string(c.detail));
    }
  }
}

// Covers what happens once the arguments are well formed: no snapshot, then an invalid snapshot,
// then a source id that the snapshot does not hold.
TEST(AgentActivityQuery, MissingOrInvalidSnapshotAndUnknownSource) {
  const PhoneActivitySnapshot valid = twoSources();
  const PhoneActivitySnapshot invalid = invalidSnapshot();
  const JSONValue unknownSource = json(R"({"sourceID":"tablet"})");
  // With no snapshot there is nothing to look "tablet" up in, so the reply is the unavailable
  // object and not an unknown source error.
  EXPECT_EQ(activityEventsQueryJSON(nullptr, unknownSource),
            json(R"({"available":false,"reason":"phoneActivitySnapshotNotLoaded"})"));
  EXPECT_EQ(activityEventsQueryJSON(&invalid, json("{}")),
            json(R"({"available":false,"reason":"loadedActivitySnapshotInvalid"})"));
  // alreadyValidated makes the query skip its own check, so the same duplicate ids now give an
  // available reply. A caller that passes it takes over the duty of validating first.
  EXPECT_EQ(activityEventsQueryJSON(&invalid, json("{}"), Validation::alreadyValidated).member("available"),
            JSONValue(true));
  // EXPECT_THROW checks only the type of the exception. The inner try checks the message and then
  // rethrows, because swallowing the error there would make the outer macro fail.
  EXPECT_THROW(
      {
        try {
          activityEventsQueryJSON(&valid, unknownSource);
        } catch (const AgentDataProjectionError& error) {
          EXPECT_STREQ(error.what(),
                       "The activity query arguments are invalid: sourceID is not present in the loaded snapshot");
          throw;
        }
      },
      AgentDataProjectionError);
}

TEST(AgentActivityQuery, DefaultsKeepEachSourceTimelineInStoredOrder) {
  const PhoneActivitySnapshot snapshot = twoSources();
  // Leaving a filter out and giving it as null must produce the same reply, so both forms run
  // through the same checks.
  for (std::string_view arguments : {"{}", R"({"sourceID":null,"fromInclusive":null,"throughInclusive":null})"}) {
    SCOPED_TRACE(arguments);
    const JSONValue reply = activityEventsQueryJSON(&snapshot, json(arguments));
    // The member count catches a member that is added without a test; the eleven names are the
    // ones checked below.
    EXPECT_EQ(reply.objectValue()->size(), 11u);
    EXPECT_EQ(reply.member("available"), JSONValue(true));
    EXPECT_EQ(reply.member("sourceFilter"), JSONValue());
    EXPECT_EQ(reply.member("fromInclusive"), JSONValue());
    EXPECT_EQ(reply.member("throughInclusive"), JSONValue());
    EXPECT_EQ(reply.member("offset"), JSONValue(0));
    // A query without a limit gets 100, well below the largest accepted limit of 1000.
    EXPECT_EQ(reply.member("limit"), JSONValue(100));
    EXPECT_EQ(reply.member("matchedEventCount"), JSONValue(4));
    EXPECT_EQ(reply.member("returnedEventCount"), JSONValue(4));
    EXPECT_EQ(reply.member("nextOffset"), JSONValue());
    // Events follow the order of the sources and then the order inside each source. Sorting by
    // time would give w1, e1, e2, e3.
    EXPECT_EQ(eventIDs(reply), (std::vector<std::string>{"e1", "e2", "e3", "w1"}));
    EXPECT_EQ(reply.member("events").arrayValue()->at(1),
              json(R"({"sourceID":"phone","eventID":"e2","bundleIdentifier":"com.example.maps",
                       "timestamp":"2024-03-03T00:00:20.000Z","eventKind":"lostFocus"})"));
    // An unfiltered query lists the sources exactly as the sources reply does, so a change to one
    // form must be made in both.
    EXPECT_EQ(reply.member("sources"), activitySourcesJSON(&snapshot).member("sources"));
  }
}

// Checks that both time bounds include their own instant, that the bounds are echoed in UTC with
// milliseconds, and that the source filter combines with them.
TEST(AgentActivityQuery, InclusiveBoundsAndSourceFilter) {
  const PhoneActivitySnapshot snapshot = twoSources();
  struct Case {
    std::string_view arguments;
    std::vector<std::string> events;
    JSONValue from;
    JSONValue through;
    std::vector<std::string> sources;
  };
  // In the first row both bounds equal the time of e2, which must still match. In the second, 10.5
  // s drops e1 at 10 s. In the third, 01:00:09+01:00 is 00:00:09 UTC, so w1 at 5 s stays and e1 at
  // 10 s goes. In the fourth, w1 is early enough but belongs to the other source.
  const Case cases[] = {
      {R"({"fromInclusive":"2024-03-03T00:00:20Z","throughInclusive":"2024-03-03T00:00:20.000Z"})",
       {"e2"},
       "2024-03-03T00:00:20.000Z",
       "2024-03-03T00:00:20.000Z",
       {"phone", "watch"}},
      {R"({"fromInclusive":"2024-03-03T00:00:10.5Z"})",
       {"e2", "e3"},
       "2024-03-03T00:00:10.500Z",
       nullptr,
       {"phone", "watch"}},
      {R"({"throughInclusive":"2024-03-03T01:00:09+01:00"})",
       {"w1"},
       nullptr,
       "2024-03-03T00:00:09.000Z",
       {"phone", "watch"}},
      {R"({"sourceID":"phone","throughInclusive":"2024-03-03T00:00:10Z"})",
       {"e1"},
       nullptr,
       "2024-03-03T00:00:10.000Z",
       {"phone"}},
      {R"({"sourceID":"watch","fromInclusive":"2024-03-03T00:00:06Z"})",
       {},
       "2024-03-03T00:00:06.000Z",
       nullptr,
       {"watch"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const JSONValue reply = activityEventsQueryJSON(&snapshot, json(c.arguments));
    EXPECT_EQ(eventIDs(reply), c.events);
    // The default limit of 100 cuts nothing here, so the number of matches equals the number of
    // events returned.
    EXPECT_EQ(reply.member("matchedEventCount"), JSONValue(c.events.size()));
    EXPECT_EQ(reply.member("fromInclusive"), c.from);
    EXPECT_EQ(reply.member("throughInclusive"), c.through);
    std::vector<std::string> sources;
    // The source list is narrowed by sourceID but not by the time bounds: in the first row watch
    // has no matching event and is still listed.
    for (const JSONValue& s : *reply.member("sources").arrayValue()) sources.push_back(*s.member("id").stringValue());
    EXPECT_EQ(sources, c.sources);
  }
  // A source whose events all fall outside the bounds still reports every event it holds.
  const JSONValue watchOnly =
      activityEventsQueryJSON(&snapshot, json(R"({"sourceID":"watch","fromInclusive":"2024-03-03T00:00:06Z"})"));
  EXPECT_EQ(watchOnly.member("sources").arrayValue()->at(0).member("eventCount"), JSONValue(1));
  EXPECT_EQ(watchOnly.member("sourceFilter"), JSONValue("watch"));
}

// The offset counts through the matched events of all sources as one list of four: e1, e2, e3, w1.
TEST(AgentActivityQuery, PagesAtAndBeyondTheEnd) {
  const PhoneActivitySnapshot snapshot = twoSources();
  struct Case {
    std::string_view arguments;
    std::vector<std::string> events;
    JSONValue nextOffset;
  };
  // nextOffset is the offset plus the events returned, or null when that reaches the end. Offset 1
  // with limit 2 gives 3. Offset 3 with limit 1 fills its page but ends at 4 of 4, so it gives
  // null. An offset at or far past the end is accepted and returns an empty page.
  const Case cases[] = {
      {R"({"limit":1})", {"e1"}, 1},
      {R"({"offset":1,"limit":2})", {"e2", "e3"}, 3},
      {R"({"offset":3,"limit":1})", {"w1"}, nullptr},
      {R"({"offset":2,"limit":1000})", {"e3", "w1"}, nullptr},
      {R"({"offset":4})", {}, nullptr},
      {R"({"offset":9000000000000000000,"limit":1000})", {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const JSONValue reply = activityEventsQueryJSON(&snapshot, json(c.arguments));
    EXPECT_EQ(eventIDs(reply), c.events);
    EXPECT_EQ(reply.member("returnedEventCount"), JSONValue(c.events.size()));
    // The match count is taken before paging, so it stays 4 even on an empty page.
    EXPECT_EQ(reply.member("matchedEventCount"), JSONValue(4));
    EXPECT_EQ(reply.member("nextOffset"), c.nextOffset);
  }
}

TEST(AgentActivitySources, UnavailableObjectsAndSummaries) {
  const PhoneActivitySnapshot invalid = invalidSnapshot();
  EXPECT_EQ(activitySourcesJSON(nullptr), json(R"({"available":false,"reason":"phoneActivitySnapshotNotLoaded"})"));
  EXPECT_EQ(activitySourcesJSON(&invalid), json(R"({"available":false,"reason":"loadedActivitySnapshotInvalid"})"));
  const PhoneActivitySnapshot snapshot = twoSources();
  // The watch sync time of kDay + 100 becomes 00:01:40. A source without a name or sync time keeps
  // those members with null in them, so a reader can rely on the keys.
  EXPECT_EQ(activitySourcesJSON(&snapshot), json(R"({
      "available":true,"schemaVersion":1,"importedAt":"2024-03-04T00:00:00.000Z","sourceCount":2,
      "sources":[
        {"id":"phone","displayName":null,"lastSyncedAt":null,"completeness":"available",
         "provenance":"Fixture export","eventCount":3},
        {"id":"watch","displayName":"Watch","lastSyncedAt":"2024-03-03T00:01:40.000Z",
         "completeness":"incomplete","provenance":"Fixture export","eventCount":1}]})"));
}

// Builds an analysis over a fixed 60 second window. Counts and weights keep their defaults until a
// test sets them.
activity::UsageActivityAnalysis analysisWith(std::optional<double> first, std::optional<double> last) {
  activity::UsageActivityAnalysis analysis;
  analysis.source = "phone";
  analysis.windowStart = kDay;
  analysis.windowEnd = kDay + 60;
  analysis.firstEvent = first;
  analysis.lastEvent = last;
  return analysis;
}

TEST(AgentActivityAggregates, SumsTransitionsAndWritesNonFiniteWeightsAsNull) {
  EXPECT_EQ(activityAggregatesJSON(nullptr), json(R"({"available":false,"reason":"usageAnalysisNotAvailable"})"));

  activity::UsageActivityAnalysis analysis = analysisWith(kDay + 1, kDay + 2.25);
  analysis.eventCount = 7;
  analysis.transitionCount = 5;
  analysis.ambiguousTimestampCount = 2;
  // One finite weight and two that JSON cannot hold. The keys b and c must stay in the reply with
  // null, so that the app is not lost along with its weight.
  analysis.activity.launchWeights = {{"a", 2}, {"b", kInfinity}, {"c", std::nan("")}};
  // The two a to b rows differ in their last flag and are still added together: 1 + 2.5 = 3.5. The
  // infinite b to a weight becomes null without disturbing b to c in the same group.
  analysis.activity.transitions = {{"a", "b", 1, false},
                                   {"a", "b", 2.5, true},
                                   {"a", "a", 1, true},
                                   {"b", "a", kInfinity, false},
                                   {"b", "c", 0.5, false}};
  EXPECT_EQ(activityAggregatesJSON(&analysis), json(R"({
      "available":true,"sourceID":"phone",
      "window":{"start":"2024-03-03T00:00:00.000Z","end":"2024-03-03T00:01:00.000Z"},
      "eventCount":7,"firstEvent":"2024-03-03T00:00:01.000Z","lastEvent":"2024-03-03T00:00:02.250Z",
      "observedCoverage":{"start":"2024-03-03T00:00:01.000Z","end":"2024-03-03T00:00:02.250Z"},
      "launchCountByBundleIdentifier":{"a":2,"b":null,"c":null},
      "transitionCount":5,
      "transitionWeightByBundleIdentifier":{"a":{"b":3.5,"a":1},"b":{"a":null,"c":0.5}},
      "ambiguousTimestampCount":2,"sourceTimelinesKeptSeparate":true})"));
}

// Coverage needs a first and a last event, with the first not later than the last.
TEST(AgentActivityAggregates, ObservedCoverageNeedsBothEndsInOrder) {
  struct Case {
    std::optional<double> first;
    std::optional<double> last;
    bool covered;
  };
  // Equal times count as covered, so a single instant is enough. Times in the wrong order give
  // null coverage and not a range that runs backwards.
  const Case cases[] = {{kDay + 1, kDay + 1, true},
                        {std::nullopt, kDay + 1, false},
                        {kDay + 1, std::nullopt, false},
                        {kDay + 2, kDay + 1, false}};
  for (const Case& c : cases) {
    const activity::UsageActivityAnalysis analysis = analysisWith(c.first, c.last);
    const JSONValue reply = activityAggregatesJSON(&analysis);
    EXPECT_EQ(reply.member("observedCoverage").isNull(), !c.covered);
    // The first event is reported on its own merits: it is still there when the last event is
    // missing or earlier.
    EXPECT_EQ(reply.member("firstEvent").isNull(), !c.first.has_value());
    EXPECT_EQ(reply.member("window").objectValue()->size(), 2u);
  }
}

}  // namespace
}  // namespace tessaloom::agent
