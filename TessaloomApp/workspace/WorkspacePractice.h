// The practice part of the workspace model: what the walkthrough's lessons watch and set
// (the practice actions, the mode comparison and its results, the device control a lesson
// offers) and the lesson presets. Owned by the WorkspaceModel it refers back to.
#pragma once

#include <map>
#include <optional>

#include "TessaloomApp/workspace/WorkspaceModelTypes.h"
#include "TessaloomApp/workspace/WorkspacePracticePreset.h"
#include "TessaloomLayout/editor/LayoutIssue.h"
#include "TessaloomLayout/model/CanvasGeometry.h"
#include "platform/crypto/Uuid.h"
#include "platform/exec/Published.h"

namespace tessaloom::workspace {

class WorkspaceModel;

class WorkspacePractice {
 public:
  explicit WorkspacePractice(WorkspaceModel& model) : model_(model) {}
  WorkspacePractice(const WorkspacePractice&) = delete;
  WorkspacePractice& operator=(const WorkspacePractice&) = delete;

  exec::Published<std::optional<crypto::Uuid>> practiceCarrySeatRequest;
  exec::Published<std::optional<WorkspacePracticeActionEvent>> successfulPracticeAction;
  exec::Published<bool> practiceModeComparisonActive{false};
  exec::Published<std::map<editor::OrganizationMode, WorkspacePracticeModeResult>> practiceModeResults;
  exec::Published<bool> preparingPracticeModeResultsForWalkthroughSkip{false};
  exec::Published<std::optional<WorkspacePracticeDeviceControl>> practiceDeviceControl{
      WorkspacePracticeDeviceControl::read};

  // Puts the practice workspace into a lesson's starting state: replaces the draft and the
  // session state at once, then reaches the lesson's carry and folder state through the
  // canvas's own gesture operations. Nothing outside a practice session. Throws the
  // editor's LayoutValidationError for a layout it refuses, before anything changes.
  // `comparisonActive` for the lessons that compare the two organisation modes.
  void installPracticePreset(const WorkspacePracticePreset& preset, bool comparisonActive);
  // Shows the comparison of both organisation modes, emptying the results when it was not
  // shown yet. Only in a practice session with an editor.
  void beginPracticeModeComparison();
  // In a practice session, reports `action` to the walkthrough as a new event.
  void reportPracticeAction(WorkspacePracticeAction action);
  // The canvas, drawing a carry with the pointer at `point`: answers a practice request to
  // seat what the hand holds at its centre under the pointer. Nothing while nothing is held;
  // the request then waits for the next call.
  void consumePracticeCarrySeatRequest(model::Point point);

 private:
  WorkspaceModel& model_;
};

}  // namespace tessaloom::workspace
