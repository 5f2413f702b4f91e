// get_status, get_device_readiness, discover_devices and dismiss_write_result over a real
// workspace model: without a reader, with customer provisioning over a scripted USB
// provider, and with a dedicated development reader.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "TessaloomApp/agent/AgentQueryTools.h"
#include "TessaloomApp/agent/tests/AgentReplyChecks.h"
#include "TessaloomApp/agent/tests/AgentTestHarnesses.h"
#include "TessaloomApp/workspace/WorkspaceAgentBridge.h"
#include "TessaloomApp/workspace/WorkspaceAnalysis.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "agent-protocol/AgentIPCError.h"
#include "test-support/AgentToolFixtures.h"
#include "test-support/WorkspaceReadFixtures.h"

namespace tessaloom::agent {
namespace {

namespace tt = tessaloom::testing;
using workspace::WorkspaceModel;

using tt::kPhone;
using tt::Reader;
using tt::ReaderHarness;

// A new model must already answer with the complete set of members, using null or an empty list
// where there is nothing to tell, so that a client need not handle missing keys.
TEST(StatusToolTest, GetStatusAnswersEveryMemberBeforeAnyRead) {
  tt::AgentToolHarness harness{{&addQueryTools}};
  WorkspaceModel& model = harness.make();
  const JSONValue status = harness.call("get_status");
  // The sets are compared for equality: a member that is added, renamed or dropped fails here, and
  // this list has to change together with the tool.
  EXPECT_EQ(keySetOf(status), (std::set<std::string>{"status",
                                                     "idle",
                                                     "operations",
                                                     "recentCancellationRequests",
                                                     "editing",
                                                     "reading",
                                                     "analyzing",
                                                     "activitySyncing",
                                                     "activityNeedsAccess",
                                                     "activityMessage",
                                                     "deviceDisplayName",
                                                     "boundDevice",
                                                     "activitySelectionRequired",
                                                     "updateReserved",
                                                     "writing",
                                                     "writeConfirmationOpen",
                                                     "cancellationRequest",
                                                     "writeMessage",
                                                     "writeOutcome",
                                                     "analysisMessage",
                                                     "requiresFreshRead",
                                                     "canUndo",
                                                     "applyHelp",
                                                     "writeResult",
                                                     "sessionID",
                                                     "revision"}));
  // The title is taken from the model, so this checks that the tool passes it on and leaves its
  // wording to the read session.
  EXPECT_EQ(status.member("status"), JSONValue(model.readSession().deviceStatusTitle()));
  EXPECT_EQ(status.member("idle"), JSONValue(true));
  EXPECT_EQ(status.member("operations"), JSONValue(JSONArray{}));
  EXPECT_EQ(status.member("editing"), JSONValue(JSONObject{{"openFolderID", nullptr},
                                                           {"folderCreationPending", false},
                                                           {"folderNaming", false},
                                                           {"pageNaming", false},
                                                           {"itemPickedUp", false},
                                                           {"pagePickedUp", false}}));
  // These keys were found present above, so null here means that the member is there without a
  // value, not that it is absent.
  for (const char* key : {"boundDevice", "cancellationRequest", "writeOutcome", "writeResult", "activityMessage"})
    EXPECT_TRUE(status.member(key).isNull()) << key;
  // Before a read no device is bound, and the display name falls back to a general word instead of
  // null.
  EXPECT_EQ(status.member("deviceDisplayName"), JSONValue("iPhone"));
  EXPECT_EQ(status.member("applyHelp"), JSONValue(*model.apply().applyAvailabilityMessage()));
}

// Each row puts the model into one state by setting its observable values directly, without
// running the work itself, and lists only the members that this state is meant to decide.
TEST(StatusToolTest, GetStatusFollowsTheWorkInProgress) {
  // Several rows also expect idle to be false, which ties the summary flag to the separate ones:
  // with isApplying set, writing is true and idle false. The artwork row and the update row state
  // nothing about idle.
  const struct {
    const char* what;
    std::function<void(WorkspaceModel&)> set;
    std::vector<std::pair<const char*, JSONValue>> expected;
  } cases[] = {
      {"a provisioned read",
       [](WorkspaceModel& m) { m.readSession().provisioningRead.set(true); },
       {{"reading", true}, {"idle", false}}},
      {"artwork being prepared",
       [](WorkspaceModel& m) { m.readSession().preparingArtwork.set(true); },
       {{"reading", true}}},
      {"an Apply",
       [](WorkspaceModel& m) { m.apply().isApplying.set(true); },
       {{"writing", true}, {"idle", false}, {"requiresFreshRead", false}}},
      {"an analysis",
       [](WorkspaceModel& m) { m.analysis().analyzing.set(true); },
       {{"analyzing", true}, {"idle", false}}},
      {"the write prompt",
       [](WorkspaceModel& m) { m.apply().confirmingWrite.set(true); },
       {{"writeConfirmationOpen", true}, {"idle", false}}},
      {"an app update", [](WorkspaceModel& m) { m.updateSessionActive.set(true); }, {{"updateReserved", true}}},
      {"a fresh Read asked for",
       [](WorkspaceModel& m) { m.apply().requiresFreshReadAfterWrite.set(true); },
       {{"requiresFreshRead", true}}},
      {"a verifying write",
       [](WorkspaceModel& m) {
         // No result accompanies the phase, so the sentence in the reply has to come from the
         // phase alone.
         m.apply().writePresentation.set(workspace::WorkspaceWritePresentation{apply::LayoutWritePhase::verifying, {}});
       },
       {{"writeResult", "Verifying the iPhone layout\u2026"}}},
      {"a write outcome and its cancellation",
       [](WorkspaceModel& m) {
         // The outcome is stored as ready JSON and must come back unchanged, whereas the
         // cancellation report is a typed value whose source and reason the tool has to turn into
         // an object.
         m.agentBridge().agentWriteOutcome = JSONObject{{"operationID", "W"}, {"outcome", "noWrite"}};
         m.apply().agentWriteCancellationRequest =
             workspace::AgentCancellationReport{workspace::AgentCancellationReport::Source::nativeUI, "Stopped."};
       },
       {{"writeOutcome", JSONObject{{"operationID", "W"}, {"outcome", "noWrite"}}},
        {"cancellationRequest", JSONObject{{"source", "nativeUI"}, {"reason", "Stopped."}}}}},
  };
  for (const auto& c : cases) {
    // A new harness for each row keeps a flag set by one row from showing up in the status of the
    // next.
    tt::AgentToolHarness harness{{&addQueryTools}};
    WorkspaceModel& model = harness.make();
    c.set(model);
    const JSONValue status = harness.call("get_status");
    for (const auto& [key, value] : c.expected) EXPECT_EQ(status.member(key), value) << c.what << ": " << key;
    // Ends the Apply that one row started while the model still exists; for the other rows the
    // flag is already false.
    model.apply().isApplying.set(false);
  }
}

// Runs the readiness tool against each kind of reader and checks the complete reply, including the
// advice on which tool to call next.
TEST(StatusToolTest, DeviceReadinessDependsOnTheReader) {
  // The flags vary independently. The dedicated reader can read although runtimeReady is false,
  // because that flag speaks only of the customer runtime; a customer reader without its runtime
  // can do neither. A saved selection changes selectionRequired and the next action, and leaves
  // the two availability flags as they were.
  const struct {
    Reader reader;
    const char* mode;
    bool runtimeReady;
    bool readAvailable;
    bool selectionRequired;
    const char* nextAction;
  } cases[] = {
      {Reader::none, "unavailable", false, false, false, "No supported iPhone reader is configured in this app build."},
      {Reader::customer, "customer", true, true, true,
       "Call discover_devices, then select_device for the intended iPhone before read_iphone."},
      {Reader::customerSelected, "customer", true, true, false,
       "Call read_iphone with the current sessionID and revision for the selected iPhone."},
      {Reader::customerWithoutRuntime, "customer", false, false, true,
       "Call discover_devices, then select_device for the intended iPhone before read_iphone."},
      {Reader::dedicated, "dedicatedDevelopment", false, true, false,
       "Dedicated development reader: call read_iphone with the current sessionID and revision. discover_devices is "
       "unavailable in this mode."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    ReaderHarness harness(c.reader);
    const JSONValue readiness = harness.tools.call("get_device_readiness");
    // Three of the five readers go through customer provisioning, and only they can discover
    // devices.
    const bool customer = c.reader != Reader::none && c.reader != Reader::dedicated;
    EXPECT_EQ(
        keySetOf(readiness),
        (std::set<std::string>{"readerMode", "deviceDiscoveryAvailable", "runtimeReadyScope", "runtimeReady",
                               "readAvailable", "selectionRequired", "selectedDevice", "boundDevice", "busy", "failure",
                               "writeLimitations", "untestedIOSWarning", "nextAction", "sessionID", "revision"}));
    EXPECT_EQ(readiness.member("readerMode"), JSONValue(c.mode));
    EXPECT_EQ(readiness.member("deviceDiscoveryAvailable"), JSONValue(customer));
    EXPECT_EQ(readiness.member("runtimeReady"), JSONValue(c.runtimeReady));
    EXPECT_EQ(readiness.member("readAvailable"), JSONValue(c.readAvailable));
    EXPECT_EQ(readiness.member("selectionRequired"), JSONValue(c.selectionRequired));
    // The selection is reported with model and system version as soon as it is saved, before a
    // read has taken place; for the other readers the member is null.
    EXPECT_EQ(readiness.member("selectedDevice"),
              c.reader == Reader::customerSelected
                  ? JSONValue(JSONObject{
                        {"identifier", kPhone}, {"model", "iPhone15,2"}, {"osVersion", "17.5.1"}, {"osBuild", "21F90"}})
                  : JSONValue());
    // A dedicated reader is bound to its phone by configuration, so it reports a bound device
    // without a read. A customer's saved selection is not yet a binding.
    EXPECT_EQ(readiness.member("boundDevice").isNull(), c.reader != Reader::dedicated);
    EXPECT_EQ(readiness.member("busy"), JSONValue(false));
    // Only a model without any reader has a failure to report, its setup's.
    const std::optional<std::string> failure = harness.tools.model->readSession().readFailureDescription();
    // The failure is compared with the read session's own description first, then the next check
    // fixes for which reader it may be present at all, so two wrong nulls cannot agree unnoticed.
    EXPECT_EQ(readiness.member("failure"), failure ? JSONValue(*failure) : JSONValue());
    EXPECT_EQ(readiness.member("failure").isNull(), c.reader != Reader::none);
    EXPECT_TRUE(readiness.member("untestedIOSWarning").isNull());
    EXPECT_EQ(readiness.member("nextAction"), JSONValue(c.nextAction));
    EXPECT_EQ(readiness.member("runtimeReadyScope"),
              JSONValue("runtimeReady describes the bundled customer runtime only. A configured dedicated "
                        "development reader does not use that runtime or support customer USB discovery."));
    EXPECT_EQ(readiness.member("writeLimitations"),
              JSONValue(*harness.tools.model->apply().applyAvailabilityMessage()));
  }
}

// Discovery is refused with one code for two different reasons, and the message tells them apart.
// The refusal is not retryable, since repeating the call cannot change which reader is configured.
TEST(StatusToolTest, DiscoveryListsConnectedPhonesOnlyForTheCustomerReader) {
  const std::string suggested =
      "Call get_device_readiness. In dedicated development mode, use read_iphone with the current sessionID and "
      "revision; do not guess another device.";
  ReaderHarness none(Reader::none);
  EXPECT_EQ(unstampedError(none.tools.call("discover_devices", none.tools.withSession())),
            makeAgentError("DISCOVERY_UNSUPPORTED",
                           "USB discovery is unavailable because no customer reader is configured.", false, suggested));
  ReaderHarness dedicated(Reader::dedicated);
  EXPECT_EQ(unstampedError(dedicated.tools.call("discover_devices", dedicated.tools.withSession())),
            makeAgentError("DISCOVERY_UNSUPPORTED",
                           "USB discovery is unavailable for the configured dedicated development reader. It is "
                           "already bound to its dedicated test iPhone.",
                           false, suggested));

  ReaderHarness customer(Reader::customer);
  // With no phone connected the tool still succeeds and returns an empty list; an error would
  // suggest that discovery itself had failed.
  const JSONValue nothing = customer.tools.call("discover_devices", customer.tools.withSession());
  EXPECT_EQ(nothing.member("devices"), JSONValue(JSONArray{}));
  // The scripted provider gains a phone between two calls on the same harness, so the second
  // answer shows that the list is asked for anew and not kept from the first.
  customer.read->provider->connect(tt::phoneIdentity(kPhone));
  const JSONValue found = customer.tools.call("discover_devices", customer.tools.withSession());
  // The display name ends in the last four characters of the identifier: kPhone ends in 6F70,
  // which lets a user tell two phones apart.
  EXPECT_EQ(found.member("devices"),
            JSONValue(JSONArray{JSONObject{{"identifier", kPhone}, {"displayName", "Connected device \u2022 6F70"}}}));
  EXPECT_EQ(found.member("selectionChanges"), JSONValue(false));
  // Looking for devices must neither select one nor begin a read.
  EXPECT_FALSE(customer.tools.model->readSession().provisioningRead.get());
}

// Dismissing closes the panel that shows a finished write but keeps the recorded outcome. It takes
// the operation's own ID, so that a late call cannot close the panel of a newer write.
TEST(StatusToolTest, OnlyTheCurrentTerminalWriteResultIsDismissed) {
  const JSONValue verified = JSONObject{{"operationID", "W1"}, {"outcome", "verified"}};
  // Both verified and recoveryRequired count as finished. The outcome writing does not, and
  // neither does an outcome without its kind, so W1 is refused there although the ID matches. The
  // last row has a matching, finished outcome and is refused only because an Apply is running.
  const struct {
    const char* what;
    std::optional<JSONValue> outcome;
    std::string argument;
    std::function<void(WorkspaceModel&)> set;
    std::string code;  // empty: dismissed
  } cases[] = {
      {"a verified write", verified, "W1", nullptr, ""},
      {"a write that needs recovery", JSONObject{{"operationID", "W1"}, {"outcome", "recoveryRequired"}}, "W1", nullptr,
       ""},
      {"no write outcome", std::nullopt, "W1", nullptr, "STALE_OPERATION"},
      {"another write", verified, "W2", nullptr, "STALE_OPERATION"},
      {"a write still running", JSONObject{{"operationID", "W1"}, {"outcome", "writing"}}, "W1", nullptr,
       "STALE_OPERATION"},
      {"an outcome without its kind", JSONObject{{"operationID", "W1"}}, "W1", nullptr, "STALE_OPERATION"},
      {"an Apply running", verified, "W1", [](WorkspaceModel& m) { m.apply().isApplying.set(true); }, "BUSY"},
  };
  for (const auto& c : cases) {
    tt::AgentToolHarness harness{{&addQueryTools}};
    WorkspaceModel& model = harness.make();
    model.agentBridge().agentWriteOutcome = c.outcome;
    // The same panel is shown in each row, whatever the outcome says, so that a refused call has
    // something it could wrongly close.
    const workspace::WorkspaceWritePresentation shown{apply::LayoutWritePhase::verifying,
                                                      workspace::WorkspaceWritePresentation::Result::verified()};
    model.apply().writePresentation.set(shown);
    // Rows that need no further state pass nullptr, which leaves the function empty; calling an
    // empty std::function would throw.
    if (c.set) c.set(model);
    const JSONValue reply =
        harness.call("dismiss_write_result", harness.withSession(JSONObject{{"operationID", c.argument}}));
    // On success the panel is gone while writeOutcomeRetained tells the client that get_status can
    // still report the outcome.
    if (c.code.empty()) {
      EXPECT_EQ(reply.member("dismissed"), JSONValue(true)) << c.what;
      EXPECT_EQ(reply.member("operationID"), JSONValue(c.argument)) << c.what;
      EXPECT_EQ(reply.member("writeOutcomeRetained"), JSONValue(true)) << c.what;
      EXPECT_FALSE(model.apply().writePresentation.get()) << c.what;
    } else {
      EXPECT_EQ(errorCode(reply), c.code) << c.what;
      // A refusal must leave the panel exactly as it was, not merely leave some panel open.
      EXPECT_EQ(model.apply().writePresentation.get(), shown) << c.what;
    }
    // The full text is checked for the stale code alone; the wording of BUSY is checked with the
    // dispatcher's gates.
    if (c.code == "STALE_OPERATION") {
      EXPECT_EQ(unstampedError(reply),
                makeAgentError("STALE_OPERATION", "This terminal write-result panel is no longer current.", true,
                               "Call get_status and use the operationID from its terminal writeOutcome."));
    }
    model.apply().isApplying.set(false);
  }
}

}  // namespace
}  // namespace tessaloom::agent
