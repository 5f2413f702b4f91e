// The activity tools and the preferences update through the real dispatcher: a phone sync
// over an activity store on disk, the imported snapshot, clearing, and preferences that
// change all together or not at all.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "TessaloomApp/agent/AgentPreferences.h"
#include "TessaloomApp/agent/tests/AgentEditToolsFixture.h"
#include "TessaloomApp/workspace/WorkspaceAnalysis.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomLayout/activity/BiomePhoneActivityReader.h"
#include "test-support/ActivityFixtures.h"
#include "test-support/TaskRunning.h"
#include "test-support/TempDir.h"
#include "test-support/WorkspaceActivityFixtures.h"

namespace tessaloom::testing {
namespace {

using agent::JSONArray;
using agent::JSONObject;
using agent::JSONValue;

// A snapshot of one source "phone" (or `sourceID`) of a few app launches, as JSON.
JSONValue snapshotJSON(const std::string& sourceID = "phone") {
  std::vector<activity::PhoneActivitySnapshot::Record> records;
  for (int i = 0; i < 12; ++i) {
    // Odd i launches com.example.a and even i com.example.b, six of each. The records are 30
    // seconds apart, from 600 seconds before the import time (i = 0) to 270 seconds before it (i =
    // 11), and the index keeps their identifiers distinct.
    records.push_back(activityRecord(sourceID + std::to_string(i), i % 2 ? "com.example.a" : "com.example.b",
                                     kActivityImportedAt - 600 + 30.0 * i));
  }
  // Goes through the snapshot's own encoder and back through the parser, so the tool gets the form
  // that encode() writes and not one put together by hand here.
  const std::vector<uint8_t> json = activitySnapshot({activitySource(sourceID, std::move(records))}).encode();
  return JSONValue::parse(std::string_view(reinterpret_cast<const char*>(json.data()), json.size()));
}

class ActivityToolsTest : public AgentEditToolsTest {
 protected:
  // Runs the executor until work handed to the pool has come back.
  void drain() {
    // Runs what is already queued first, since those tasks may be the ones that hand work to the
    // pool.
    tools.workspace.executor.runUntilIdle();
    // Shared with the posted task, so the flag still exists if runUntil gives up and this function
    // returns before the task has run.
    auto done = std::make_shared<bool>(false);
    // The marker takes the same way as real work, to the pool and then back to the executor, and
    // the flag is set only on the way back.
    tools.workspace.pool.submit([this, done] { tools.workspace.executor.post([done] { *done = true; }); });
    ASSERT_TRUE(tools.workspace.runUntil([&] { return *done; }));
    // Tasks that came back may have queued others, so the executor is emptied once more.
    tools.workspace.executor.runUntilIdle();
  }
};

TEST_F(ActivityToolsTest, SyncsAStoreAndReadsTheChosenPhone) {
  TempDir home;
  writeActivityStore(home.path(), {{"PEER-A", "Anna's phone"}, {"PEER-B", std::nullopt}});
  // Turns Unix time into seconds since the start of 2001 in UTC, which is 11,323 days or
  // 978,307,200 seconds after the start of 1970. The real clock is used, so the segment below is
  // recent whenever the test runs.
  const double now =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() - 978'307'200.0;
  // Only PEER-A gets a segment, with thirty entries of one app; PEER-B is in the store without a
  // name and without a segment written here.
  writeFocusSegment(home.path(), "PEER-A", std::vector<std::string>(30, "com.example.a"), now - 3600);
  workspace::WorkspaceModelDependencies dependencies = tools.dependencies();
  dependencies.phoneActivityReader = std::make_shared<activity::BiomePhoneActivityReader>(home.path().string());
  // The reader is part of the dependencies, so it has to be replaced before the model is made. The
  // pointer is then set to this model, which the checks below read.
  model = &tools.make(std::move(dependencies));

  const JSONValue started = call("sync_activity");
  EXPECT_EQ(started.member("started"), JSONValue(true)) << text(started);
  // The reply says only that the sync started. The wait ends when discovery is over, whatever
  // phase follows, so a failed discovery shows up in the next assertion as a wrong phase and not
  // as a wait that ran out.
  ASSERT_TRUE(tools.workspace.runUntil(
      [&] { return model->analysis().phoneSyncPhase.get() != workspace::PhoneSyncPhase::discovering; }));
  ASSERT_EQ(model->analysis().phoneSyncPhase.get(), workspace::PhoneSyncPhase::choosingSource);
  // Both peers are offered, including the one without a name.
  ASSERT_EQ(model->analysis().phoneSyncSources.get().size(), 2u);

  // While the owner chooses, only a listed phone may be chosen.
  expectError(call("select_activity_source", {{"sourceID", "PEER-Z"}}), "INVALID_ARGUMENT",
              "Supply the required typed identifiers and destination fields.");
  std::string anna;
  // The source is found by its display name, so the test does not assume how the reader forms its
  // identifiers.
  for (const auto& source : model->analysis().phoneSyncSources.get()) {
    if (source.displayName == "Anna's phone") anna = source.id;
  }
  const JSONValue chosen = call("select_activity_source", {{"sourceID", anna}});
  ASSERT_EQ(chosen.member("error"), JSONValue()) << text(chosen);
  // The choice is answered while the chosen phone is still being read; the wait below follows that
  // read to its end.
  EXPECT_EQ(chosen.member("loading"), JSONValue(true));
  ASSERT_TRUE(tools.workspace.runUntil(
      [&] { return model->analysis().phoneSyncPhase.get() != workspace::PhoneSyncPhase::loading; }));
  EXPECT_EQ(model->analysis().phoneSyncPhase.get(), workspace::PhoneSyncPhase::loaded);
  EXPECT_TRUE(model->analysis().analysisActivity.get());
  EXPECT_EQ(model->analysis().selectedActivitySourceID.get(), std::optional<std::string>(anna));
}

TEST_F(ActivityToolsTest, SyncWhileTheActivityCannotBeReadIsRefused) {
  loadEditRead();
  // Only the flag is raised and no write runs, so nothing else lowers it; the last line of the
  // test does.
  model->apply().isApplying.set(true);
  // The busy gate answers first through the dispatcher; the tool itself refuses too.
  EXPECT_EQ(text(call("sync_activity").member("error").member("code")), "BUSY");
  // Taken straight from the table to get past the dispatcher. Its busy gate would answer first,
  // and the tool's own check would never be reached.
  const agent::AgentToolHandler handler = tools.table.find("sync_activity");
  ASSERT_NE(handler, nullptr);
  const JSONValue arguments = JSONObject{};
  const exec::Result<JSONValue> result = runToEnd(tools.workspace.executor, handler(tools.tools(), arguments));
  // Called directly, the tool refuses by throwing. The result holds the exception and value()
  // throws it again, whereas a call through the dispatcher gets an error reply.
  EXPECT_THROW(result.value(), workspace::AgentActionError);
  model->apply().isApplying.set(false);
}

TEST_F(ActivityToolsTest, ImportSelectAndClear) {
  loadEditRead();
  // Clearing is no error when there is nothing to clear, so a client may call it without looking
  // first.
  EXPECT_EQ(call("clear_activity").member("cleared"), JSONValue(true)) << "nothing loaded";

  const JSONValue imported = call("import_activity", {{"snapshot", snapshotJSON()}});
  // The whole set of keys is compared, so a member added to the reply or dropped from it fails
  // here.
  EXPECT_EQ(keysOf(imported), (std::vector<std::string>{"available", "importedAt", "revision", "schemaVersion",
                                                        "sessionID", "sourceCount", "sources"}))
      << text(imported);
  EXPECT_EQ(imported.member("sourceCount"), JSONValue(1));

  // The catalog asks for a source; the tool itself takes none as clearing the choice.
  const agent::AgentToolHandler select = tools.table.find("select_activity_source");
  ASSERT_NE(select, nullptr);
  const JSONValue noArguments = JSONObject{};
  const JSONValue none = runToEnd(tools.workspace.executor, select(tools.tools(), noArguments)).value();
  EXPECT_EQ(keysOf(none), (std::vector<std::string>{"loading", "message", "selectedSourceID"}));
  EXPECT_EQ(none.member("selectedSourceID"), JSONValue());
  const JSONValue selected = call("select_activity_source", {{"sourceID", "phone"}});
  EXPECT_EQ(selected.member("selectedSourceID"), JSONValue("phone")) << text(selected);
  // Lets work that the selection gave to the pool come back, so it cannot arrive in the middle of
  // the import checks below.
  drain();

  // A snapshot naming one source twice passes the schema but not the snapshot's own
  // validation; it is refused, and the loaded one stays.
  const auto loaded = model->analysis().phoneActivitySnapshot.get();
  // A copy that can be changed. Its source is "other" and not "phone", so the loaded snapshot and
  // the refused one differ in content.
  JSONObject twice = *snapshotJSON("other").objectValue();
  const JSONValue source = twice.at("sources").arrayValue()->front();
  twice.insert_or_assign("sources", JSONArray{source, source});
  const JSONValue bad = JSONValue(std::move(twice));
  const JSONValue refused = call("import_activity", {{"snapshot", bad}});
  EXPECT_EQ(text(refused.member("error").member("code")), "ACTION_REFUSED") << text(refused);
  // A refused import must not clear or replace what was loaded before it.
  EXPECT_EQ(model->analysis().phoneActivitySnapshot.get(), loaded);

  EXPECT_EQ(call("clear_activity").member("cleared"), JSONValue(true));
  EXPECT_FALSE(model->analysis().phoneActivitySnapshot.get());
  // Clearing takes the analysis made from the snapshot away too, not just the snapshot.
  EXPECT_FALSE(model->analysis().analysisActivity.get());
}

constexpr const char* kAnalyticsRefusal =
    "Agents can turn anonymous usage analytics off but cannot turn them on; the owner enables sharing in Tessaloom "
    "Settings. No preference changed.";

TEST_F(ActivityToolsTest, AnalyticsOptInIsRefusedAndNothingChanges) {
  loadEditRead();
  const uint64_t revision = model->sessionRevision();
  // Two changes that would be allowed alone are sent with the one that is not. The opt-in has to
  // be found before anything is applied, or the placement and the Dock setting would already have
  // changed when the refusal is sent.
  const JSONValue reply =
      call("update_preferences", {{"preferences", JSONObject{{"placement", "topLeftPacked"},
                                                             {"keepDockAppsUnchanged", false},
                                                             {"shareAnonymousUsageAnalytics", true}}}});
  expectError(reply, "invalid_arguments", kAnalyticsRefusal);
  EXPECT_EQ(reply.member("error").member("retryable"), JSONValue(false));
  // These are the values from before the request, not the topLeftPacked and false it asked for.
  EXPECT_EQ(model->analysis().placementPreference().get(), optimizer::PlacementPreference::thumbReach);
  EXPECT_TRUE(model->analysis().keepDockAppsUnchanged().get());
  // Nothing reached the store either, so a restart could not bring back half of a refused request.
  EXPECT_TRUE(tools.preferences->bools.empty());
  EXPECT_FALSE(tools.workspace.analytics->consent);
  EXPECT_EQ(model->sessionRevision(), revision);
}

TEST_F(ActivityToolsTest, APreferenceThatCannotBeSavedKeepsItsValueAndTheClientIsTold) {
  loadEditRead();
  // Saving this one key fails while other keys can still be saved.
  tools.preferences->unsaved.insert(std::string(agent::AgentPreferenceKeys::keepDockAppsUnchanged));
  // The request asks for the opposite of the present value, so the second preference really
  // changes whatever its default is.
  const bool pageOrderBefore = model->analysis().pageOrderMinimizesSwipes().get();
  const JSONValue reply = call(
      "update_preferences",
      {{"preferences", JSONObject{{"keepDockAppsUnchanged", false}, {"pageOrderMinimizesSwipes", !pageOrderBefore}}}});
  // A failed save is not undone across the whole request: the failing preference keeps its value,
  // the other one stays changed, and the client gets an error all the same. A refused opt-in
  // differs in that it changes nothing.
  expectError(reply, "preferences_not_saved",
              "Tessaloom couldn\u2019t save a preference to its settings file, so that preference keeps its earlier "
              "value.");
  EXPECT_EQ(reply.member("error").member("retryable"), JSONValue(true));
  EXPECT_TRUE(model->analysis().keepDockAppsUnchanged().get());
  // The preference that was saved took effect.
  EXPECT_EQ(model->analysis().pageOrderMinimizesSwipes().get(), !pageOrderBefore);
}

// One update of the analytics consent and what must come of it. The request is refused only when
// it asks for consent that is not there yet, so consentAfter is true only if consentBefore and
// requested both are.
struct ConsentCase {
  bool consentBefore;
  bool requested;
  bool refused;
  bool consentAfter;
};

class ConsentTest : public ActivityToolsTest, public ::testing::WithParamInterface<ConsentCase> {};

TEST_P(ConsentTest, AgentsMayOnlyKeepOrWithdrawConsent) {
  loadEditRead();
  tools.workspace.analytics->consent = GetParam().consentBefore;
  const JSONValue reply =
      call("update_preferences", {{"preferences", JSONObject{{"shareAnonymousUsageAnalytics", GetParam().requested}}}});
  EXPECT_EQ(reply.member("error").isNull(), !GetParam().refused) << text(reply);
  EXPECT_EQ(tools.workspace.analytics->consent, GetParam().consentAfter);
  // A refused request is answered with an error, so only an accepted one has the resulting consent
  // to compare.
  if (!GetParam().refused) {
    EXPECT_EQ(reply.member("shareAnonymousUsageAnalytics"), JSONValue(GetParam().consentAfter));
  }
}

// The four rows are all the combinations of consentBefore and requested. Only the last one, from
// false to true, is refused.
INSTANTIATE_TEST_SUITE_P(Cases, ConsentTest,
                         ::testing::Values(ConsentCase{false, false, false, false},
                                           ConsentCase{true, false, false, false}, ConsentCase{true, true, false, true},
                                           ConsentCase{false, true, true, false}));

TEST_F(ActivityToolsTest, EveryPreferenceChangesTogether) {
  loadEditRead();
  const uint64_t revision = model->sessionRevision();
  const JSONValue reply =
      call("update_preferences", {{"preferences", JSONObject{{"organizationMode", "preserveMyOrganization"},
                                                             {"placement", "topLeftPacked"},
                                                             {"keepDockAppsUnchanged", false},
                                                             {"pageOrderMinimizesSwipes", false},
                                                             {"showOptimizationPanel", false},
                                                             {"shareAnonymousUsageAnalytics", false}}}});
  ASSERT_EQ(reply.member("error"), JSONValue()) << text(reply);
  EXPECT_EQ(model->analysis().organizationMode().get(), editor::OrganizationMode::preserveMyOrganization);
  EXPECT_EQ(model->analysis().placementPreference().get(), optimizer::PlacementPreference::topLeftPacked);
  EXPECT_FALSE(model->analysis().keepDockAppsUnchanged().get());
  EXPECT_FALSE(model->analysis().pageOrderMinimizesSwipes().get());
  // The map is compared whole. Just the three on/off preferences are in it; the organization mode
  // and the placement are not, and neither is the analytics consent, although it was sent as false
  // in the same request.
  EXPECT_EQ(tools.preferences->bools, (std::map<std::string, bool>{{"com.tessaloom.keepDockAppsUnchanged", false},
                                                                   {"com.tessaloom.pageOrderMinimizesSwipes", false},
                                                                   {"com.tessaloom.showOptimizationPanel", false}}));
  EXPECT_EQ(reply.member("organizationMode"), JSONValue("preserveMyOrganization"));
  EXPECT_EQ(reply.member("placement"), JSONValue("topLeftPacked"));
  EXPECT_EQ(reply.member("showOptimizationPanel"), JSONValue(false));
  // Only that the revision grew is checked here; the next test fixes the step at one.
  EXPECT_GT(model->sessionRevision(), revision);
}

TEST_F(ActivityToolsTest, SettingThePreferencesTheyHaveStillAdvancesTheRevision) {
  loadEditRead();
  const uint64_t revision = model->sessionRevision();
  const JSONValue reply =
      call("update_preferences", {{"preferences", JSONObject{{"organizationMode", "totalEfficiency"},
                                                             {"placement", "thumbReach"},
                                                             {"keepDockAppsUnchanged", true}}}});
  ASSERT_EQ(reply.member("error"), JSONValue()) << text(reply);
  // The revision goes up once for the request and not once for each preference: three are sent,
  // and the revision rises by 1. A client that keeps the old revision is out of date even though
  // no value changed.
  EXPECT_EQ(model->sessionRevision(), revision + 1);
  EXPECT_EQ(reply.member("revision"), JSONValue(revision + 1));
}

}  // namespace
}  // namespace tessaloom::testing
