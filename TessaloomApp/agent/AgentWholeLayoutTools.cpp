// The agent tools that act on the working layout as a whole: install a layout the agent
// composed from the working view, score one without installing it, check the working
// layout against the hard and the Apply rules, step back through the shared history, and
// put a saved Read into the draft.
#include <optional>
#include <string>
#include <utility>

#include "TessaloomApp/agent/AgentEditRunner.h"
#include "TessaloomApp/agent/AgentToolHelpers.h"
#include "TessaloomApp/agent/AgentWorkspaceView.h"
#include "TessaloomApp/agent/WorkspaceAgentToolDispatcher.h"
#include "TessaloomApp/agent/projections/AgentLayoutDiff.h"
#include "TessaloomApp/agent/projections/AgentLayoutIssues.h"
#include "TessaloomApp/agent/projections/AgentLayoutParsing.h"
#include "TessaloomApp/workspace/WorkspaceAnalysis.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "TessaloomLayout/editor/LayoutValidator.h"
#include "TessaloomLayout/model/QualifiedWidgetAnchors.h"
#include "agent-protocol/AgentErrorCodes.h"
#include "agent-protocol/AgentIPCError.h"

namespace tessaloom::agent {

namespace {

using workspace::AgentActionError;

constexpr const char* kUseCurrentIdentifiers = "Call get_workspace and use its current identifiers and revision.";

// Every widget placement of `candidate` that is not exactly where the baseline page of the
// same identifier has it must start on a supported anchor; the first refusal is thrown.
void checkWidgetAnchors(const model::Layout& candidate, const model::Layout& baseline, const model::Layout* captured) {
  for (const model::Page& page : *candidate.pages) {
    const model::Page* baselinePage = nullptr;
    for (const model::Page& other : *baseline.pages) {
      // Pages are matched by identifier, not by position, so reordering pages does not make their
      // widgets count as moved.
      if (model::sameText(other.id, page.id)) baselinePage = &other;
    }
    for (const model::Placement& placement : *page.placements) {
      if (placement.item.kind != model::Item::Kind::widget) continue;
      if (baselinePage != nullptr) {
        bool unchanged = false;
        for (const model::Placement& kept : *baselinePage->placements) {
          // The item and its whole cell rectangle must both match. A widget that keeps its column
          // and row but changes size is checked like a new one.
          if (kept.item == placement.item && kept.cells == placement.cells) unchanged = true;
        }
        // Lets a widget that already sits off an anchor stay there. One at column 1, row 1 passes
        // while it keeps those cells, but moved to column 1, row 3 it goes through the check
        // below. On a page with no baseline counterpart, every widget is checked.
        if (unchanged) continue;
      }
      const model::CellRect& cells = placement.cells;
      if (auto refusal = model::QualifiedWidgetAnchors::refusalForPlacing(
              placement.item.id, page.id, cells.column, cells.row, cells.width, cells.height, baseline, captured)) {
        throw std::move(*refusal);
      }
    }
  }
}

// Points into the capture the model holds, so the result must not be kept across a call that may
// replace the capture; nullptr when nothing is captured.
const model::Layout* capturedLayout(const workspace::WorkspaceModel& model) {
  const auto& capture = model.readSession().capture.get();
  return capture ? &capture->layout : nullptr;
}

// Answers a copy of the working layout or throws notLoaded, so callers need no check of their own
// and can hold the copy as a "before" state while the draft changes.
model::Layout requireWorkingLayout(const workspace::WorkspaceModel& model) {
  std::optional<model::Layout> layout = model.draft().workingLayout();
  if (!layout) throw AgentActionError(AgentActionError::Case::notLoaded);
  return std::move(*layout);
}

JSONValue replaceWorkingLayout(WorkspaceAgentToolDispatcher& tools, const JSONValue& arguments) {
  workspace::WorkspaceModel& model = tools.model();
  return runAgentEdit(model, arguments, [&](editor::LayoutEditor& editor) {
    // Passing true refuses a layout labelled "current" or "initial", so a read-only view cannot be
    // installed as the draft under its own label.
    const JSONValue bare = stripReturnedLayoutEnvelope(model, arguments.member("layout"), true);
    // A copy, so the parser and the anchor check both compare with the layout as it was before the
    // replacement.
    const model::Layout baseline = editor.current();
    const model::Layout candidate = parseAgentWorkingLayout(bare, baseline);
    // Runs before replaceCurrent, because it reports a refusal by throwing: a refused candidate
    // then leaves the editor's current layout as it was.
    checkWidgetAnchors(candidate, baseline, capturedLayout(model));
    editor.replaceCurrent(candidate);
    return JSONObject{};
  });
}

JSONValue evaluateLayout(WorkspaceAgentToolDispatcher& tools, const JSONValue& arguments) {
  workspace::WorkspaceModel& model = tools.model();
  const model::Layout working = requireWorkingLayout(model);
  // Passing false also accepts a layout labelled "current" or "initial", since scoring installs
  // nothing. A stale session or revision is still refused.
  const JSONValue bare = stripReturnedLayoutEnvelope(model, arguments.member("layout"), false);
  const model::Layout candidate = parseAgentWorkingLayout(bare, working);
  // The candidate is judged as a manual change from the working layout, at the editing stage
  // rather than as a complete proposal.
  const editor::LayoutIssues issues = editor::LayoutValidator::validateProposal(
      candidate, working, editor::LayoutOperation::manual(), editor::ValidationStage::editing);

  // Stays null when there is no analysis activity or the estimate yields no cost, so a missing
  // cost is never reported as zero.
  JSONValue cost;
  if (const auto& activity = model.analysis().analysisActivity.get()) {
    const optimizer::LayoutSwipeEstimate estimate = estimateSwipes(candidate, activity->activity);
    if (estimate.cost) cost = JSONValue(*estimate.cost);
  }
  // Must be worked out before `cost` is moved into the reply below.
  const bool canModel = !cost.isNull();
  return JSONValue(JSONObject{
      {"validation", layoutIssuesJSON(issues)},
      {"diff", layoutDiffJSON(working, candidate)},
      {"modeledSwipeCost", std::move(cost)},
      {"canModelSwipes", JSONValue(canModel)},
      {"limitations", JSONValue("Evaluation does not change the draft or authorize device Apply.")},
  });
}

JSONValue validateLayout(WorkspaceAgentToolDispatcher& tools, const JSONValue&) {
  workspace::WorkspaceModel& model = tools.model();
  const model::Layout working = requireWorkingLayout(model);
  // The reply keeps three judgements apart: the editor's rules at two stages, the workspace's own
  // message about Apply (null when there is none), and folder pages with gaps. A layout can have
  // no editing issues and still be listed under the Apply blockers.
  const std::optional<std::string> applyHelp = model.apply().applyAvailabilityMessage();
  return JSONValue(JSONObject{
      {"editingIssues", layoutIssuesJSON(editor::LayoutValidator::issues(working, editor::ValidationStage::editing))},
      {"completeProposalIssues",
       layoutIssuesJSON(editor::LayoutValidator::issues(working, editor::ValidationStage::completeProposal))},
      {"applyHelp", applyHelp ? JSONValue(*applyHelp) : JSONValue()},
      {"applyBlockers", JSONValue(sparseFolderPageIssues(working))},
  });
}

JSONValue undoEdit(WorkspaceAgentToolDispatcher& tools, const JSONValue& arguments) {
  workspace::WorkspaceModel& model = tools.model();
  // An empty history is answered with an error value, not an exception, and is tested before the
  // layout is copied.
  if (!model.draft().canUndo())
    return makeAgentError(AgentErrorCode::kNotReady, "There is no draft edit to undo.", false, kUseCurrentIdentifiers);
  // Copied before the undo, because the edit result is made from the layouts on both sides of it.
  const model::Layout before = requireWorkingLayout(model);
  model.draft().undoEdit();
  return JSONValue(makeEditResult(before, requireWorkingLayout(model), includesDetails(arguments)));
}

JSONValue resetDraft(WorkspaceAgentToolDispatcher& tools, const JSONValue& arguments) {
  workspace::WorkspaceModel& model = tools.model();
  // With no layout loaded this throws before the reset is attempted. Unlike undo, there is no test
  // for whether the draft has any edits.
  const model::Layout before = requireWorkingLayout(model);
  model.draft().resetDraft();
  return JSONValue(makeEditResult(before, requireWorkingLayout(model), includesDetails(arguments)));
}

JSONValue loadRecentRead(WorkspaceAgentToolDispatcher& tools, const JSONValue& arguments) {
  workspace::WorkspaceModel& model = tools.model();
  const std::string& readID = requiredString(arguments, "readID");
  const model::Layout before = requireWorkingLayout(model);
  const bool restored = model.readSession().restoreSavedRead(readID);
  const std::optional<model::Layout> after = model.draft().workingLayout();
  // Read after the restore, so a message set by it is picked up. The same text serves as the error
  // message on failure and as "notes" on success.
  const std::optional<std::string> notes = model.draft().editMessage.get();
  // Both conditions are needed: the restore has to report success, and there has to be a working
  // layout to describe as the result.
  if (!restored || !after) {
    return makeAgentError(AgentErrorCode::kReadUnavailable, notes.value_or("That saved Read can't be restored."), false,
                          "Call list_recent_reads and choose a restorable readID.");
  }
  JSONObject reply{
      {"loaded", JSONValue(true)},
      {"started", JSONValue(false)},
      {"phoneWriteStarted", JSONValue(false)},
      {"notes", notes ? JSONValue(*notes) : JSONValue()},
      {"status", JSONValue("Saved Read loaded into the editable draft; no iPhone write was made.")},
      {"nextAction", JSONValue("Review or edit the draft, then use prepare_apply and request_apply for a separately "
                               "confirmed iPhone change.")},
  };
  // Members of the edit result are merged last and replace reply members of the same name.
  for (auto& [key, value] : makeEditResult(before, *after, includesDetails(arguments))) {
    reply.insert_or_assign(key, std::move(value));
  }
  return JSONValue(std::move(reply));
}

}  // namespace

// These tools finish without suspending and return a plain JSONValue; immediateTool adapts them to
// the handler type the table stores.
void addWholeLayoutTools(AgentToolTable& table) {
  table.add("replace_working_layout", immediateTool<replaceWorkingLayout>);
  table.add("evaluate_layout", immediateTool<evaluateLayout>);
  table.add("validate_layout", immediateTool<validateLayout>);
  table.add("undo_edit", immediateTool<undoEdit>);
  table.add("reset_draft", immediateTool<resetDraft>);
  table.add("load_recent_read", immediateTool<loadRecentRead>);
}

}  // namespace tessaloom::agent
