// get_activity_sources, query_activity_events and get_activity_aggregates over a real
// workspace model: without activity, while a phone sync waits for a source choice, and with
// an imported snapshot whose source was selected for analysis.
#include <gtest/gtest.h>

#include "TessaloomApp/agent/AgentQueryTools.h"
#include "TessaloomApp/agent/projections/AgentActivityProjections.h"
#include "TessaloomApp/agent/tests/AgentReplyChecks.h"
#include "TessaloomApp/workspace/WorkspaceAnalysis.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "agent-protocol/AgentIPCError.h"
#include "test-support/ActivityFixtures.h"
#include "test-support/AgentToolFixtures.h"

namespace tessaloom::agent {
namespace {

namespace tt = tessaloom::testing;
using workspace::WorkspaceModel;

class ActivityQueryTest : public ::testing::Test {
 protected:
  // Declared before model because members are initialised in declaration order, and model is bound
  // to what make() returns on this harness.
  tt::AgentToolHarness harness{{&addQueryTools}};
  WorkspaceModel& model = harness.make();
};

TEST_F(ActivityQueryTest, WithoutActivityEveryToolAnswersItsUnavailableForm) {
  const JSONValue sources = harness.call("get_activity_sources");
  EXPECT_EQ(sources.member("available"), JSONValue(false));
  EXPECT_EQ(sources.member("reason"), JSONValue("phoneActivitySnapshotNotLoaded"));
  EXPECT_TRUE(sources.member("selectedSourceID").isNull());
  EXPECT_EQ(sources.member("discoveredSources"), JSONValue(JSONArray{}));
  EXPECT_EQ(sources.member("selectionRequired"), JSONValue(false));
  EXPECT_TRUE(sources.member("message").isNull());

  EXPECT_EQ(harness.call("query_activity_events").member("available"), JSONValue(false));
  EXPECT_EQ(harness.call("get_activity_aggregates").member("reason"), JSONValue("usageAnalysisNotAvailable"));
}

TEST_F(ActivityQueryTest, SourcesFoundByASyncAreListedWhileTheChoiceIsOpen) {
  const activity::PhoneActivitySnapshot::Source phone = tt::generatedActivitySource("phone", 3);
  const activity::PhoneActivitySnapshot::Source watch = tt::generatedActivitySource("watch", 2);
  model.analysis().phoneSyncSources.set({phone, watch});
  // Set by hand instead of running a sync. With this phase and two listed sources
  // selectionRequired must be true; the test above expects false with neither.
  model.analysis().phoneSyncPhase.set(workspace::PhoneSyncPhase::choosingSource);
  model.analysis().activityImportMessage.set("Choose the phone data to use.");

  const JSONValue sources = harness.call("get_activity_sources");
  EXPECT_EQ(sources.member("discoveredSources"),
            JSONValue(JSONArray{activitySourceSummaryJSON(phone), activitySourceSummaryJSON(watch)}));
  EXPECT_EQ(sources.member("selectionRequired"), JSONValue(true));
  EXPECT_EQ(sources.member("message"), JSONValue("Choose the phone data to use."));
  // Finding sources selects none of them, so the identifier stays null until a choice is made.
  EXPECT_TRUE(sources.member("selectedSourceID").isNull());
  // Takes back the phase set by hand, so the fixture is not torn down with a choice still open.
  model.analysis().phoneSyncPhase.set(workspace::PhoneSyncPhase::idle);
}

TEST_F(ActivityQueryTest, AnImportedSnapshotIsQueriedAndItsSelectedSourceAggregated) {
  const activity::PhoneActivitySnapshot snapshot = tt::activitySnapshot({tt::generatedActivitySource("phone", 40)});
  model.analysis().importActivitySnapshot(snapshot);
  model.analysis().selectActivitySource("phone");
  // The analysis need not be there when selectActivitySource returns, so the executor runs until
  // it has a value. An ASSERT, because the aggregates check below depends on it.
  ASSERT_TRUE(harness.workspace.runUntil([&] { return model.analysis().analysisActivity.get().has_value(); }));

  const JSONValue sources = harness.call("get_activity_sources");
  EXPECT_EQ(sources.member("available"), JSONValue(true));
  // The expected list comes from the same projection over the same snapshot, so this checks that
  // the tool passes it through, not the shape of the projection itself.
  EXPECT_EQ(sources.member("sources"), activitySourcesJSON(&snapshot).member("sources"));
  EXPECT_EQ(sources.member("selectedSourceID"), JSONValue("phone"));

  // Of 40 events, offset 5 skips the first five and limit 10 returns the next ten. The next page
  // therefore starts at 5 + 10 = 15, while matchedEventCount still counts all 40 and not just
  // those on the page.
  const JSONObject query{{"sourceID", "phone"}, {"offset", 5}, {"limit", 10}};
  JSONValue page = harness.call("query_activity_events", query);
  EXPECT_EQ(page.member("returnedEventCount"), JSONValue(10));
  EXPECT_EQ(page.member("matchedEventCount"), JSONValue(40));
  EXPECT_EQ(page.member("nextOffset"), JSONValue(15));

  EXPECT_EQ(harness.call("get_activity_aggregates").member("available"), JSONValue(true));

  // The bounds are one day apart in the wrong order. That is an error and not an empty page, and
  // it is not retryable because the same arguments would fail again.
  const JSONValue reversed =
      harness.call("query_activity_events",
                   JSONObject{{"fromInclusive", "2024-03-02T00:00:00Z"}, {"throughInclusive", "2024-03-01T00:00:00Z"}});
  EXPECT_EQ(errorCode(reversed), "INVALID_ARGUMENT");
  EXPECT_EQ(reversed.member("error").member("message"),
            JSONValue("The activity query arguments are invalid: fromInclusive must not be later than "
                      "throughInclusive"));
  EXPECT_EQ(reversed.member("error").member("retryable"), JSONValue(false));
}

}  // namespace
}  // namespace tessaloom::agent
