// Starting an optimisation and checking a draft for Apply through the real dispatcher:
// blockers refuse before any preference changes, and prepare_apply never writes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TessaloomApp/agent/tests/AgentEditToolsFixture.h"
#include "TessaloomApp/workspace/WorkspaceAnalysis.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomLayout/model/PlatformSupport.h"
#include "test-support/ActivityFixtures.h"
#include "test-support/LayoutBuilder.h"
#include "test-support/WorkspaceApplyFixtures.h"

namespace tessaloom::testing {
namespace {

using agent::JSONArray;
using agent::JSONObject;
using agent::JSONValue;

// One imported source of a few minutes of use of the Read's apps.
JSONValue importedActivity() {
  // The 40 records cycle through five apps, giving each of them eight. They start 3600 before the
  // import time and step by 60, so the last falls at 3600 - 39 * 60 = 1260 before it and none lies
  // after the import.
  std::vector<activity::PhoneActivitySnapshot::Record> records;
  const std::vector<std::string> apps = {"a", "b", "c", "k1", "n1"};
  for (size_t i = 0; i < 40; ++i) {
    records.push_back(activityRecord("e" + std::to_string(i), "com.example." + apps[i % apps.size()],
                                     kActivityImportedAt - 3600 + 60.0 * static_cast<double>(i)));
  }
  // Encoding the snapshot and parsing it back gives the tool the JSON the encoder really writes.
  // The view borrows the bytes, so they have to outlive the parse.
  const std::vector<uint8_t> json = activitySnapshot({activitySource("phone", std::move(records))}).encode();
  return JSONValue::parse(std::string_view(reinterpret_cast<const char*>(json.data()), json.size()));
}

class OptimizeToolsTest : public AgentEditToolsTest {
 protected:
  // Runs the queued work and then waits until neither an analysis nor an activity import is in
  // progress. Tests call it before reading results that such work produces.
  void drain() {
    tools.workspace.executor.runUntilIdle();
    ASSERT_TRUE(tools.workspace.runUntil(
        [&] { return !model->analysis().analyzing.get() && !model->analysis().activityImporting.get(); }));
  }
};

// The request asks for a placement other than the current one, so a preference stored before the
// blockers were checked would show up afterwards.
TEST_F(OptimizeToolsTest, BlockersRefuseBeforeAnyPreferenceChanges) {
  loadEditRead();
  ASSERT_EQ(call("move_item",
                 {{"item", JSONObject{{"kind", "app"}, {"id", "a"}}}, {"destination", JSONObject{{"kind", "bank"}}}})
                .member("error"),
            JSONValue());
  const uint64_t revision = model->sessionRevision();
  const std::vector<std::string> blockers =
      model->analysis().previewBlockers(editor::OrganizationMode::totalEfficiency);
  // At least two blockers are needed for the joined message to prove anything about how they are
  // put together.
  ASSERT_GE(blockers.size(), 2u);
  // The error is expected to give each blocker in the model's order, separated by single spaces.
  std::string joined = blockers.front();
  for (size_t i = 1; i < blockers.size(); ++i) joined += " " + blockers[i];

  const JSONValue reply = call("optimize_layout", {{"mode", "totalEfficiency"}, {"placement", "topLeftPacked"}});

  expectError(reply, "NOT_READY", joined);
  EXPECT_EQ(reply.member("error").member("retryable"), JSONValue(true));
  EXPECT_EQ(model->analysis().placementPreference().get(), optimizer::PlacementPreference::thumbReach);
  EXPECT_EQ(model->sessionRevision(), revision);
}

// The mode is spelled with a capital first letter. It must be refused, not matched loosely, and
// the model's mode has to stay as it was.
TEST_F(OptimizeToolsTest, ModeNamesMatchExactly) {
  loadEditRead();
  const JSONValue reply = call("optimize_layout", {{"mode", "PreserveMyOrganization"}, {"placement", "thumbReach"}});
  EXPECT_NE(reply.member("error"), JSONValue()) << text(reply);
  EXPECT_EQ(model->analysis().organizationMode().get(), editor::OrganizationMode::totalEfficiency);
}

// An optimisation needs a Read and a chosen activity source, so the test goes through both and
// lets the import settle first.
TEST_F(OptimizeToolsTest, StartsThePreviewWithTheCurrentPreferences) {
  loadEditRead();
  ASSERT_EQ(call("import_activity", {{"snapshot", importedActivity()}}).member("error"), JSONValue());
  ASSERT_EQ(call("select_activity_source", {{"sourceID", "phone"}}).member("error"), JSONValue());
  drain();
  // Checked before the tool is called, so a failed import is reported with its own message and not
  // as a puzzling refusal to optimise.
  ASSERT_TRUE(model->analysis().analysisActivity.get()) << model->analysis().activityImportMessage.get().value_or("");

  const JSONValue reply = call("optimize_layout", {{"mode", "totalEfficiency"},
                                                   {"placement", "thumbReach"},
                                                   {"keepDockAppsUnchanged", true},
                                                   {"pageOrderMinimizesSwipes", true}});

  ASSERT_EQ(reply.member("error"), JSONValue()) << text(reply);
  EXPECT_EQ(reply.member("started"), JSONValue(true));
  ASSERT_NE(reply.member("operations").arrayValue(), nullptr);
  // Exactly one operation is expected, which also makes front() on the next line valid.
  ASSERT_EQ(reply.member("operations").arrayValue()->size(), 1u);
  EXPECT_EQ(reply.member("operations").arrayValue()->front().member("kind"), JSONValue("analysis"));
  EXPECT_EQ(reply.member("nextAction"),
            JSONValue("Poll get_status until analyzing is false, then get_workspace and get_analysis."));
  EXPECT_EQ(model->analysis().organizationMode().get(), editor::OrganizationMode::totalEfficiency);
  EXPECT_EQ(model->analysis().placementPreference().get(), optimizer::PlacementPreference::thumbReach);
  // Lets the analysis that the call started finish before the fixture goes away.
  drain();
}

class PrepareApplyTest : public AgentEditToolsTest {};

// Having nothing to apply is an ordinary answer and not an error: the reply carries a reason and a
// next action, but no list of changed pages.
TEST_F(PrepareApplyTest, NothingToApplyRightAfterARead) {
  loadEditRead();
  const JSONValue reply = call("prepare_apply");
  EXPECT_EQ(keysOf(reply), (std::vector<std::string>{"admitted", "changed", "nextAction", "phoneWriteStarted", "reason",
                                                     "revision", "sessionID"}));
  EXPECT_EQ(reply.member("admitted"), JSONValue(false));
  EXPECT_EQ(reply.member("reason"), JSONValue("Nothing to apply yet. Make a change to your layout first."));
}

// Walks through three refusals, each reached by removing the cause of the one before: no Read,
// then a Read that has to be repeated, then no way to build the preview.
TEST_F(PrepareApplyTest, RefusalsChangeNothing) {
  expectError(call("prepare_apply"), "NOT_LOADED", "Read the intended iPhone before preparing Apply.");

  loadEditRead();
  // Gives the draft a real change, so the refusal below cannot be the "Nothing to apply yet"
  // answer.
  ASSERT_EQ(call("delete_page", {{"pageID", "p3"}}).member("error"), JSONValue());
  model->apply().requiresFreshReadAfterWrite.set(true);
  const uint64_t revision = model->sessionRevision();
  const JSONValue reply = call("prepare_apply");
  // The expected text is taken from the model, so the tool has to pass on the same explanation the
  // model gives.
  expectError(reply, "READ_REQUIRED", model->apply().applyAvailabilityMessage().value_or(""));
  EXPECT_EQ(reply.member("error").member("retryable"), JSONValue(true));
  EXPECT_EQ(model->sessionRevision(), revision);

  // Without an Apply coordinator the preview cannot be built.
  model->apply().requiresFreshReadAfterWrite.set(false);
  EXPECT_EQ(text(call("prepare_apply").member("error").member("code")), "ACTION_REFUSED");
}

// Needs a model that has the apply setup as well as the agent tools, so the tool factory and the
// preferences store are copied from the fixture into the setup's dependencies.
TEST_F(PrepareApplyTest, AnEditedDraftIsAdmittedWithItsChangedPages) {
  const workspace::WorkspaceModelDependencies withTools = tools.dependencies();
  WorkspaceApplySetup setup(tools.workspace, {.osVersion = std::string(model::PlatformSupport::kReferenceIOSVersion),
                                              .adjust = [&](auto& dependencies) {
                                                dependencies.makeAgentTools = withTools.makeAgentTools;
                                                dependencies.preferencesStore = withTools.preferencesStore;
                                              }});
  // Both fixture pointers are moved to the setup's model, because the model made here replaces
  // whatever they referred to.
  tools.model = setup.model;
  model = setup.model.get();
  // The first two apps trade cells.
  const std::string pageID = draft().pages->front().id;
  // The target is the cell app.a2 holds in the Read, so moving app.a1 there changes the front page
  // and no other.
  const model::CellRect target = placementIn(setup.phone.read, model::Item::app("app.a2")).cells;
  const JSONValue moved =
      call("move_item",
           {{"item", JSONObject{{"kind", "app"}, {"id", "app.a1"}}},
            {"destination",
             JSONObject{{"kind", "page"}, {"pageID", pageID}, {"column", target.column}, {"row", target.row}}}});
  ASSERT_EQ(moved.member("error"), JSONValue()) << text(moved);

  const JSONValue reply = call("prepare_apply");

  ASSERT_EQ(reply.member("error"), JSONValue()) << text(reply);
  // An admitted reply lists the changed pages and asks for native confirmation, where a refused
  // one has a reason and a next action.
  EXPECT_EQ(keysOf(reply),
            (std::vector<std::string>{"admitted", "changed", "changedPageIDs", "limitations", "phoneWriteStarted",
                                      "requiresNativeConfirmation", "revision", "sessionID"}));
  EXPECT_EQ(reply.member("admitted"), JSONValue(true));
  EXPECT_EQ(reply.member("changedPageIDs"), JSONValue(JSONArray{pageID}));
  // Being admitted must not start the write.
  EXPECT_FALSE(model->apply().isApplying.get());
}

}  // namespace
}  // namespace tessaloom::testing
