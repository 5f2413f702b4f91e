// get_capabilities, get_workspace, get_apps, get_inventory, get_layout_diff, get_analysis
// and get_diagnostics over a real workspace model, before and after a Read and an edit.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "TessaloomApp/agent/AgentQueryTools.h"
#include "TessaloomApp/agent/AgentToolHelpers.h"
#include "TessaloomApp/agent/AgentWorkspaceView.h"
#include "TessaloomApp/agent/projections/AgentAppPages.h"
#include "TessaloomApp/agent/tests/AgentReplyChecks.h"
#include "TessaloomApp/agent/tests/AgentTestHarnesses.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "TessaloomLayout/stores/SupportDiagnostics.h"
#include "agent-protocol/AgentIPCError.h"
#include "test-support/AgentToolFixtures.h"

namespace tessaloom::agent {
namespace {

namespace tt = tessaloom::testing;
using workspace::WorkspaceModel;

// The reply without the session stamp.
JSONValue unstamped(const JSONValue& reply) {
  // Session and revision vary from run to run, so they are removed to compare the rest with a
  // fixed value. The reply must be an object, since its members are dereferenced without a check.
  JSONObject members = *reply.objectValue();
  members.erase("sessionID");
  members.erase("revision");
  return members;
}

// Moves the first app of the draft to the App Bank, as an owner's edit.
void editDraft(WorkspaceModel& model) {
  // The edit is made on a copy and then handed back through setEditor, so the model takes it as a
  // change of its draft. That raises the revision, which the stale-request test relies on.
  editor::LayoutEditor edited = *model.draft().editor().get();
  edited.moveItem(model::Item::app("app.a1"), model::MoveDestination::bank());
  model.draft().setEditor(std::move(edited));
}

// Holds the query tools alone and no model yet. A test calls make first and then loads a Read when
// it needs one, which leaves room to ask before the Read.
class WorkspaceQueryTest : public ::testing::Test {
 protected:
  tt::AgentToolHarness harness{{&addQueryTools}};
};

// Runs without a Read, so the flags that depend on one start as false.
TEST(WorkspaceQueryToolTest, CapabilitiesAreFixedFactsWithLiveFlags) {
  tt::IntegratedHarness harness;
  const JSONValue capabilities = harness.tools.call("get_capabilities");
  // The set is compared as a whole, so a capability that is added or dropped has to be changed
  // here too.
  EXPECT_EQ(keySetOf(unstamped(capabilities)),
            (std::set<std::string>{
                "schemaVersion", "organizationModes", "placementModes", "homeScreenGapsPreserved", "homeScreenGapsNote",
                "widgetPlacement", "physicalWritesRequireExplicitApplyConfirmation",
                "supportsAuthorizedMCPApplyConfirmation", "mcpApplyConfirmationUsesSharedPromptSafety", "readAvailable",
                "canRestoreRecentRead", "restoreLoadsDraftOnly", "canUndo", "rawEvidencePolicy", "limitations"}));
  EXPECT_EQ(capabilities.member("schemaVersion"), JSONValue(1));
  EXPECT_EQ(stringsOf(capabilities.member("organizationModes")),
            (std::vector<std::string>{"totalEfficiency", "preserveMyOrganization"}));
  EXPECT_EQ(stringsOf(capabilities.member("placementModes")),
            (std::vector<std::string>{"thumbReach", "topLeftPacked"}));
  EXPECT_EQ(capabilities.member("homeScreenGapsNote"),
            JSONValue("Apply writes Home Screen items at their draft cells, including empty cells you leave. Folder "
                      "pages must be packed from the first slot. The phone's original gaps are unknown because a Read "
                      "returns packed order."));
  EXPECT_EQ(capabilities.member("limitations").arrayValue()->size(), 3u);
  for (const char* flag :
       {"readAvailable", "canRestoreRecentRead", "canUndo", "supportsAuthorizedMCPApplyConfirmation"})
    EXPECT_EQ(capabilities.member(flag), JSONValue(false)) << flag;

  // Prompt approvals by AI clients are reported exactly while the owner allows them.
  harness.allowApprovals(true);
  // The same harness is asked again after each switch, which shows that the flag is worked out for
  // each call and not kept from the first answer.
  EXPECT_EQ(harness.tools.call("get_capabilities").member("supportsAuthorizedMCPApplyConfirmation"), JSONValue(true));
  harness.allowApprovals(false);
  EXPECT_EQ(harness.tools.call("get_capabilities").member("supportsAuthorizedMCPApplyConfirmation"), JSONValue(false));
}

TEST_F(WorkspaceQueryTest, EachViewShowsItsOwnLayout) {
  WorkspaceModel& model = harness.make();
  ASSERT_TRUE(harness.loadRead());
  // A copy, so it still holds the Read's layout after the edit below.
  const model::Layout read = model.readSession().capture.get()->layout;
  editDraft(model);
  const model::Layout draft = model.draft().editor().get()->current();
  // If the edit changed nothing, the views would show equal layouts and the cases could not tell a
  // wrong choice.
  ASSERT_FALSE(draft == read);

  // The cases refer to the layouts instead of copying them, so those must outlive the loop. The
  // first case passes no view and expects the working one, which fixes the default.
  const struct {
    JSONValue arguments;
    const model::Layout& layout;
    const char* view;
  } cases[] = {
      {JSONObject{}, draft, "working"},
      {JSONObject{{"view", "working"}}, draft, "working"},
      {JSONObject{{"view", "current"}}, read, "current"},
      {JSONObject{{"view", "initial"}}, model.draft().editor().get()->original(), "initial"},
  };
  for (const auto& c : cases) {
    // The expected value comes from the same projection that makes views, so what is tested is
    // which layout and name the tool picks, not the form of the view.
    EXPECT_EQ(unstamped(harness.call("get_workspace", c.arguments)), workspaceView(c.layout, c.view)) << c.view;
  }
}

// The error is the same for each reader; only the suggested next calls depend on how the phone can
// be read.
TEST(WorkspaceQueryToolTest, NoLayoutSuggestsTheConfiguredReadersPath) {
  const struct {
    tt::Reader reader;
    const char* suggested;
  } cases[] = {
      {tt::Reader::none,
       "Call get_device_readiness to check why Read is unavailable; no layout can be shown until a supported reader "
       "is configured."},
      {tt::Reader::customer,
       "Call get_device_readiness, discover_devices, select_device, then read_iphone with the current sessionID and "
       "revision."},
      {tt::Reader::dedicated,
       "Call get_device_readiness, then read_iphone with the current sessionID and revision. Dedicated development "
       "readers do not use discover_devices."},
  };
  for (const auto& c : cases) {
    // The reader is fixed when the harness is built, so each case needs a new one.
    tt::ReaderHarness harness(c.reader);
    EXPECT_EQ(unstampedError(harness.tools.call("get_workspace", JSONObject{{"view", "current"}})),
              makeAgentError("NOT_LOADED", "No iPhone layout is loaded in this session.", false, c.suggested));
  }
}

// Requests go from valid to stale to out of range. Paging depends on the checks, because offsets
// into a list that has changed would skip or repeat apps.
TEST_F(WorkspaceQueryTest, AppPagesCheckTheSessionAndTheirBounds) {
  WorkspaceModel& model = harness.make();
  EXPECT_EQ(errorCode(harness.call("get_apps", harness.withSession())), "NOT_LOADED");
  ASSERT_TRUE(harness.loadRead());
  // Taken before the edit: its session stays right while its revision falls behind, which is what
  // the stale request below needs.
  const JSONValue old = harness.withSession();
  editDraft(model);

  const JSONValue page = harness.call("get_apps", harness.withSession(JSONObject{{"limit", 2}}));
  // The request gives a limit but no query or offset, so the expected page is unfiltered and
  // starts at 0 with at most two apps.
  EXPECT_EQ(unstamped(page), appsPageJSON(*model.draft().workingLayout(), std::nullopt, 0, 2));
  EXPECT_EQ(harness.call("get_apps", harness.withSession(JSONObject{{"query", "weather"}})).member("matchedAppCount"),
            JSONValue(1));
  // A request without a limit gets the largest page allowed.
  EXPECT_EQ(harness.call("get_apps", harness.withSession()).member("limit"), JSONValue(kMaxAppsPageLimit));

  EXPECT_EQ(unstampedError(harness.call("get_apps", old)),
            makeAgentError("STALE_REVISION", "The working draft changed since this app page was requested.", true,
                           "Call get_status and restart app pagination at offset 0 with its current revision."));
  // Both the session and the revision are wrong here, and the answer is about the session. It is
  // judged first, since a revision means nothing in another session.
  EXPECT_EQ(unstampedError(harness.call("get_apps", JSONObject{{"sessionID", "earlier-read"},
                                                               {"expectedRevision", old.member("expectedRevision")}})),
            makeAgentError("STALE_CAPTURE", "The app list belongs to a different captured Read.", true,
                           "Call get_status, then restart app pagination at offset 0 with its current sessionID and "
                           "revision."));
  // A limit of 51 is too large and is refused as an argument error, not cut down to the maximum.
  EXPECT_EQ(errorCode(harness.call("get_apps", harness.withSession(JSONObject{{"limit", 51}}))), "invalid_arguments");
}

// Without a Read the diff is an error, because there is nothing to compare, while inventory and
// analysis answer normally and say that they have no data.
TEST_F(WorkspaceQueryTest, TheDiffInventoryAndAnalysisAnswerWithOrWithoutARead) {
  WorkspaceModel& model = harness.make();
  EXPECT_EQ(errorCode(harness.call("get_layout_diff")), "NOT_LOADED");
  EXPECT_EQ(unstamped(harness.call("get_inventory")),
            JSONValue(JSONObject{{"available", false}, {"reason", "installedAppInventoryNotLoaded"}}));
  const JSONValue analysis = harness.call("get_analysis");
  EXPECT_EQ(analysis.member("available"), JSONValue(false));
  EXPECT_EQ(analysis.member("lastOptimizationAppliesToCurrentDraft"), JSONValue(false));
  // Values that cannot be known are null rather than zero, while the count of excluded transitions
  // is a real zero.
  EXPECT_EQ(analysis.member("liveComparison"),
            JSONValue(JSONObject{{"available", false},
                                 {"readModeledSwipeCost", nullptr},
                                 {"workingModeledSwipeCost", nullptr},
                                 {"percentageReduction", nullptr},
                                 {"usesComparableSubset", false},
                                 {"excludedTransitionCount", 0},
                                 {"limitations", "Read your Home Screen to compare."}}));

  ASSERT_TRUE(harness.loadRead());
  // Right after a Read the draft equals it, so the diff exists but is empty.
  EXPECT_EQ(harness.call("get_layout_diff").member("isEmpty"), JSONValue(true));
  editDraft(model);
  const JSONValue diff = harness.call("get_layout_diff");
  EXPECT_EQ(diff.member("isEmpty"), JSONValue(false));
  // The edit moved an app to the App Bank, so the bank counts as changed in addition to the page
  // the app left.
  EXPECT_EQ(diff.member("bankChanged"), JSONValue(true));
  // With a Read loaded, the hint changes from reading the Home Screen to the next thing that is
  // lacking, the phone data.
  EXPECT_EQ(harness.call("get_analysis").member("liveComparison").member("limitations"),
            JSONValue("Sync phone data to estimate page swipes."));
}

// Walks one model through its states by setting its flags directly. The summaries are compared as
// whole strings, apart from the failed one, so extra text such as the bundle path would be
// noticed.
TEST(WorkspaceQueryToolTest, DiagnosticsCarryVersionsAndCoarseStateOnly) {
  agent::ApplicationBundle bundle;
  bundle.path = "/opt/Tessaloom.app";
  bundle.info =
      plist::Dictionary{{"CFBundleShortVersionString", plist::Value("1.4.2")}, {"CFBundleVersion", plist::Value("88")}};
  tt::IntegratedHarness harness(bundle);
  WorkspaceModel& model = *harness.tools.model;
  // Taken from the running system, so the expected text fits whatever machine runs the test.
  const stores::OperatingSystemVersion system = stores::currentOperatingSystemVersion();
  const std::string head =
      "Tessaloom diagnostic summary\nApp version: 1.4.2\nApp build: 88\nLinux: " + std::to_string(system.majorVersion) +
      "." + std::to_string(system.minorVersion) + "." + std::to_string(system.patchVersion) + "\n";
  // Without any reader the model's setup failure is the Read's state.
  const JSONValue failedReply = harness.tools.call("get_diagnostics");
  const std::string* failed = failedReply.member("summary").stringValue();
  ASSERT_NE(failed, nullptr);
  // Only the start is compared, since the text after the failed status is not fixed here.
  EXPECT_TRUE(failed->starts_with(head + "Operation: Idle\nLayout read status: Failed")) << *failed;
  // Clearing the failure lets the status fall back to a layout that was simply never loaded.
  model.setupFailed.set(false);

  const JSONValue idle = harness.tools.call("get_diagnostics");
  EXPECT_EQ(keySetOf(unstamped(idle)), std::set<std::string>{"summary"});
  EXPECT_EQ(idle.member("summary"), JSONValue(head + "Operation: Idle\nLayout read status: Not loaded"));

  // The operation and the layout status are separate lines: a read under way makes the operation
  // busy but does not yet count as a loaded layout.
  model.readSession().provisioningRead.set(true);
  EXPECT_EQ(harness.tools.call("get_diagnostics").member("summary"),
            JSONValue(head + "Operation: Busy\nLayout read status: Not loaded"));
  model.readSession().provisioningRead.set(false);

  // An Apply is reported as such even while the phone is also being read.
  ASSERT_TRUE(harness.tools.loadRead());
  model.readSession().provisioningRead.set(true);
  // Both flags are set now, and the summary says Changing layout rather than Busy, so the Apply
  // takes precedence over the read.
  model.apply().isApplying.set(true);
  EXPECT_EQ(harness.tools.call("get_diagnostics").member("summary"),
            JSONValue(head + "Operation: Changing layout\nLayout read status: Loaded"));
  model.apply().isApplying.set(false);
  model.readSession().provisioningRead.set(false);
}

}  // namespace
}  // namespace tessaloom::agent
