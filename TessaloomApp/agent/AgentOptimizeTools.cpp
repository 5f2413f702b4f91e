// Starting the owner's optimisation for an agent, and the local check of whether the
// working draft could be handed to the Apply flow and what it would change. Neither talks
// to the phone.
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/agent/AgentEditRunner.h"
#include "TessaloomApp/agent/AgentOperationStatus.h"
#include "TessaloomApp/agent/AgentPreferences.h"
#include "TessaloomApp/agent/WorkspaceAgentToolDispatcher.h"
#include "TessaloomApp/workspace/WorkspaceAnalysis.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "agent-protocol/AgentErrorCodes.h"
#include "agent-protocol/AgentIPCError.h"

namespace tessaloom::agent {

namespace {

using workspace::AgentActionError;

// Checks everything that can refuse the request before the first setter runs, so a refused call
// leaves the owner's mode, placement and switches as they were.
JSONValue optimizeLayout(WorkspaceAgentToolDispatcher& tools, const JSONValue& arguments) {
  const auto mode = parseOrganizationMode(arguments.member("mode").stringValue());
  const auto placement = parsePlacement(arguments.member("placement").stringValue());
  // A missing, non-text or unknown value of either argument ends here; there is no default for
  // mode or placement.
  if (!mode || !placement) throw AgentActionError(AgentActionError::Case::invalid);

  workspace::WorkspaceModel& model = tools.model();
  // Asks about the requested mode, because the model still holds the previous one at this point.
  const std::vector<std::string> blockers = model.analysis().previewBlockers(*mode);
  if (!blockers.empty()) {
    std::string message;
    // Joins with single spaces and no leading one: "A." and "B." become "A. B.".
    for (const std::string& reason : blockers) message += (message.empty() ? "" : " ") + reason;
    return makeAgentError(AgentErrorCode::kNotReady, message, true,
                          "Load activity and resolve reported constraints, then retry with the current revision.");
  }

  model.analysis().setOrganizationMode(*mode);
  model.analysis().setPlacementPreference(*placement);
  // Both switches are optional: an argument that is absent or not a boolean keeps the current
  // setting.
  if (const auto keep = arguments.member("keepDockAppsUnchanged").boolValue())
    model.analysis().setKeepDockAppsUnchanged(*keep);
  if (const auto minimizes = arguments.member("pageOrderMinimizesSwipes").boolValue()) {
    model.analysis().setPageOrderMinimizesSwipes(*minimizes);
  }
  // Takes no arguments, so the setters above must have run first for the request to count.
  model.analysis().optimize();
  // Reports what the model says after the call instead of assuming success: started is false when
  // analyzing did not turn on.
  return JSONValue(JSONObject{
      {"started", JSONValue(model.analysis().analyzing.get())},
      {"operations", JSONValue(activeOperations(model, tools.cancellationRequests()))},
      {"nextAction", JSONValue("Poll get_status until analyzing is false, then get_workspace and get_analysis.")},
  });
}

// The checks run from the most to the least blocking, and the first that applies gives the reply.
// The arguments are ignored, and the draft is assessed without opening a prompt or starting a
// write.
JSONValue prepareApply(WorkspaceAgentToolDispatcher& tools, const JSONValue&) {
  workspace::WorkspaceModel& model = tools.model();
  // Comes before the capture test because a Read may still be loaded after a write; that older
  // Read must not be enough to prepare another change.
  if (model.apply().requiresFreshReadAfterWrite.get()) {
    return makeAgentError(AgentErrorCode::kReadRequired, model.apply().applyAvailabilityMessage().value_or(""), true,
                          "Preserve the earlier recovery evidence. Review get_recovery_state, then read_iphone before "
                          "preparing a new change; a new Read does not prove an earlier write was harmless.");
  }
  if (!model.readSession().capture.get()) {
    return makeAgentError(AgentErrorCode::kNotLoaded, "Read the intended iPhone before preparing Apply.", false,
                          "Call get_device_readiness, then read_iphone through the configured reader.");
  }
  // An unedited draft is a normal result with admitted false, not an agent error, so a client has
  // to look at admitted.
  if (model.apply().hasNothingToApply()) {
    return JSONValue(JSONObject{
        {"admitted", JSONValue(false)},
        {"changed", JSONValue(false)},
        {"phoneWriteStarted", JSONValue(false)},
        {"reason", JSONValue("Nothing to apply yet. Make a change to your layout first.")},
        {"nextAction",
         JSONValue("Edit the working draft, or use get_workspace to inspect it. Apply writes the draft's cells, "
                   "including empty ones you leave; do not Apply the unedited packed Read to recreate the phone's "
                   "unknown original gaps.")},
    });
  }
  // Reached only with a loaded Read, no fresh Read required and something to apply.
  const workspace::WorkspaceApplyPreview preview = model.apply().currentApplyAssessment(false);
  JSONArray changedPageIDs;
  for (const std::string& id : preview.proposal.changedPageIDs()) changedPageIDs.emplace_back(id);
  return JSONValue(JSONObject{
      {"admitted", JSONValue(true)},
      {"changed", JSONValue(true)},
      {"phoneWriteStarted", JSONValue(false)},
      {"changedPageIDs", JSONValue(std::move(changedPageIDs))},
      {"requiresNativeConfirmation", JSONValue(true)},
      {"limitations",
       model.apply().applyRecoveryExplanation ? JSONValue(*model.apply().applyRecoveryExplanation) : JSONValue()},
  });
}

}  // namespace

// The names given here are the ones under which the table finds the tools, so they must match what
// clients send.
void addOptimizeTools(AgentToolTable& table) {
  table.add("optimize_layout", immediateTool<optimizeLayout>);
  table.add("prepare_apply", immediateTool<prepareApply>);
}

}  // namespace tessaloom::agent
