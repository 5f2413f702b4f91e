// Where the callout's card, its pointer and its Back and Next buttons are, in the overlay
// view's coordinates, so that presses on them reach the walkthrough before the practice
// canvas takes them. A press on Back or Next navigates only when it is released over the
// same button during the same instruction.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "TessaloomApp/ui/canvas/PointerEvent.h"
#include "TessaloomLayout/model/CanvasGeometry.h"

namespace tessaloom::ui::walkthrough {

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
  // The Back and Next buttons.
  std::map<Target, model::Rect> targetFrames;
  // The card, without the strip its pointer stands in.
  std::optional<model::Rect> calloutFrame;
  // The pointer triangle.
  std::optional<model::Rect> pointerFrame;
  // A Back or Next press in progress.
  std::optional<ArrowPress> arrowPress;

  // The overlay point lies on the card, its pointer or a button.
  bool containsNavigationHit(model::Point overlayPoint) const;
  // Whether the event was used. Left presses on a button are recorded and used; drags are
  // used while a press is recorded; a release with a recorded press is used and runs
  // `navigate` when it comes up over the pressed button at `instructionIndex` and that
  // direction is allowed. Events of another window than the overlay's are not used.
  bool routeNavigationEvent(const canvas::PointerEvent& event, int instructionIndex, bool canGoBack, bool canGoNext,
                            const std::function<void(Target)>& navigate);
};

}  // namespace tessaloom::ui::walkthrough
