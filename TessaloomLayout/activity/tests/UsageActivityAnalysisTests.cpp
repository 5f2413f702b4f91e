/*
 * Pins down how UsageActivityAnalysis turns a usage ledger into launch weights and app-to-app
 * transitions for one device and source. Small builders make events and ledgers whose defaults
 * match the device and source that the local analyze() asks for, so a test spells out only what
 * differs. The tests then cover pairing and ambiguous times, the window, the choice of device and
 * source, and the order of the error checks. Results are reduced to Move lists for comparison, and
 * refusals to an optional error code in which none means success.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TessaloomLayout/activity/UsageActivityAnalysis.h"
#include "test-support/ThrownError.h"

namespace tessaloom::activity {
namespace {

using Code = UsageAnalysisError::Case;
using Kind = UsageDeviceIdentity::Kind;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kDay = 86'400;
// Taken from the class rather than repeated here, so the window tests follow the real length.
// Tests that need an event well outside the window use 31 or 45 days instead.
constexpr double kWindow = UsageActivityAnalysis::windowDuration;
// An analysis date close enough to 0 that every small start below is in the window.
constexpr double kNow = 1'000;

// To the analysis this is just an opaque id; the tests rely only on its matching the device entry
// and the events.
const std::string kDevice = "provisional-phone-activity:phone-1";
const std::string kSource = "phone-1";

// The defaults select the event for analyze() and leave its end open. The parameters are ordered
// by how often tests set them, not in the order of the UsageEvent fields, so the braces below
// reorder them.
UsageEvent event(std::string id, std::string bundle, double startedAt, std::optional<double> endedAt = std::nullopt,
                 std::string source = kSource, std::string device = kDevice) {
  return {std::move(source), std::move(id), std::move(device), std::move(bundle), startedAt, endedAt};
}

// The default list holds exactly one iPhone entry for kDevice, which is what the identity check
// needs. Tests of that check pass their own list.
UsageLedgerSnapshot ledger(std::vector<UsageEvent> events,
                           std::vector<UsageDeviceIdentity> devices = {{kDevice, Kind::iPhone, "test"}}) {
  UsageLedgerSnapshot snapshot;
  snapshot.devices = std::move(devices);
  snapshot.events = std::move(events);
  return snapshot;
}

UsageActivityAnalysis analyze(const UsageLedgerSnapshot& snapshot, double date = kNow) {
  return UsageActivityAnalysis::analyze(snapshot, kDevice, kSource, date);
}

// The case thrown, or none when the analysis succeeds.
std::optional<Code> failureOf(const UsageLedgerSnapshot& snapshot, const std::string& device, const std::string& source,
                              double date) {
  return testing::thrownErrorCase<UsageAnalysisError>(
      [&] { UsageActivityAnalysis::analyze(snapshot, device, source, date); });
}

// A transition without its weight, so that expected lists stay short; movesOf checks the weight
// separately.
struct Move {
  std::string from;
  std::string to;
  bool breakBefore;
  bool operator==(const Move&) const = default;
};

std::vector<Move> movesOf(const UsageActivityAnalysis& analysis) {
  std::vector<Move> moves;
  for (const AppTransitionWeight& t : analysis.activity.transitions) {
    // Each transition stands for a single observed move, so its weight must be 1. Checking it here
    // covers every test that compares moves.
    EXPECT_EQ(t.weight, 1.0);
    moves.push_back({t.fromBundleIdentifier, t.toBundleIdentifier, t.sequenceBreakBefore});
  }
  return moves;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// Move. Without it a failed comparison would print raw bytes.
void PrintTo(const Move& m, std::ostream* os) { *os << m.from << "->" << m.to << (m.breakBefore ? " (break)" : ""); }

// ---------------------------------------------------------------------------------------
// Timelines and what they yield

struct Launch {
  std::string bundle;
  double at;
};

// Events named by their app; each gets its own sourceEventID in listing order.
std::vector<UsageEvent> timelineOf(const std::vector<Launch>& launches) {
  // Index-based ids keep repeated apps from clashing as repeated events. They also break ties
  // between equal starts, and as text "e10" sorts before "e2", so a list of more than ten launches
  // would no longer tie-break in listing order.
  std::vector<UsageEvent> events;
  for (size_t i = 0; i < launches.size(); ++i)
    events.push_back(event("e" + std::to_string(i), launches[i].bundle, launches[i].at));
  return events;
}

// Events that share a start are ambiguous and take part in no pair. In the first row B and C both
// start at 20, so A to B, B to C and C to D are all skipped and only D to E remains.
TEST(UsageActivityAnalysisTimeline, TransitionsWeightsAndAmbiguityFollowTheTimeline) {
  struct Row {
    const char* name;
    std::vector<Launch> launches;
    // The break flag marks a transition that follows skipped pairs after an earlier transition. In
    // the third row A to B is kept, the pairs around the shared time 3 are skipped, and E to F
    // carries the flag. In the first row nothing was kept before D to E, so there is no break.
    std::vector<Move> moves;
    // Counts events, not instants: three events at one time add 3, and a shared pair adds 2.
    int64_t ambiguous;
    // Every event in the window adds 1 to its app, ambiguous ones included. That is why C weighs 3
    // in the row with three events at one time although it appears in no transition.
    std::map<std::string, double> weights;
  };
  const std::vector<Row> rows = {
      {"a shared pair in the middle leaves only the last pair",
       {{"A", 10}, {"B", 20}, {"C", 20}, {"D", 30}, {"E", 40}},
       {{"D", "E", false}},
       2,
       {{"A", 1}, {"B", 1}, {"C", 1}, {"D", 1}, {"E", 1}}},
      {"a chain after the shared pair continues without a break",
       {{"A", 1}, {"B", 2}, {"C", 2}, {"D", 3}, {"E", 4}, {"F", 5}},
       {{"D", "E", false}, {"E", "F", false}},
       2,
       {{"A", 1}, {"B", 1}, {"C", 1}, {"D", 1}, {"E", 1}, {"F", 1}}},
      {"skipped pairs break the sequence",
       {{"A", 1}, {"B", 2}, {"C", 3}, {"D", 3}, {"E", 4}, {"F", 5}},
       {{"A", "B", false}, {"E", "F", true}},
       2,
       {{"A", 1}, {"B", 1}, {"C", 1}, {"D", 1}, {"E", 1}, {"F", 1}}},
      {"three events at one time are all ambiguous",
       {{"A", 1}, {"B", 2}, {"C", 3}, {"C", 3}, {"C", 3}, {"D", 4}, {"E", 5}, {"F", 6}},
       {{"A", "B", false}, {"D", "E", true}, {"E", "F", false}},
       3,
       {{"A", 1}, {"B", 1}, {"C", 3}, {"D", 1}, {"E", 1}, {"F", 1}}},
      {"the same app twice moves to itself", {{"X", 1}, {"X", 2}}, {{"X", "X", false}}, 0, {{"X", 2}}},
      {"launches listed out of order are put in time order",
       {{"E", 40}, {"A", 10}, {"C", 30}, {"B", 20}},
       {{"A", "B", false}, {"B", "C", false}, {"C", "E", false}},
       0,
       {{"A", 1}, {"B", 1}, {"C", 1}, {"E", 1}}},
      {"one event makes no transition", {{"A", 5}}, {}, 0, {{"A", 1}}},
      {"only shared times make no transition", {{"A", 5}, {"B", 5}}, {}, 2, {{"A", 1}, {"B", 1}}},
      {"negative zero and zero are one instant",
       {{"A", -0.0}, {"B", 0.0}, {"C", 1}},
       {},
       2,
       {{"A", 1}, {"B", 1}, {"C", 1}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const UsageActivityAnalysis analysis = analyze(ledger(timelineOf(row.launches)));
    EXPECT_EQ(movesOf(analysis), row.moves);
    // The count is stored apart from the list, so the two must be shown to agree.
    EXPECT_EQ(analysis.transitionCount, static_cast<int64_t>(row.moves.size()));
    EXPECT_EQ(analysis.ambiguousTimestampCount, row.ambiguous);
    EXPECT_EQ(analysis.eventCount, static_cast<int64_t>(row.launches.size()));
    EXPECT_EQ(analysis.activity.launchWeights, row.weights);
  }
}

// -0.0 and 0.0 compare equal as times, so only the ids decide their order, while the sign bit
// still tells which event ended up first.
TEST(UsageActivityAnalysisTimeline, EqualStartsAreOrderedBySourceEventIDInCodePointOrder) {
  // Events at the same instant never pair up; the order shows in which of the two zeros
  // is the first and which the last event.
  struct Row {
    const char* name;
    std::string idAtNegativeZero;
    std::string idAtZero;
    // True when the event at -0.0 must sort first. With ids "a" at -0.0 and "b" at 0.0 the first
    // event has its sign bit set and the last one does not.
    bool negativeZeroFirst;
  };
  // The last row separates the two orders because UTF-16 writes U+1F600 with a leading surrogate
  // D83D, which is below FF5E. By code point, and equally by UTF-8 byte (F0 against EF), it comes
  // after.
  const std::vector<Row> rows = {
      {"ascending ids", "a", "b", true},
      {"descending ids", "b", "a", false},
      {"by byte, so capitals first", "B", "a", true},
      // Code-point order, not UTF-16 order: U+FF5E before U+1F600.
      {"astral after the BMP", "\U0001F600", "\uFF5E", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Both listing orders must give the same result; otherwise a stable sort that ignored the ids
    // could pass just by keeping the input order.
    for (bool listZeroFirst : {false, true}) {
      std::vector<UsageEvent> events = {event(row.idAtNegativeZero, "A", -0.0), event(row.idAtZero, "B", 0.0)};
      if (listZeroFirst) std::swap(events[0], events[1]);
      const UsageActivityAnalysis analysis = analyze(ledger(events));
      // Dereferencing an empty optional is undefined, so the test must stop here rather than go
      // on.
      ASSERT_TRUE(analysis.firstEvent && analysis.lastEvent);
      // Comparing the values would prove nothing, since the two zeros are equal; the sign bit
      // tells them apart.
      EXPECT_EQ(std::signbit(*analysis.firstEvent), row.negativeZeroFirst);
      EXPECT_EQ(std::signbit(*analysis.lastEvent), !row.negativeZeroFirst);
    }
  }
}

// ---------------------------------------------------------------------------------------
// The window

TEST(UsageActivityAnalysisWindow, KeepsEveryStartFromThirtyDaysBeforeOnWithoutUpperBound) {
  // The lower bound is inclusive. An event exactly on it is kept, and nextafter gives the closest
  // double below it, which is already too old.
  const double start = kNow - kWindow;
  const UsageActivityAnalysis analysis = analyze(ledger({
      event("too-old", "Old", std::nextafter(start, -kInf)),
      event("edge", "Edge", start),
      event("now", "Now", kNow),
      event("tomorrow", "Later", kNow + kDay),
  }));
  EXPECT_EQ(analysis.windowStart, start);
  EXPECT_EQ(analysis.windowEnd, kNow);
  EXPECT_EQ(analysis.eventCount, 3);
  EXPECT_EQ(analysis.firstEvent, start);
  EXPECT_EQ(analysis.lastEvent, kNow + kDay);
  // The range runs from the first to the last kept event, not over the window, so here it ends a
  // day after windowEnd.
  EXPECT_EQ(analysis.observedEventRange(), std::pair(start, kNow + kDay));
  // The event before the window neither launches nor starts the first transition.
  EXPECT_EQ(analysis.activity.launchWeights, (std::map<std::string, double>{{"Edge", 1}, {"Now", 1}, {"Later", 1}}));
  EXPECT_EQ(movesOf(analysis), (std::vector<Move>{{"Edge", "Now", false}, {"Now", "Later", false}}));
}

// The two old events share a time 45 days back. They must be dropped before ambiguity is counted,
// or the count would be 2 and C to D might be flagged as following a break.
TEST(UsageActivityAnalysisWindow, SharedTimesBeforeTheWindowDoNotCountInside) {
  const double old = kNow - 45 * kDay;
  const UsageActivityAnalysis analysis = analyze(
      ledger({event("o1", "A", old), event("o2", "B", old), event("n1", "C", kNow - 2), event("n2", "D", kNow - 1)}));
  EXPECT_EQ(analysis.ambiguousTimestampCount, 0);
  EXPECT_EQ(movesOf(analysis), (std::vector<Move>{{"C", "D", false}}));
}

// At this level an empty selection is a normal result. Refusing too little activity is left to the
// caller, as provisionalAnalysis does with insufficientActivity.
TEST(UsageActivityAnalysisWindow, NoUsableDataIsAnEmptyResultNotAnError) {
  struct Row {
    const char* name;
    std::vector<UsageEvent> events;
  };
  const std::vector<Row> rows = {
      {"no events", {}},
      {"only other sources and devices",
       {event("x", "A", kNow, std::nullopt, "other-source"), event("y", "A", kNow, std::nullopt, kSource, "other")}},
      {"only events before the window", {event("old", "A", kNow - 31 * kDay)}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const UsageActivityAnalysis analysis = analyze(ledger(row.events));
    // The ids and the window bounds are filled in even when no event is kept, so a caller can
    // still tell what was analysed.
    EXPECT_EQ(analysis.deviceID, kDevice);
    EXPECT_EQ(analysis.source, kSource);
    EXPECT_EQ(analysis.eventCount, 0);
    EXPECT_EQ(analysis.transitionCount, 0);
    EXPECT_EQ(analysis.ambiguousTimestampCount, 0);
    EXPECT_TRUE(analysis.activity.launchWeights.empty());
    EXPECT_TRUE(analysis.activity.transitions.empty());
    EXPECT_FALSE(analysis.firstEvent);
    EXPECT_FALSE(analysis.lastEvent);
    EXPECT_FALSE(analysis.observedEventRange());
    EXPECT_EQ(analysis.windowStart, kNow - kWindow);
    EXPECT_EQ(analysis.windowEnd, kNow);
  }
}

// The result is filled in by hand, because the range is worked out from firstEvent and lastEvent
// alone. Equal ends give a range of zero length, while 6 before 5 gives none. NaN gives none
// either, as it does not compare as less than or equal to anything.
TEST(UsageActivityAnalysisWindow, ObservedEventRangeNeedsBothEndsInOrder) {
  struct Row {
    std::optional<double> first;
    std::optional<double> last;
    std::optional<std::pair<double, double>> range;
  };
  const std::vector<Row> rows = {
      {std::nullopt, 5.0, std::nullopt}, {5.0, std::nullopt, std::nullopt}, {3.0, 5.0, std::pair(3.0, 5.0)},
      {5.0, 5.0, std::pair(5.0, 5.0)},   {6.0, 5.0, std::nullopt},          {kNaN, 5.0, std::nullopt},
  };
  for (const Row& row : rows) {
    UsageActivityAnalysis analysis;
    analysis.firstEvent = row.first;
    analysis.lastEvent = row.last;
    EXPECT_EQ(analysis.observedEventRange(), row.range);
  }
}

// ---------------------------------------------------------------------------------------
// Selection and refusals

TEST(UsageActivityAnalysisSelection, OtherSourcesAndDevicesChangeNothingEvenWhenInvalid) {
  // Each event added below would change the result or raise invalidTimeline if it were selected,
  // so selection has to come before validation. For example, Z at 1.5 would split the move from A
  // to B, and Z at 2 would make B ambiguous.
  const std::vector<UsageEvent> own = {event("a", "A", 1), event("b", "B", 2)};
  std::vector<UsageEvent> mixed = own;
  mixed.push_back(event("a", "", kNaN, -kInf, "other-source"));           // same id, empty app, bad times
  mixed.push_back(event("b", "Z", 1.5, std::nullopt, kSource, "other"));  // same id on another device
  mixed.push_back(event("c", "Z", 2, std::nullopt, "phone-1 "));          // the source with a trailing space
  mixed.push_back(event("d", "Z", 2, std::nullopt, "Phone-1"));           // the source in other letter case
  const UsageActivityAnalysis expected = analyze(ledger(own));
  const UsageActivityAnalysis actual = analyze(ledger(mixed));
  // Comparing the whole activity covers weights and transitions together.
  EXPECT_EQ(actual.activity, expected.activity);
  EXPECT_EQ(actual.eventCount, 2);
  EXPECT_EQ(actual.ambiguousTimestampCount, 0);
}

// Canonical equivalence applies to the device entry, the events' device and the events' source
// alike. The two events use different spellings and must still form one timeline.
TEST(UsageActivityAnalysisSelection, CanonicallyEquivalentSpellingsSelectTheSameDeviceAndSource) {
  const std::string composed = "caf\u00E9";
  const std::string decomposed = "cafe\u0301";
  const UsageLedgerSnapshot snapshot = ledger(
      {event("1", "A", 1, std::nullopt, composed, composed), event("2", "B", 2, std::nullopt, decomposed, decomposed)},
      {{composed, Kind::iPhone, "test"}});
  const UsageActivityAnalysis analysis = UsageActivityAnalysis::analyze(snapshot, decomposed, composed, kNow);
  // The result repeats the ids as requested, here the decomposed device although the ledger entry
  // is composed. provisionalAnalysis differs: it reports the stored source's own spelling.
  EXPECT_EQ(analysis.deviceID, decomposed);
  EXPECT_EQ(analysis.source, composed);
  EXPECT_EQ(movesOf(analysis), (std::vector<Move>{{"A", "B", false}}));

  // U+212A KELVIN SIGN is canonically "K": a non-ASCII spelling of an ASCII id.
  const UsageLedgerSnapshot kelvin =
      ledger({event("1", "A", 1, std::nullopt, "src", "\u212A"), event("2", "B", 2, std::nullopt, "src", "K")},
             {{"\u212A", Kind::iPhone, "test"}});
  // The requested id is plain ASCII while the device entry and one event are not. A shortcut that
  // compared bytes whenever the request is ASCII would find no device here.
  EXPECT_EQ(UsageActivityAnalysis::analyze(kelvin, "K", "src", kNow).eventCount, 2);
}

// An end affects neither weights nor pairing. The first event ends as it starts and the second
// lasts a day, past the analysis date, yet each counts as one launch.
TEST(UsageActivityAnalysisSelection, EndsAreOnlyValidated) {
  const UsageActivityAnalysis analysis = analyze(ledger({event("1", "A", 10, 10.0), event("2", "A", 20, 20.0 + kDay)}));
  EXPECT_EQ(analysis.activity.launchWeights, (std::map<std::string, double>{{"A", 2}}));
  EXPECT_EQ(movesOf(analysis), (std::vector<Move>{{"A", "A", false}}));
}

// The checks run in a fixed order: the analysis date, then the device identity together with a
// non-empty source, then the timeline. Rows with two faults pin this order, so moving a check
// changes which error callers see.
TEST(UsageActivityAnalysisErrors, TheFirstFailingCheckWins) {
  const UsageDeviceIdentity phone{kDevice, Kind::iPhone, "test"};
  // Lies before the window. Rows using it show that the timeline is validated as a whole before
  // old events are dropped.
  const double old = kNow - 45 * kDay;
  // The two events are identical in every field and are still refused. The analysis does not merge
  // repeats, whereas ledger ingestion counts them as duplicates.
  const std::vector<UsageEvent> badTimeline = {event("dup", "A", 1), event("dup", "A", 1)};
  struct Row {
    const char* name;
    UsageLedgerSnapshot snapshot;
    std::string device = kDevice;
    std::string source = kSource;
    double date = kNow;
    // None means that the row must be accepted. Those rows mark the edge of a rule, such as an end
    // equal to the start or ids that differ only in letter case.
    std::optional<Code> expected;
  };
  const std::vector<Row> rows = {
      {"NaN date beats a missing device", ledger(badTimeline, {}), kDevice, kSource, kNaN, Code::invalidAnalysisDate},
      {"infinite date", ledger({}), kDevice, kSource, kInf, Code::invalidAnalysisDate},
      {"negative infinite date", ledger({}), kDevice, kSource, -kInf, Code::invalidAnalysisDate},
      {"no device entry", ledger({}, {}), kDevice, kSource, kNow, Code::unverifiedPhoneIdentity},
      {"two entries with the id", ledger({}, {phone, phone}), kDevice, kSource, kNow, Code::unverifiedPhoneIdentity},
      {"a mac", ledger({}, {{kDevice, Kind::mac, "test"}}), kDevice, kSource, kNow, Code::unverifiedPhoneIdentity},
      {"an unknown device", ledger({}, {{kDevice, Kind::unknown, "test"}}), kDevice, kSource, kNow,
       Code::unverifiedPhoneIdentity},
      {"the device in other letter case", ledger({}), "Provisional-phone-activity:phone-1", kSource, kNow,
       Code::unverifiedPhoneIdentity},
      {"the device with a trailing space", ledger({}), kDevice + " ", kSource, kNow, Code::unverifiedPhoneIdentity},
      {"a bad device beats a bad timeline", ledger(badTimeline, {{kDevice, Kind::mac, "test"}}), kDevice, kSource, kNow,
       Code::unverifiedPhoneIdentity},
      {"an empty source beats a bad timeline", ledger(badTimeline), kDevice, "", kNow, Code::unverifiedPhoneIdentity},
      {"a repeated event id", ledger(badTimeline), kDevice, kSource, kNow, Code::invalidTimeline},
      {"a repeated event id at other times, both before the window",
       ledger({event("dup", "A", old), event("dup", "B", old - kDay)}), kDevice, kSource, kNow, Code::invalidTimeline},
      {"canonically equivalent event ids", ledger({event("caf\u00E9", "A", 1), event("cafe\u0301", "B", 2)}), kDevice,
       kSource, kNow, Code::invalidTimeline},
      {"event ids in other letter case are distinct", ledger({event("id", "A", 1), event("ID", "B", 2)}), kDevice,
       kSource, kNow, std::nullopt},
      {"an empty app 45 days ago", ledger({event("1", "", old)}), kDevice, kSource, kNow, Code::invalidTimeline},
      {"an empty event id", ledger({event("", "A", 1)}), kDevice, kSource, kNow, Code::invalidTimeline},
      {"a NaN start", ledger({event("1", "A", 1), event("2", "B", kNaN)}), kDevice, kSource, kNow,
       Code::invalidTimeline},
      {"an infinite start", ledger({event("1", "A", kInf)}), kDevice, kSource, kNow, Code::invalidTimeline},
      {"a NaN end", ledger({event("1", "A", 1, kNaN)}), kDevice, kSource, kNow, Code::invalidTimeline},
      {"an infinite end", ledger({event("1", "A", 1, kInf)}), kDevice, kSource, kNow, Code::invalidTimeline},
      {"an end a second before the start", ledger({event("1", "A", 10, 9.0)}), kDevice, kSource, kNow,
       Code::invalidTimeline},
      {"an end at the start", ledger({event("1", "A", 10, 10.0)}), kDevice, kSource, kNow, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(failureOf(row.snapshot, row.device, row.source, row.date), row.expected);
  }
}

}  // namespace
}  // namespace tessaloom::activity
