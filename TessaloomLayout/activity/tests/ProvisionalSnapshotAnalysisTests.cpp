/*
 * Checks what provisionalAnalysis yields for one chosen source of a phone activity snapshot, and
 * which ValidationError case it throws when it refuses. The tests build a snapshot from the shared
 * fixtures, in most cases through twoSources(), alter it, and call the analysis with a source id
 * and an analysis date. Refusals are rows of a table run by a single loop, which makes a new
 * snapshot for each row so that one row's change cannot reach the next. Record times are mostly
 * offsets from kDate, which places them inside or outside the 30-day window.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomLayout/activity/PhoneActivitySnapshot.h"
#include "TessaloomLayout/activity/UsageActivityAnalysis.h"
#include "test-support/ActivityFixtures.h"
#include "test-support/ThrownError.h"

namespace fx = tessaloom::testing;
using namespace tessaloom::activity;
using Snapshot = PhoneActivitySnapshot;
using Code = Snapshot::ValidationError::Case;
using Kind = Snapshot::EventKind;
using Completeness = Snapshot::Completeness;

namespace {

constexpr double kDate = fx::kActivityImportedAt;
constexpr double kDay = 86400;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// "phone": mail, (mail loses focus), maps, notes in the last hour; "export": other apps.
Snapshot twoSources() {
  // The order matters to the tests below: they reach "phone" as sources[0] and "export" as
  // sources[1]. Both sources use the ids e1 and e2, so ids need to be unique only within a source.
  return fx::activitySnapshot({
      fx::activitySource("phone", {fx::activityRecord("e1", "com.example.mail", kDate - 3000),
                                   fx::activityRecord("e2", "com.example.mail", kDate - 2000, Kind::lostFocus),
                                   fx::activityRecord("e3", "com.example.maps", kDate - 1000),
                                   fx::activityRecord("e4", "com.example.notes", kDate - 500)}),
      fx::activitySource("export", {fx::activityRecord("e1", "com.example.music", kDate - 3000),
                                    fx::activityRecord("e2", "com.example.photos", kDate - 2000)}),
  });
}

// Of the four phone records the lost-focus one is dropped, which leaves mail, maps and notes:
// three events and two transitions. Counting it would give four events and an extra move from mail
// to mail.
TEST(ProvisionalSnapshotAnalysis, AnalysesTheGainedFocusRecordsOfTheChosenSource) {
  const UsageActivityAnalysis analysis = twoSources().provisionalAnalysis("phone", kDate);

  EXPECT_EQ(analysis.deviceID, "provisional-phone-activity:phone");
  EXPECT_EQ(analysis.source, "phone");
  EXPECT_EQ(analysis.windowEnd, kDate);
  EXPECT_EQ(analysis.eventCount, 3);
  EXPECT_EQ(analysis.transitionCount, 2);
  EXPECT_EQ(
      analysis.activity.launchWeights,
      (std::map<std::string, double>{{"com.example.mail", 1}, {"com.example.maps", 1}, {"com.example.notes", 1}}));
  // The dropped record lies between mail and maps in time, yet the first transition carries no
  // sequence break, because the record is gone before neighbours are paired.
  EXPECT_EQ(analysis.activity.transitions,
            (std::vector<AppTransitionWeight>{{"com.example.mail", "com.example.maps", 1, false},
                                              {"com.example.maps", "com.example.notes", 1, false}}));
  EXPECT_EQ(analysis.firstEvent, kDate - 3000);
  EXPECT_EQ(analysis.lastEvent, kDate - 500);
}

// The stored id has the precomposed letter and the request spells it as "e" plus a combining
// accent. The result must repeat the stored spelling: std::string compares bytes, so echoing the
// request would fail here.
TEST(ProvisionalSnapshotAnalysis, FindsTheSourceByCanonicallyEquivalentIDAndNamesTheDeviceByItsOwnID) {
  Snapshot snapshot = twoSources();
  snapshot.sources[1].id = "Caf\u00e9";
  const UsageActivityAnalysis analysis = snapshot.provisionalAnalysis("Cafe\u0301", kDate);
  EXPECT_EQ(analysis.deviceID, "provisional-phone-activity:Caf\u00e9");
  EXPECT_EQ(analysis.source, "Caf\u00e9");
  // The export source has two records and so one transition, while "phone" would give two. This
  // shows that the records came from the matched source.
  EXPECT_EQ(analysis.transitionCount, 1);
}

// Both ends of the date range are inclusive; the refusal table goes one second past each of them.
// In the first row the records lie 10 and 15 seconds after the analysis date, so it also relies on
// later records being kept.
TEST(ProvisionalSnapshotAnalysis, AcceptsAnalysisDatesAtTheEndsOfTheDateRange) {
  const struct {
    const char* name;
    double analysisDate;
    double firstRecord;
  } cases[] = {
      {"1970-01-01T00:00:00Z, records after it", Snapshot::kEarliestDate, Snapshot::kEarliestDate + 10},
      {"9999-12-31T23:59:59Z", Snapshot::kLatestDate, Snapshot::kLatestDate - 10},
  };
  for (const auto& c : cases) {
    Snapshot snapshot = fx::activitySnapshot(
        {fx::activitySource("phone", {fx::activityRecord("e1", "com.example.mail", c.firstRecord),
                                      fx::activityRecord("e2", "com.example.maps", c.firstRecord + 5)})});
    // The import time moves with the analysis date, so in the first row the records are later than
    // the import as well.
    snapshot.importedAt = c.analysisDate;
    EXPECT_EQ(snapshot.provisionalAnalysis("phone", c.analysisDate).transitionCount, 1) << c.name;
  }
}

struct RefusalCase {
  const char* name;
  // Edits the row's own snapshot before the call. The loop calls it unconditionally, so a row
  // whose fault lies only in the arguments still needs a do-nothing lambda; an empty std::function
  // would throw std::bad_function_call.
  std::function<void(Snapshot&)> change;
  std::string sourceID;
  double analysisDate;
  Code expected;
};

// In the order of the steps; where a row names two faults, the earlier step wins.
const std::vector<RefusalCase> kRefusalCases = {
    {"invalid snapshot wins over a bad analysis date", [](Snapshot& s) { s.schemaVersion = 2; }, "nowhere", kNaN,
     Code::unsupportedSchemaVersion},
    {"invalid record", [](Snapshot& s) { s.sources[1].records[0].bundleIdentifier = ""; }, "phone", kDate,
     Code::invalidRecord},
    {"analysis date NaN wins over an unknown source", [](Snapshot&) {}, "nowhere", kNaN, Code::invalidAnalysisDate},
    {"analysis date 10000-01-01T00:00:00Z", [](Snapshot&) {}, "phone", Snapshot::kLatestDate + 1,
     Code::invalidAnalysisDate},
    {"analysis date before 1970", [](Snapshot&) {}, "phone", Snapshot::kEarliestDate - 1, Code::invalidAnalysisDate},
    {"analysis date infinite", [](Snapshot&) {}, "phone", std::numeric_limits<double>::infinity(),
     Code::invalidAnalysisDate},
    {"unknown source", [](Snapshot&) {}, "tablet", kDate, Code::sourceNotFound},
    {"source id in another case", [](Snapshot&) {}, "Phone", kDate, Code::sourceNotFound},
    {"source id with a space", [](Snapshot&) {}, "phone ", kDate, Code::sourceNotFound},
    {"missing source",
     [](Snapshot& s) {
       // With 3000 records present, the refusal can only come from the completeness value, not
       // from too little activity.
       s.sources[0] = fx::generatedActivitySource("phone", 3000);
       s.sources[0].completeness = Completeness::missing;
     },
     "phone", kDate, Code::sourceUnavailable},
    {"incomplete source with thousands of records",
     [](Snapshot& s) {
       s.sources[0] = fx::generatedActivitySource("phone", 3000);
       s.sources[0].completeness = Completeness::incomplete;
     },
     "phone", kDate, Code::sourceIncomplete},
    {"source without records", [](Snapshot& s) { s.sources[0].records.clear(); }, "phone", kDate,
     Code::insufficientActivity},
    {"one gained-focus record among many lost-focus records",
     [](Snapshot& s) {
       auto& records = s.sources[0].records;
       // A single gained-focus record has no neighbour to pair with, so no transition is possible.
       records = {fx::activityRecord("g", "com.example.mail", kDate - 5000)};
       // These 50 records have distinct times, kDate - 4000 to kDate - 3951, and cycle through
       // three apps. If lost-focus records counted, they would supply plenty of transitions and
       // the row would not be refused.
       for (int i = 0; i < 50; ++i)
         records.push_back(fx::activityRecord("l" + std::to_string(i), "com.example.app" + std::to_string(i % 3),
                                              kDate - 4000 + i, Kind::lostFocus));
     },
     "phone", kDate, Code::insufficientActivity},
    {"two gained-focus records at one time",
     [](Snapshot& s) {
       // Two usable records are not enough when they share a start: neither can be said to come
       // first, so they form no transition.
       s.sources[0].records = {fx::activityRecord("a", "com.example.mail", kDate - 60),
                               fx::activityRecord("b", "com.example.maps", kDate - 60)};
     },
     "phone", kDate, Code::insufficientActivity},
    {"records all older than the 30-day window",
     [](Snapshot& s) {
       // The newest record is only half a second too old. The three times differ, so without the
       // window limit they would make two transitions and pass.
       s.sources[0].records = {fx::activityRecord("a", "com.example.mail", kDate - 31 * kDay),
                               fx::activityRecord("b", "com.example.maps", kDate - 30 * kDay - 1),
                               fx::activityRecord("c", "com.example.notes", kDate - 30 * kDay - 0.5)};
     },
     "phone", kDate, Code::insufficientActivity},
};

TEST(ProvisionalSnapshotAnalysis, RefusalsInStepOrder) {
  for (const auto& c : kRefusalCases) {
    // A new snapshot per row keeps the changes of earlier rows out, since change() edits it in
    // place.
    Snapshot snapshot = twoSources();
    c.change(snapshot);
    EXPECT_EQ(fx::thrownErrorCase<Snapshot::ValidationError>(
                  [&] { snapshot.provisionalAnalysis(c.sourceID, c.analysisDate); }),
              c.expected)
        << c.name;
  }
}

}  // namespace
