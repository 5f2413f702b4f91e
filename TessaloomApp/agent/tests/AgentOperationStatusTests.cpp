// How the agent tools describe running work, remembered cancellation requests and the write
// status panel.
#include "TessaloomApp/agent/AgentOperationStatus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TessaloomApp/agent/AgentIntegrationComposition.h"
#include "TessaloomApp/agent/AgentPromptCenter.h"
#include "TessaloomApp/agent/UserDefaultsStore.h"
#include "TessaloomApp/agent/tests/InMemoryAIAccessTokenStore.h"
#include "TessaloomApp/workspace/WorkspaceAgentBridge.h"
#include "TessaloomApp/workspace/WorkspaceAnalysis.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "test-support/AgentToolFixtures.h"

namespace tessaloom {
namespace {

using agent::AgentCancellationReport;
using agent::AgentCancellationRequests;
using agent::JSONArray;
using agent::JSONObject;
using agent::JSONValue;
using Source = AgentCancellationReport::Source;

// Shortens the nested objects expected below. They are compared as whole values, so a surplus
// member in the actual object fails as surely as a missing one.
JSONValue statusObject(std::initializer_list<std::pair<const std::string, JSONValue>> members) {
  return JSONValue(JSONObject(members));
}

// Lists the operation IDs in stored order, which is what the order and limit checks need. Each
// entry must hold a text operationID, since the pointer is dereferenced unchecked.
std::vector<std::string> recordedIDs(const AgentCancellationRequests& requests) {
  std::vector<std::string> identifiers;
  for (const JSONValue& entry : requests.entries()) identifiers.push_back(*entry.member("operationID").stringValue());
  return identifiers;
}

// A second request for an operation replaces the first and moves to the end: recording a, b, a
// leaves b, a, with "a" holding the later source and reason.
TEST(AgentCancellationRequests, KeepsTheNewestRequestPerOperationUpToEight) {
  AgentCancellationRequests requests;
  requests.record(Source::mcpClient, "first", "a");
  requests.record(Source::nativeUI, "other", "b");
  requests.record(Source::aiIntegrationSetting, "second", "a");
  EXPECT_EQ(recordedIDs(requests), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(requests.entries().back(),
            statusObject({{"operationID", JSONValue("a")},
                          {"cancellation", statusObject({{"source", JSONValue("aiIntegrationSetting")},
                                                         {"reason", JSONValue("second")}})}}));
  EXPECT_EQ(requests.recorded("a"), (AgentCancellationReport{Source::aiIntegrationSetting, "second"}));
  EXPECT_EQ(requests.recorded("c"), std::nullopt);

  AgentCancellationRequests ten;
  // Ten different operations go in and eight remain, so op0 and op1, the oldest, are the ones
  // dropped.
  for (int index = 0; index < 10; ++index) ten.record(Source::mcpClient, "why", "op" + std::to_string(index));
  EXPECT_EQ(recordedIDs(ten), (std::vector<std::string>{"op2", "op3", "op4", "op5", "op6", "op7", "op8", "op9"}));
}

// Covers entries that are incomplete or have the wrong type. A source that is text but no known
// name voids the report, while a source that is not text becomes unknown and keeps its reason. A
// missing reason is replaced by a fixed sentence.
TEST(AgentCancellationRequests, StoredEntriesAreReadBackLeniently) {
  struct Case {
    const char* name;
    JSONValue cancellation;  // null: the entry has no "cancellation"
    std::optional<AgentCancellationReport> report;
  };
  const std::vector<Case> cases = {
      {"no cancellation", JSONValue(), std::nullopt},
      {"unknown source text", statusObject({{"source", JSONValue("robot")}, {"reason", JSONValue("r")}}), std::nullopt},
      {"source not text", statusObject({{"source", JSONValue(3)}, {"reason", JSONValue("r")}}),
       AgentCancellationReport{Source::unknown, "r"}},
      {"no reason", statusObject({{"source", JSONValue("nativeUI")}}),
       AgentCancellationReport{Source::nativeUI, "Cancellation source or reason is unknown."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AgentCancellationRequests requests;
    JSONObject entry{{"operationID", JSONValue("op")}};
    if (!c.cancellation.isNull()) entry.emplace("cancellation", c.cancellation);
    // Added straight to the stored entries, because record() takes a typed source and a reason and
    // so could not produce these shapes.
    requests.mutableEntries().push_back(JSONValue(std::move(entry)));
    EXPECT_EQ(requests.recorded("op"), c.report);
  }
}

// Pins the order write, analysis, sync, whatever order the work began in: the write is switched on
// last here and is still listed first.
TEST(AgentOperationStatus, ActiveOperationsInTheirOrder) {
  testing::AgentToolHarness harness;
  workspace::WorkspaceModel& model = harness.make();
  EXPECT_EQ(agent::activeOperations(model, {}), JSONArray{});

  // The state is set by hand, so the operations are reported as active without any analysis or
  // sync having to run.
  model.analysis().analyzing.set(true);
  model.analysis().phoneSyncPhase.set(workspace::PhoneSyncPhase::choosingSource);
  AgentCancellationRequests requests;
  // Filed under the analysis generation alone. The sync entry therefore expects a null
  // cancellationRequest, with the member still present.
  requests.record(Source::mcpClient, "stop", model.analysis().analysisGeneration().text());
  const JSONValue stopRequest = statusObject({{"source", JSONValue("mcpClient")}, {"reason", JSONValue("stop")}});
  const JSONValue analysis = statusObject({{"operationID", JSONValue(model.analysis().analysisGeneration().text())},
                                           {"kind", JSONValue("analysis")},
                                           {"cancellationRequest", stopRequest}});
  const JSONValue sync = statusObject({{"operationID", JSONValue(model.analysis().activityImportGeneration().text())},
                                       {"kind", JSONValue("activitySync")},
                                       {"cancellationRequest", JSONValue()}});
  EXPECT_EQ(agent::activeOperations(model, requests), (JSONArray{analysis, sync}));

  model.apply().isApplying.set(true);
  // A write takes its request from this field and not from the remembered list, which is why its
  // entry says "owner" while the list holds just "stop".
  model.apply().agentWriteCancellationRequest = AgentCancellationReport{Source::nativeUI, "owner"};
  const JSONValue write = statusObject(
      {{"operationID", JSONValue(model.agentBridge().agentWriteOperationID.text())},
       {"kind", JSONValue("layoutWrite")},
       {"cancellationRequest", statusObject({{"source", JSONValue("nativeUI")}, {"reason", JSONValue("owner")}})}});
  EXPECT_EQ(agent::activeOperations(model, requests), (JSONArray{write, analysis, sync}));
}

// The phase decides the title while a write has no result; once there is one, the result decides.
// Phase verifying reads "Verifying the iPhone layout…" on its own but "Applied successfully" with
// a verified result. The reason given to noWrite, "refused", does not appear in the title.
TEST(AgentOperationStatus, WritePhaseTexts) {
  using Presentation = workspace::WorkspaceWritePresentation;
  using Phase = apply::LayoutWritePhase;
  // Builds a presentation without a result, which is how a write still in progress looks.
  const auto running = [](Phase phase) { return Presentation{phase, std::nullopt}; };
  struct Case {
    std::optional<Presentation> presentation;
    std::optional<std::string> text;
  };
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt},
      {running(Phase::checkingPhone), "Checking your iPhone\u2026"},
      {running(Phase::savingPreviousLayout), "Saving the previous layout\u2026"},
      {running(Phase::applying), "Applying your layout\u2026"},
      {running(Phase::verifying), "Verifying the iPhone layout\u2026"},
      {Presentation{Phase::verifying, Presentation::Result::verified()}, "Applied successfully"},
      {Presentation{Phase::verifying, Presentation::Result::unverified()},
       "Couldn\u2019t confirm the result on your iPhone"},
      {Presentation{Phase::checkingPhone, Presentation::Result::noWrite("refused")}, "No iPhone write was made"},
  };
  for (const Case& c : cases) EXPECT_EQ(workspace::writePresentationTitle(c.presentation), c.text);
}

// The reply has to say in several members that the phone was not touched, and its next step points
// to get_status, the name passed in, before any new Apply.
TEST(AgentOperationStatus, WriteNotStartedReply) {
  EXPECT_EQ(
      agent::writeNotStartedReply({Source::unknown, "ended"}, "get_status"),
      statusObject({{"started", JSONValue(false)},
                    {"status", JSONValue("notStarted")},
                    {"deviceWriteStarted", JSONValue(false)},
                    {"mutationOutcome", JSONValue("none")},
                    {"cancellation", statusObject({{"source", JSONValue("unknown")}, {"reason", JSONValue("ended")}})},
                    {"nextAction", JSONValue("No device write started. Review get_status and recovery state before "
                                             "deciding whether a newly authorized Apply is needed.")}}));
}

// Asked both before and after a Read, so that loading a layout alone is not taken for a write
// whose outcome is open.
TEST(AgentOperationStatus, NoEarlierWriteIsUnresolvedWithoutACoordinator) {
  testing::AgentToolHarness harness;
  harness.make();
  EXPECT_FALSE(agent::writeOutcomeUnresolved(*harness.model));
  ASSERT_TRUE(harness.loadRead());
  EXPECT_FALSE(agent::writeOutcomeUnresolved(*harness.model));
}

TEST(AgentOperationStatus, PromptCentreCancellationOfThePendingOperation) {
  testing::WorkspaceHarness harness;
  workspace::WorkspaceModelDependencies dependencies = harness.dependencies();
  // Installing comes before the model is made because it works on the dependencies, which are
  // moved into the model afterwards.
  const auto integration =
      agent::installAgentIntegration(dependencies, {(harness.folder / "agent").string(),
                                                    std::make_shared<agent::InMemoryUserDefaultsStore>(),
                                                    std::make_shared<agent::InMemoryAIAccessTokenStore>(),
                                                    {},
                                                    {}});
  const auto model = harness.make(std::move(dependencies));
  // A cast to a reference throws if the integration supplies another kind of prompt center, so the
  // test cannot go on with the wrong one.
  auto& center = dynamic_cast<agent::AgentPromptCenter&>(integration->promptCenter());
  const std::optional<workspace::AgentPromptOperation> operation =
      center.beginOperation("clear_session", model->sessionID(), 0);
  ASSERT_TRUE(operation.has_value());
  EXPECT_EQ(agent::promptCenterCancellation(*model, operation), std::nullopt);
  // Names no operation, so the request lands on the one that is pending.
  center.requestCancellation(Source::mcpClient, "client asked");
  EXPECT_EQ(agent::promptCenterCancellation(*model, operation),
            (AgentCancellationReport{Source::mcpClient, "client asked"}));
  // Without an operation there is nothing to report, even though the center has just been given a
  // cancellation.
  EXPECT_EQ(agent::promptCenterCancellation(*model, std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace tessaloom
