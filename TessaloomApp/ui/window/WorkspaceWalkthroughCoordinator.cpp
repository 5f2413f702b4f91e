/*
 * Decides which pointer events belong to the walkthrough's callout, and finds an uncovered grid
 * cell. Event points arrive in window coordinates and are converted through the overlay view
 * before being compared with the frames. A button press is remembered from mouse down to mouse up,
 * and navigation happens only on release.
 */
#include "TessaloomApp/ui/window/WorkspaceWalkthroughCoordinator.h"

namespace tessaloom::ui::window {

bool WorkspaceWalkthroughNavigationHitRegion::containsNavigationHit(model::Point overlayPoint) const {
  if (calloutFrame && calloutFrame->contains(overlayPoint)) return true;
  if (pointerFrame && pointerFrame->contains(overlayPoint)) return true;
  for (const auto& [target, frame] : targetFrames) {
    if (frame.contains(overlayPoint)) return true;
  }
  return false;
}

bool WorkspaceWalkthroughNavigationHitRegion::routeNavigationEvent(const canvas::PointerEvent& event,
                                                                   int instructionIndex, bool canGoBack, bool canGoNext,
                                                                   const std::function<void(Target)>& navigate) {
  const std::shared_ptr<const WorkspaceWalkthroughOverlayView> view = overlayView.lock();
  if (!view) return false;
  // Both in no window counts as the same window.
  if (event.window != view->window()) return false;
  const model::Point point = view->fromWindow(event.windowPoint);
  std::optional<Target> under;
  for (const auto& [target, frame] : targetFrames) {
    if (frame.contains(point)) {
      under = target;
      break;
    }
  }
  switch (event.type) {
    case canvas::PointerEventType::leftMouseDragged: return arrowPress.has_value();
    case canvas::PointerEventType::leftMouseUp: {
      if (!arrowPress) return false;
      const ArrowPress press = *arrowPress;
      // Cleared before navigating, so a callback that routes another event finds no press in
      // progress.
      arrowPress.reset();
      const bool allowed = press.target == Target::back ? canGoBack : canGoNext;
      // A press on Next at instruction 4 released at instruction 5 is still used, but does not
      // navigate.
      if (press.instructionIndex == instructionIndex && under == press.target && allowed && navigate) {
        navigate(press.target);
      }
      return true;
    }
    case canvas::PointerEventType::leftMouseDown:
      if (under) {
        arrowPress = ArrowPress{*under, instructionIndex};
        return true;
      }
      // Drops a press whose release never arrived, so a later release cannot complete it.
      arrowPress.reset();
      return false;
    default: return false;
  }
}

// With 4 columns and 6 rows, the search starts at column 3, row 5; if that is covered, it tries
// column 2, row 5. A full grid, or one without rows or columns, gives none.
std::optional<model::CellRect> lastFreeSampleCell(int64_t columns, int64_t rows,
                                                  const std::vector<model::Placement>& placements) {
  for (int64_t row = rows - 1; row >= 0; --row) {
    for (int64_t column = columns - 1; column >= 0; --column) {
      const model::CellRect cell{column, row, 1, 1};
      bool covered = false;
      for (const model::Placement& placement : placements) {
        if (placement.cells.overlaps(cell)) {
          covered = true;
          break;
        }
      }
      if (!covered) {
        return cell;
      }
    }
  }
  return std::nullopt;
}

}  // namespace tessaloom::ui::window
