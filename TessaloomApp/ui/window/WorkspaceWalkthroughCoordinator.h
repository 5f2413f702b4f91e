// What the workspace window, its top bar and its pages column ask of a running guided
// walkthrough. Only the practice window has one; the owner's window has none, so every
// user holds it as an optional pointer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomLayout/model/LayoutElements.h"

namespace tessaloom::workspace {
class WorkspaceModel;
}

namespace tessaloom::ui::window {

// One instruction of the walkthrough: its name ("read", "addPage", "simulatedApply",
// "complete", ...) and the anchor it points at, when it points at one.
struct WorkspaceWalkthroughCue {
  std::string name;
  std::optional<std::string> anchor;
};

class WorkspaceWalkthroughCoordinator {
 public:
  virtual ~WorkspaceWalkthroughCoordinator() = default;

  // 0 … 36: selects the current instruction.
  virtual int instructionIndex() const = 0;
  // The 0-based step of the current instruction (the progress label counts 11 steps).
  virtual int lessonIndex() const = 0;
  // 0 while the first cue shows, 2 at the closing cue, else 1.
  virtual int step() const = 0;
  // The cue shown now for the model's state.
  virtual WorkspaceWalkthroughCue displayedCue(const workspace::WorkspaceModel& model) const = 0;
  virtual bool canNavigate(const workspace::WorkspaceModel& model) const = 0;
  virtual void goBack(workspace::WorkspaceModel& model) = 0;
  virtual void goNext(workspace::WorkspaceModel& model) = 0;
  virtual bool isPreparingSkippedComparison() const = 0;
  // Prepares the sample-only Apply summary the simulated Apply dialog shows.
  virtual void prepareSimulatedApply() = 0;
};

// The last free 1 × 1 cell of a grid, searching the rows from the bottom and each row from
// the right; cells covered by a placement are not free.
std::optional<model::CellRect> lastFreeSampleCell(int64_t columns, int64_t rows,
                                                  const std::vector<model::Placement>& placements);

}  // namespace tessaloom::ui::window
