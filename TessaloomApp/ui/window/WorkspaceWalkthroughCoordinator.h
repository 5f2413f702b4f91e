// What the workspace window, its top bar and its pages column ask of a running guided
// walkthrough. Only the practice window has one; the owner's window has none, so every
// user holds it as an optional pointer.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/ui/canvas/PointerEvent.h"
#include "TessaloomApp/workspace/WorkspaceApplyPresentation.h"
#include "TessaloomLayout/model/CanvasGeometry.h"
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

enum class WorkspaceWalkthroughNavigationTarget { back, next };

// The view the walkthrough's callout is drawn in, as its navigation hit region measures
// through it.
class WorkspaceWalkthroughOverlayView {
 public:
  virtual ~WorkspaceWalkthroughOverlayView() = default;
  // The window the view is in; none while it is in none.
  virtual std::optional<canvas::WindowId> window() const = 0;
  // A point of that window in the view's coordinates.
  virtual model::Point fromWindow(model::Point windowPoint) const = 0;
};

// Where the callout's card, its pointer and its Back and Next buttons are, in the overlay
// view's coordinates, so that presses on them reach the walkthrough before the canvas takes
// them. A press on Back or Next navigates only when it is released over the same button
// during the same instruction.
class WorkspaceWalkthroughNavigationHitRegion {
 public:
  using Target = WorkspaceWalkthroughNavigationTarget;
  struct ArrowPress {
    Target target = Target::back;
    int instructionIndex = 0;
    bool operator==(const ArrowPress&) const = default;
  };

  // Held weakly: a view that is gone takes no clicks.
  std::weak_ptr<const WorkspaceWalkthroughOverlayView> overlayView;
  std::map<Target, model::Rect> targetFrames;
  std::optional<model::Rect> calloutFrame;
  std::optional<model::Rect> pointerFrame;
  // A Back or Next press in progress.
  std::optional<ArrowPress> arrowPress;

  // The overlay point lies on the card, its pointer or a button.
  bool containsNavigationHit(model::Point overlayPoint) const;
  // Whether the event was used. Left presses on a button are recorded and used; drags are
  // used while a press is recorded; a release with a recorded press is used and runs
  // `navigate` when it comes up over the pressed button at `instructionIndex` and that
  // direction is allowed.
  bool routeNavigationEvent(const canvas::PointerEvent& event, int instructionIndex, bool canGoBack, bool canGoNext,
                            const std::function<void(Target)>& navigate);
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

  // ---- The walkthrough's sheets in the practice window. A coordinator that shows neither
  // keeps these answers.
  // The simulated Apply dialog is up; the window hides it by setting false.
  virtual bool isShowingSimulatedApply() const { return false; }
  virtual void setShowingSimulatedApply(bool) {}
  // What the simulated Apply dialog summarises, once prepared.
  virtual std::optional<workspace::WorkspaceApplyChangeSummary> simulatedApplySummary() const { return std::nullopt; }
  // Why Back or Next could not be followed; the window clears it.
  virtual std::optional<std::string> navigationError() const { return std::nullopt; }
  virtual void setNavigationError(std::optional<std::string>) {}
  // When the current cue is the simulated Apply and its dialog shows: hides the dialog and
  // moves on to the closing lesson.
  virtual void finishSimulatedApply() {}

  // Where the callout publishes its frames; one per coordinator.
  WorkspaceWalkthroughNavigationHitRegion& navigationHitRegion() { return navigationHitRegion_; }
  const WorkspaceWalkthroughNavigationHitRegion& navigationHitRegion() const { return navigationHitRegion_; }

 private:
  WorkspaceWalkthroughNavigationHitRegion navigationHitRegion_;
};

// The last free 1 × 1 cell of a grid, searching the rows from the bottom and each row from
// the right; cells covered by a placement are not free.
std::optional<model::CellRect> lastFreeSampleCell(int64_t columns, int64_t rows,
                                                  const std::vector<model::Placement>& placements);

}  // namespace tessaloom::ui::window
