// get_capabilities, get_workspace, get_apps, get_inventory, get_layout_diff, get_analysis,
// get_preferences and get_diagnostics: what the system supports and what the workspace
// holds. None of them changes the model.
#include <optional>
#include <string>

#include "TessaloomApp/agent/AIAccessSwitch.h"
#include "TessaloomApp/agent/AgentIntegrationModel.h"
#include "TessaloomApp/agent/AgentLiveComparison.h"
#include "TessaloomApp/agent/AgentPreferences.h"
#include "TessaloomApp/agent/AgentQueryTools.h"
#include "TessaloomApp/agent/AgentSetupLocation.h"
#include "TessaloomApp/agent/AgentWorkspaceView.h"
#include "TessaloomApp/agent/projections/AgentAnalysisProjection.h"
#include "TessaloomApp/agent/projections/AgentAppPages.h"
#include "TessaloomApp/agent/projections/AgentLayoutDiff.h"
#include "TessaloomApp/workspace/WorkspaceAnalysis.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "TessaloomLayout/stores/SupportDiagnostics.h"
#include "agent-protocol/AgentErrorCodes.h"
#include "agent-protocol/AgentIPCError.h"

namespace tessaloom::agent {
namespace {

using workspace::AgentActionError;
using workspace::AgentActionErrorCase;
using workspace::WorkspaceModel;

// Most of the reply is fixed text that tells the agent the rules in advance. The approval, Read,
// restore and undo flags are taken from the model at the time of the call, so an agent should ask
// again after the workspace changes.
exec::Task<JSONValue> getCapabilities(WorkspaceAgentToolDispatcher& tools, const JSONValue&) {
  const WorkspaceModel& model = tools.model();
  const AgentIntegrationModel* integration = applicationIntegration(model);
  // With no integration model the answer is false, so approval through MCP is not advertised
  // unless the integration says that it is allowed.
  const bool approvalsAllowed = integration && integration->localAIClientApprovalsAllowed();
  co_return JSONObject{
      {"schemaVersion", 1},
      {"organizationModes", JSONArray{"totalEfficiency", "preserveMyOrganization"}},
      {"placementModes", JSONArray{"thumbReach", "topLeftPacked"}},
      {"homeScreenGapsPreserved", true},
      {"homeScreenGapsNote",
       "Apply writes Home Screen items at their draft cells, including empty cells you leave. Folder pages must be "
       "packed from the first slot. The phone's original gaps are unknown because a Read returns packed order."},
      {"widgetPlacement",
       "On a 4x6 grid a widget goes at an even zero-based row (0, 2 or 4), with a 2x2 widget at column 0 or 2 and "
       "other sizes at column 0; it may also stay at its captured position or go to the App Bank. The draft accepts "
       "an off-anchor captured widget, but Apply refuses it, so use an allowed anchor or the App Bank before Apply."},
      {"physicalWritesRequireExplicitApplyConfirmation", true},
      {"supportsAuthorizedMCPApplyConfirmation", approvalsAllowed},
      {"mcpApplyConfirmationUsesSharedPromptSafety", true},
      {"readAvailable", readAvailable(model)},
      {"canRestoreRecentRead", model.readSession().canRestoreSavedRead()},
      {"restoreLoadsDraftOnly", true},
      {"canUndo", model.draft().canUndo()},
      {"rawEvidencePolicy",
       "All retained domain fields reviewed for disclosure are accessible. Unknown opaque fields, credentials, "
       "pairing secrets and private configuration are withheld. No historical data is invented."},
      {"limitations",
       JSONArray{"Editor-valid drafts may be outside this device's qualified Apply profile.",
                 "Current activity is an ephemeral snapshot; scoring uses one selected source and its fixed 30-day "
                 "window.",
                 "MCP can resolve only an owner-directed, exact Apply prompt; it cannot automatically approve a "
                 "proposal or dispatch the device setter."}},
  };
}

exec::Task<JSONValue> getWorkspace(WorkspaceAgentToolDispatcher& tools, const JSONValue& arguments) {
  const WorkspaceModel& model = tools.model();
  const std::string* requested = arguments.member("view").stringValue();
  // A missing or non-string "view" means the working draft.
  const std::string view = requested ? *requested : "working";
  const std::optional<editor::LayoutEditor>& editor = model.draft().editor().get();
  const model::Layout* layout = nullptr;
  if (view == "current") {
    // "current" comes from the captured Read and needs no editor, while "initial" and "working"
    // are the two ends of the editor's history: the layout it started from and the one it holds
    // now.
    if (model.readSession().capture.get()) layout = &model.readSession().capture.get()->layout;
  } else if (editor) {
    layout = view == "initial" ? &editor->original() : &editor->current();
  }
  // `layout` points into the model's own state, so it is turned into JSON at once and not kept.
  if (layout) co_return workspaceView(*layout, view);

  std::string suggestedAction;
  // From here on there is no layout to show, and the advice depends on how this workspace can read
  // a phone. The coordinator is tested first, so a model that has both gets the route without
  // discover_devices. With neither, no Read is suggested, only the readiness check.
  if (model.coordinator()) {
    suggestedAction =
        "Call get_device_readiness, then read_iphone with the current sessionID and revision. Dedicated development "
        "readers do not use discover_devices.";
  } else if (model.customerProvisioning()) {
    suggestedAction =
        "Call get_device_readiness, discover_devices, select_device, then read_iphone with the current sessionID and "
        "revision.";
  } else {
    suggestedAction =
        "Call get_device_readiness to check why Read is unavailable; no layout can be shown until a supported reader "
        "is configured.";
  }
  co_return makeAgentError(AgentErrorCode::kNotLoaded, "No iPhone layout is loaded in this session.", false,
                           suggestedAction);
}

exec::Task<JSONValue> getApps(WorkspaceAgentToolDispatcher& tools, const JSONValue& arguments) {
  // An offset has meaning only against the list it was counted in: after an edit, the same offset
  // could repeat or skip apps. The check therefore comes before the layout is touched, and its
  // ready-made reply is returned as it stands.
  if (std::optional<JSONValue> stale =
          tools.checkSessionAndRevision(arguments, "The app list belongs to a different captured Read.",
                                        "The working draft changed since this app page was requested.",
                                        "restart app pagination at offset 0 with its"))
    co_return *stale;
  // A copy held for the rest of the call, so the page is built from a layout of its own.
  const std::optional<model::Layout> working = tools.model().draft().workingLayout();
  if (!working) throw AgentActionError(AgentActionErrorCase::notLoaded);
  const std::string* query = arguments.member("query").stringValue();
  // A missing query is passed on as none, not as an empty string. A missing offset starts at 0 and
  // a missing limit becomes kMaxAppsPageLimit, so a call without paging arguments gets the first
  // page.
  co_return appsPageJSON(*working, query ? std::optional<std::string_view>(*query) : std::nullopt,
                         arguments.member("offset").intValue().value_or(0),
                         arguments.member("limit").intValue().value_or(kMaxAppsPageLimit));
}

exec::Task<JSONValue> getInventory(WorkspaceAgentToolDispatcher& tools, const JSONValue&) {
  const std::optional<model::ImportedCustomization>& capture = tools.model().readSession().capture.get();
  // No capture and a capture without an inventory both arrive as nullptr, so the projection
  // handles them alike. The inventory belongs to the Read, so edits to the draft do not alter this
  // reply.
  co_return installedInventoryJSON(capture && capture->inventory ? &*capture->inventory : nullptr);
}

exec::Task<JSONValue> getLayoutDiff(WorkspaceAgentToolDispatcher& tools, const JSONValue&) {
  const WorkspaceModel& model = tools.model();
  const std::optional<model::Layout> working = model.draft().workingLayout();
  const std::optional<editor::LayoutEditor>& editor = model.draft().editor().get();
  // Both are tested because both are dereferenced below: the working layout is the "after" side,
  // and the editor holds the "before" side.
  if (!working || !editor) throw AgentActionError(AgentActionErrorCase::notLoaded);
  // Measures from the editor's original layout, not from the previous edit, so the diff covers the
  // net effect of the draft's changes. An app moved away and back again leaves no difference in
  // its position.
  co_return layoutDiffJSON(editor->original(), *working);
}

exec::Task<JSONValue> getAnalysis(WorkspaceAgentToolDispatcher& tools, const JSONValue&) {
  WorkspaceModel& model = tools.model();
  // This is the last stored result, which may have been computed for an earlier state of the
  // draft; the flag added below tells the agent whether it still applies.
  const std::optional<optimizer::OptimizationResult>& result = model.analysis().analysisResult.get();
  const JSONValue analysis = analysisJSON(result ? &*result : nullptr);
  // objectValue gives read access, so the projection is copied into an object that can take the
  // two extra members. They are present even when no optimization has been run.
  JSONObject reply = analysis.objectValue() ? *analysis.objectValue() : JSONObject{};
  reply["lastOptimizationAppliesToCurrentDraft"] = model.analysis().currentAnalysisResult().has_value();
  reply["liveComparison"] = liveComparisonJSON(model.analysis().layoutSwipeComparison());
  co_return reply;
}

exec::Task<JSONValue> getPreferences(WorkspaceAgentToolDispatcher& tools, const JSONValue&) {
  co_return preferencesJSON(tools.model());
}

// Answers none both for an absent key and for a value that is not a string, so an incomplete
// bundle dictionary leaves a version out of the summary's input and does not fail the call.
std::optional<std::string> infoText(const plist::Dictionary& info, std::string_view key) {
  const plist::Value* value = info.find(key);
  const std::string* text = value ? value->asString() : nullptr;
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

// Version numbers, the operating system and the workspace's coarse state only: no app,
// folder, layout or activity data goes into the summary.
exec::Task<JSONValue> getDiagnostics(WorkspaceAgentToolDispatcher& tools, const JSONValue&) {
  const WorkspaceModel& model = tools.model();
  const AgentIntegrationModel* integration = applicationIntegration(model);
  // The integration's bundle is preferred, and the running application's is the fallback, so
  // diagnostics still work without an integration model.
  const ApplicationBundle bundle = integration ? integration->bundle : ApplicationBundle::running();
  using Diagnostics = stores::SupportDiagnostics;
  // The order of the tests matters: an Apply may also make the device busy, and testing isApplying
  // first reports the more specific state.
  const Diagnostics::Operation operation = model.apply().isApplying.get() ? Diagnostics::Operation::changingLayout
                                           : model.isDeviceBusy()         ? Diagnostics::Operation::busy
                                                                          : Diagnostics::Operation::idle;
  const std::optional<reading::LiveCustomizationReadError> failure = model.readSession().readFailure();
  // A failure is tested before the capture. If a layout is held and a read failure is also
  // recorded, the status is failed, not loaded, and the failure itself goes into the summary too.
  const Diagnostics::ReadStatus readStatus = failure                             ? Diagnostics::ReadStatus::failed
                                             : model.readSession().capture.get() ? Diagnostics::ReadStatus::loaded
                                                                                 : Diagnostics::ReadStatus::notLoaded;
  // Of what makeSummary builds, just the `summary` member is sent to the agent.
  co_return JSONObject{
      {"summary", Diagnostics::makeSummary(infoText(bundle.info, "CFBundleShortVersionString"),
                                           infoText(bundle.info, "CFBundleVersion"),
                                           stores::currentOperatingSystemVersion(), operation, readStatus, failure)
                      .summary}};
}

}  // namespace

// These functions are coroutines with the handler's own signature, so they are registered
// directly, with no adapter.
void addWorkspaceQueryTools(AgentToolTable& table) {
  table.add("get_capabilities", &getCapabilities);
  table.add("get_workspace", &getWorkspace);
  table.add("get_apps", &getApps);
  table.add("get_inventory", &getInventory);
  table.add("get_layout_diff", &getLayoutDiff);
  table.add("get_analysis", &getAnalysis);
  table.add("get_preferences", &getPreferences);
  table.add("get_diagnostics", &getDiagnostics);
}

// Gathers the read-side groups for the standard table. As a later registration replaces an earlier
// one, a name used in two groups would end up with the handler of the later group.
void addQueryTools(AgentToolTable& table) {
  addStatusTools(table);
  addWorkspaceQueryTools(table);
  addActivityQueryTools(table);
  addSessionTools(table);
}

}  // namespace tessaloom::agent
