// list_recent_reads, get_recovery_state, get_update_status, check_for_updates and
// cancel_operation over a real workspace model.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "TessaloomApp/agent/AgentQueryTools.h"
#include "TessaloomApp/agent/tests/AgentReplyChecks.h"
#include "TessaloomApp/agent/tests/AgentTestHarnesses.h"
#include "TessaloomApp/workspace/WorkspaceAgentBridge.h"
#include "TessaloomApp/workspace/WorkspaceAnalysis.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "TessaloomLayout/model/ApplyRecoveryError.h"
#include "TessaloomLayout/stores/FileRecentReadStore.h"
#include "agent-protocol/AgentIPCError.h"
#include "test-support/AgentToolFixtures.h"
#include "test-support/CapturedLayoutFixtures.h"
#include "test-support/WorkspaceApplyFixtures.h"
#include "test-support/WorkspacePersistenceFixtures.h"
#include "test-support/WorkspaceReadFixtures.h"

namespace tessaloom::agent {
namespace {

namespace tt = tessaloom::testing;
using workspace::WorkspaceModel;

// The same text is compared with the report kept in the model, the cancel_operation reply, the
// tools' request list and the operations in get_status. All four have to carry it unchanged, so a
// rewording in the tool has to be repeated here.
constexpr const char* kCancelReason = "The MCP client requested cancellation with cancel_operation.";

// Covers both halves of an unconfigured model: first with nothing loaded, then with a loaded Read.
// The write check stays "noTarget" throughout, while requiresFreshRead turns from false to true
// once the Read is in.
TEST(SessionToolTest, WithoutStoresNothingCanBeRestoredAndNoWriteIsChecked) {
  tt::AgentToolHarness harness{{&addQueryTools}};
  harness.make();
  EXPECT_EQ(harness.call("list_recent_reads").member("reads"), JSONValue(JSONArray{}));
  EXPECT_EQ(harness.call("list_recent_reads").member("canRestore"), JSONValue(false));

  const JSONValue before = harness.call("get_recovery_state");
  // Compares the complete set of member names, so adding, dropping or renaming a member of the
  // reply fails this test even when the values checked below still hold. sessionID and revision
  // belong to the set because the stamp is part of the reply.
  EXPECT_EQ(keySetOf(before),
            (std::set<std::string>{"initialReadRetained", "savedReads", "canRestoreRecentRead", "restoreLoadsDraftOnly",
                                   "phoneWriteRequiresSeparateApply", "phoneApplyRequiresPreflight", "storeUnavailable",
                                   "initialReadTargetMissing", "activeSessionWriteCheck", "requiresFreshRead",
                                   "unresolvedWriteMessage", "limitations", "sessionID", "revision"}));
  EXPECT_EQ(before.member("activeSessionWriteCheck"), JSONValue("noTarget"));
  EXPECT_EQ(before.member("savedReads"), JSONValue(0));
  EXPECT_EQ(before.member("requiresFreshRead"), JSONValue(false));
  EXPECT_TRUE(before.member("unresolvedWriteMessage").isNull());
  EXPECT_EQ(before.member("limitations"), JSONValue("Restore loads a saved Read into the draft; Apply writes it. "
                                                    "Empty spaces between icons were not saved in a Read."));

  // A Read without an Apply coordinator still has no write target, and needs its setup first.
  ASSERT_TRUE(harness.loadRead());
  // The state is asked for again because a reply is a snapshot: `before` still describes the model
  // without a Read.
  const JSONValue after = harness.call("get_recovery_state");
  EXPECT_EQ(after.member("activeSessionWriteCheck"), JSONValue("noTarget"));
  EXPECT_EQ(after.member("requiresFreshRead"), JSONValue(true));
}

TEST(SessionToolTest, RecentReadsComeFromTheStoreNewestFirst) {
  tt::AgentToolHarness harness{{&addQueryTools}};
  // The test and the model share this store. What the test saves directly into it below therefore
  // shows up in list_recent_reads without going through the model. It has to be in the
  // dependencies before make() consumes them.
  auto store = std::make_shared<stores::FileRecentReadStore>(harness.workspace.dataRoot() / "Reads");
  workspace::WorkspaceModelDependencies dependencies = harness.dependencies();
  dependencies.recentReadStore = store;
  harness.make(std::move(dependencies));
  const model::ImportedCustomization capture = tt::agentReadCapture();
  ASSERT_TRUE(harness.loadRead(capture));
  // Accepting the Read starts a save of its own. Waiting for it keeps that save from landing
  // between or after the two explicit ones below, which would make the order of the entries a
  // matter of timing.
  tt::finish(harness.workspace, harness.model->readSession().awaitRecentReadSave());  // the acceptance's own save

  // An older Read of another phone, then the loaded one.
  tt::CapturedDeviceFacts otherPhone;
  otherPhone.uniqueDeviceID = "00008030-0000000000000001";
  // The second argument is the time of saving, not the time that readAt reports. The expected
  // 2024-02-19T01:46:40Z is 1'708'307'200 in Unix seconds, or 730'000'000 seconds after the start
  // of 2001, so 700'000'000 gives it under neither epoch.
  store->save(tt::numberedRead("01", otherPhone), 700'000'000);
  const std::vector<stores::RecentRead> saved = store->save(capture.layout, 800'000'000);
  // Three saves leave two entries: the loaded capture was saved on acceptance and again just
  // above, and the repeat must not add a second row for it. The assertion also guards the indexing
  // of saved[0] and saved[1] below.
  ASSERT_EQ(saved.size(), 2u);

  const JSONValue reply = harness.call("list_recent_reads");
  // Compared with the model's own answer instead of a fixed value, so the tool and the read
  // session cannot drift apart.
  EXPECT_EQ(reply.member("canRestore"), JSONValue(harness.model->readSession().canRestoreSavedRead()));
  ASSERT_NE(reply.member("reads").arrayValue(), nullptr);
  const JSONArray& reads = *reply.member("reads").arrayValue();
  ASSERT_EQ(reads.size(), 2u);
  // Rows follow the order the store returned, newest first, so comparing by index also checks that
  // the tool keeps this order. saved[0] is the capture that is loaded, hence latest and
  // restorable; saved[1] is the other phone's Read and is neither. The rows refer to elements of
  // `saved`, which must stay alive and unchanged through the loop.
  const struct {
    const stores::RecentRead& saved;
    bool latest;
    bool restorable;
  } expected[] = {{saved[0], true, true}, {saved[1], false, false}};
  for (size_t i = 0; i < reads.size(); ++i) {
    const JSONValue& read = reads[i];
    EXPECT_EQ(read.member("readID"), JSONValue(expected[i].saved.id)) << i;
    // A Read saved without a device name must still give a JSON null here, not an empty string.
    EXPECT_EQ(read.member("deviceName"),
              expected[i].saved.deviceName ? JSONValue(*expected[i].saved.deviceName) : JSONValue())
        << i;
    EXPECT_EQ(read.member("isLatestRead"), JSONValue(expected[i].latest)) << i;
    EXPECT_EQ(read.member("restorable"), JSONValue(expected[i].restorable)) << i;
  }
  // The capture time in whole seconds, in UTC.
  EXPECT_EQ(reads[1].member("readAt"), JSONValue("2024-02-19T01:46:40Z"));
}

// Walks one model from "ready" to "unresolved". An unconfirmed write has to change the write
// check, the message and requiresFreshRead together.
TEST(SessionToolTest, TheActiveSessionsWriteCheckFollowsTheApplyCoordinator) {
  tt::AgentToolHarness harness{{&addQueryTools}};
  const workspace::WorkspaceModelDependencies toolParts = harness.dependencies();
  // The apply setup builds the model itself, so harness.make() is not called. The callback puts
  // the harness's tool factory and preferences store into that model's dependencies, and the model
  // is then handed to the harness, so that harness.call reaches tools working on the setup's
  // model.
  tt::WorkspaceApplySetup setup(harness.workspace, {std::nullopt, [&](workspace::WorkspaceModelDependencies& made) {
                                                      made.makeAgentTools = toolParts.makeAgentTools;
                                                      made.preferencesStore = toolParts.preferencesStore;
                                                    }});
  harness.model = setup.model;
  const JSONValue ready = harness.call("get_recovery_state");
  EXPECT_EQ(ready.member("activeSessionWriteCheck"), JSONValue("ready"));
  EXPECT_EQ(ready.member("requiresFreshRead"), JSONValue(false));
  EXPECT_TRUE(ready.member("unresolvedWriteMessage").isNull());

  setup.holdUnconfirmedWrite();
  const JSONValue held = harness.call("get_recovery_state");
  EXPECT_EQ(held.member("activeSessionWriteCheck"), JSONValue("unresolved"));
  // The expected message is produced from the same recovery error by the function that words Apply
  // failures, so the text is not repeated here. The test therefore checks which error is reported,
  // not its wording.
  EXPECT_EQ(held.member("unresolvedWriteMessage"),
            JSONValue(workspace::workspaceApplyFailureMessage(
                std::make_exception_ptr(model::ApplyRecoveryError::currentSessionUnresolved()))));
  EXPECT_EQ(held.member("requiresFreshRead"), JSONValue(true));
  // get_status reports this flag too, and the two tools must agree about the same model.
  EXPECT_EQ(harness.call("get_status").member("requiresFreshRead"), JSONValue(true));
}

TEST(SessionToolTest, UpdateStatusFollowsTheFoldersSettingsAndTheWorkspace) {
  // Stands in for reading real settings: the property list is ignored and the answer depends on
  // the bundle flag alone. A default configuration counts as configured, as the first case below
  // expects.
  const AppUpdateConfigurationSource onlyBundles = [](const plist::Dictionary&, bool isApplicationBundle) {
    return isApplicationBundle ? AppUpdateConfiguration{}
                               : AppUpdateConfiguration{"Updates work only for the installed application.", false};
  };
  ApplicationBundle installed;
  installed.path = "/opt/Tessaloom.app";
  ApplicationBundle loose;
  loose.path = "/home/owner/build";
  // Each row changes one thing. The bundle decides "configured", an active update session decides
  // "reserved", and "available" is true only in the first row, where nothing stands in the way.
  // The reason does not always explain a refusal: during an update session it keeps the text of
  // the available case, and "reserved" tells the difference.
  const struct {
    const char* what;
    ApplicationBundle bundle;
    std::function<void(WorkspaceModel&)> set;
    JSONValue expected;
  } cases[] = {
      {"an installed application", installed, nullptr,
       JSONObject{{"configured", true},
                  {"reserved", false},
                  {"available", true},
                  {"reason", "Native manual update is available."}}},
      {"a folder that is no application", loose, nullptr,
       JSONObject{{"configured", false},
                  {"reserved", false},
                  {"available", false},
                  {"reason", "Updates work only for the installed application."}}},
      {"an update session", installed, [](WorkspaceModel& m) { m.updateSessionActive.set(true); },
       JSONObject{{"configured", true},
                  {"reserved", true},
                  {"available", false},
                  {"reason", "Native manual update is available."}}},
      {"an analysis", installed, [](WorkspaceModel& m) { m.analysis().analyzing.set(true); },
       JSONObject{{"configured", true},
                  {"reserved", false},
                  {"available", false},
                  {"reason", "Wait for the current preview to finish before updating Tessaloom."}}},
  };
  for (const auto& c : cases) {
    tt::IntegratedHarness harness(c.bundle, onlyBundles);
    // The first two rows pass nullptr, which leaves the function empty. Calling an empty
    // std::function throws, hence the test.
    if (c.set) c.set(*harness.tools.model);
    JSONObject reply = *harness.tools.call("get_update_status").objectValue();
    // The stamp differs between sessions. With it removed, the rest is compared as a whole object,
    // so an unexpected extra member fails too.
    reply.erase("sessionID");
    reply.erase("revision");
    EXPECT_EQ(JSONValue(reply), c.expected) << c.what;
    harness.tools.model->analysis().analyzing.set(false);
  }

  // Where nothing reads the settings, nothing says they are valid.
  const JSONValue unchecked = JSONObject{{"configured", false},
                                         {"reserved", false},
                                         {"available", false},
                                         {"reason", "No update settings were found for this copy of Tessaloom."}};
  // Two different ways to have no settings: an integration without a configuration source, and a
  // model with no integration at all. Both must give the same reply, even though the first uses
  // the installed bundle that is configured above.
  tt::IntegratedHarness withoutReader(installed, nullptr);
  tt::AgentToolHarness withoutIntegration{{&addQueryTools}};
  withoutIntegration.make();
  for (tt::AgentToolHarness* harness : {&withoutReader.tools, &withoutIntegration}) {
    JSONObject reply = *harness->call("get_update_status").objectValue();
    reply.erase("sessionID");
    reply.erase("revision");
    EXPECT_EQ(JSONValue(reply), unchecked);
  }
}

TEST(SessionToolTest, AManualUpdateCheckNeedsTheIntegrationsHook) {
  tt::AgentToolHarness harness{{&addQueryTools}};
  WorkspaceModel& model = harness.make();
  // No hook has been set at this point, so the tool has to refuse with an error instead of calling
  // an empty function.
  EXPECT_EQ(unstampedError(harness.call("check_for_updates", harness.withSession())),
            makeAgentError("UNSUPPORTED", "This action is unavailable in the current app or device state.", false,
                           "Call get_workspace and use its current identifiers and revision."));
  int checks = 0;
  // The hook is installed on the live model, after its tools were made, and the next call must
  // pick it up. The counter shows that one request runs it exactly once, and "started" shows that
  // its result reaches the reply.
  model.agentBridge().agentManualUpdate = [&] {
    ++checks;
    return JSONValue(JSONObject{{"started", true}});
  };
  EXPECT_EQ(harness.call("check_for_updates", harness.withSession()).member("started"), JSONValue(true));
  EXPECT_EQ(checks, 1);
}

TEST(SessionToolTest, CancellationReachesOnlyTheRunningOperationItNames) {
  const struct {
    const char* what;
    // Puts the model into the busy state by setting its observable fields; no real work runs
    // behind them. Each kind takes its identifier from a different place: the Apply from the agent
    // bridge, the phone sync from the import generation and the analysis from its own generation.
    std::function<std::string(WorkspaceModel&)> start;  // the identifier to cancel
    std::function<bool(const WorkspaceModel&)> cancelled;
  } cases[] = {
      {"the Apply",
       [](WorkspaceModel& m) {
         m.apply().isApplying.set(true);
         m.agentBridge().agentWriteOperationID = crypto::Uuid::random();
         return m.agentBridge().agentWriteOperationID.text();
       },
       [](const WorkspaceModel& m) {
         // For an Apply the check looks for a recorded request, source and reason included, and
         // not for an end of the Apply. The other two kinds must have left their busy state as
         // soon as the call returns.
         return m.apply().agentWriteCancellationRequest ==
                workspace::AgentCancellationReport{workspace::AgentCancellationReport::Source::mcpClient,
                                                   kCancelReason};
       }},
      {"the phone sync",
       [](WorkspaceModel& m) {
         m.analysis().phoneSyncPhase.set(workspace::PhoneSyncPhase::discovering);
         return m.analysis().activityImportGeneration().text();
       },
       [](const WorkspaceModel& m) { return !m.analysis().isPhoneSyncActive(); }},
      {"the analysis",
       [](WorkspaceModel& m) {
         m.analysis().analyzing.set(true);
         return m.analysis().analysisGeneration().text();
       },
       [](const WorkspaceModel& m) { return !m.analysis().analyzing.get(); }},
  };
  for (const auto& c : cases) {
    tt::AgentToolHarness harness{{&addQueryTools}};
    WorkspaceModel& model = harness.make();
    const std::string operationID = c.start(model);
    // Busy work does not hold a cancellation back, and another identifier reaches nothing.
    EXPECT_EQ(errorCode(harness.call("cancel_operation",
                                     harness.withSession(JSONObject{{"operationID", crypto::Uuid::random().text()}}))),
              "STALE_OPERATION")
        << c.what;
    const JSONValue reply =
        harness.call("cancel_operation", harness.withSession(JSONObject{{"operationID", operationID}}));
    EXPECT_EQ(reply.member("cancellationRequested"), JSONValue(true)) << c.what;
    EXPECT_EQ(reply.member("operationID"), JSONValue(operationID)) << c.what;
    EXPECT_EQ(reply.member("cancellation"), JSONValue(JSONObject{{"source", "mcpClient"}, {"reason", kCancelReason}}))
        << c.what;
    EXPECT_EQ(reply.member("message"), JSONValue("Check get_status and get_recovery_state for the final outcome. "
                                                 "Cancellation cannot undo a dispatched device write."))
        << c.what;
    EXPECT_TRUE(c.cancelled(model)) << c.what;
    // Exactly one entry is expected although two cancellations were asked for: the attempt with
    // the random identifier must leave no trace in the list.
    EXPECT_EQ(harness.tools().cancellationRequests().entries(),
              (std::vector<JSONValue>{
                  JSONObject{{"operationID", operationID},
                             {"cancellation", JSONObject{{"source", "mcpClient"}, {"reason", kCancelReason}}}}}))
        << c.what;
    // Cancelling did not clear this flag in the Apply case, so the test clears what it set by hand
    // before the harness goes away.
    model.apply().isApplying.set(false);
  }

  tt::AgentToolHarness idle{{&addQueryTools}};
  WorkspaceModel& model = idle.make();
  // The generation has a valid identifier even while no analysis runs. Naming it must still be
  // refused, since a match counts only for work in progress.
  const std::string finished = model.analysis().analysisGeneration().text();
  EXPECT_EQ(unstampedError(idle.call("cancel_operation", idle.withSession(JSONObject{{"operationID", finished}}))),
            makeAgentError("STALE_OPERATION", "This operation is no longer active.", true,
                           "Call get_status and use an active operationID."));
  EXPECT_TRUE(idle.tools().cancellationRequests().entries().empty());
}

TEST(SessionToolTest, CancellationReachesARunningRead) {
  tt::AgentToolHarness harness{{&addQueryTools}};
  // This setup supplies the scripted USB provider and builds the model, while the tools and the
  // preferences come from the harness, so both sides meet in one model.
  tt::WorkspaceReadSetup setup{harness.workspace};
  workspace::WorkspaceModelDependencies dependencies = setup.dependencies();
  dependencies.preferencesStore = harness.preferences;
  dependencies.makeAgentTools = harness.dependencies().makeAgentTools;
  harness.model = setup.make(std::move(dependencies));
  WorkspaceModel& model = *harness.model;

  setup.provider->connect(tt::phoneIdentity("00008030-001A2B3C4D5E6F70"));
  // The hold has to be in place before the Read starts. It stops the Read during discovery, which
  // keeps it running for as long as the checks below need.
  setup.provider->hold(tt::ScriptedUSBDeviceProvider::Hold::discover);
  model.readSession().startProvisionedRead(false, true);
  ASSERT_TRUE(harness.workspace.runUntil([&] { return setup.provider->isHolding(); }));
  ASSERT_TRUE(model.isReadRunning());
  const std::string operationID = model.readSession().readOperationID().text();
  // Builds the whole expected operations list, one entry for the Read. A null cancellationRequest
  // means nobody has asked yet; after the call the same entry carries the source and the reason.
  const auto readEntry = [&](JSONValue cancellation) {
    return JSONValue(JSONArray{
        JSONObject{{"operationID", operationID}, {"kind", "read"}, {"cancellationRequest", std::move(cancellation)}}});
  };
  EXPECT_EQ(harness.call("get_status").member("operations"), readEntry(JSONValue()));

  const JSONValue reply =
      harness.call("cancel_operation", harness.withSession(JSONObject{{"operationID", operationID}}));
  EXPECT_EQ(reply.member("cancellationRequested"), JSONValue(true));
  EXPECT_EQ(reply.member("operationID"), JSONValue(operationID));
  // The request is noted at once, while the provider still holds the Read. Cancelling marks the
  // Read and does not wait for it to end.
  EXPECT_TRUE(model.readSession().readCancelled.get());
  // Until the Read has stopped, get_status shows it with the request.
  EXPECT_EQ(harness.call("get_status").member("operations"),
            readEntry(JSONObject{{"source", "mcpClient"}, {"reason", kCancelReason}}));

  // Lets discovery return so that the Read can notice the request and finish. The checks after
  // this need the wait below, because the Read ends asynchronously.
  setup.provider->release();
  ASSERT_TRUE(harness.workspace.runUntil([&] { return !model.readSession().provisioningRead.get(); }));
  EXPECT_FALSE(model.isReadRunning());
  EXPECT_TRUE(setup.readers.empty());  // the cancelled Read never reached the phone
  // The Read is over: its identifier names nothing any more.
  EXPECT_EQ(errorCode(harness.call("cancel_operation", harness.withSession(JSONObject{{"operationID", operationID}}))),
            "STALE_OPERATION");
}

}  // namespace
}  // namespace tessaloom::agent
