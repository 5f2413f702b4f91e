/*
 * Tells whether an overlay point falls on the walkthrough's callout, and turns a left press and
 * its release on one button into a navigation. Routing maps the event's window point through the
 * weakly held view, looks for the button under it, and carries the press from mouse down to mouse
 * up in `arrowPress`.
 */
#include "TessaloomApp/ui/walkthrough/WorkspaceWalkthroughNavigationHitRegion.h"

namespace tessaloom::ui::walkthrough {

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
      // Copied and cleared before `navigate` runs, so a callback that routes another event finds
      // no press in progress.
      const ArrowPress press = *arrowPress;
      arrowPress.reset();
      const bool allowed = press.target == Target::back ? canGoBack : canGoNext;
      // A press recorded at instruction 3 and released at 4 is used up without navigating; so is a
      // release over no button, since an empty `under` equals no target.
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
      // A press elsewhere drops a recorded one whose release did not arrive, so a later release
      // cannot complete it.
      arrowPress.reset();
      return false;
    default: return false;
  }
}

}  // namespace tessaloom::ui::walkthrough
