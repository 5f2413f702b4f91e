// The live views against which the pages column measures window points: the marquee overlay
// over the whole workspace, the area where a marquee may start, the analysis panel that
// blocks it, the page row's pointer surface and the App Bank's. The Qt window implements it
// over its widgets, held weakly; a view that is gone answers none, false or nothing.
//
// Window points are in the coordinates of the window the event was sent to. Overlay points
// are the marquee's own coordinates; page row points are the row's canvas points (pages side
// by side, tops at y = 0) and App Bank points the App Bank's, both unmagnified.
#pragma once

#include <optional>
#include <vector>

#include "TessaloomApp/ui/canvas/PointerEvent.h"
#include "TessaloomLayout/model/CanvasGeometry.h"

namespace tessaloom::ui::window {

class WorkspacePointerRegions {
 public:
  virtual ~WorkspacePointerRegions() = default;

  // ---- The marquee overlay ------------------------------------------------------------------
  // A window point in overlay coordinates; none when the overlay is gone or in no window,
  // the point is not finite or it lies outside the overlay's bounds.
  virtual std::optional<model::Point> localPoint(model::Point windowPoint) const = 0;
  // The same conversion without the bounds check.
  virtual std::optional<model::Point> overlayPoint(model::Point windowPoint) const = 0;
  // The analysis panel's bounds in overlay coordinates; none when the panel or the overlay
  // is gone, or they are not in the same window.
  virtual std::optional<model::Rect> obstacleRect() const = 0;
  // Where a marquee may exist, in overlay coordinates: the visible part of the start area
  // within the overlay's bounds, cut off at the obstacle's left edge; none when a view is
  // gone, they are not in one window, or nothing is left.
  virtual std::optional<model::Rect> startRect(const std::optional<model::Rect>& obstacle) const = 0;
  // The frames of the visible controls of the overlay's window in overlay coordinates, in
  // the order they are met walking the window's widgets; empty frames are left out.
  virtual std::vector<model::Rect> controlFrames() const = 0;
  // Whether a marquee may start at a window point: the point lies in the overlay (localPoint)
  // and inside startRect(obstacle).
  bool allowsStart(model::Point windowPoint, const std::optional<model::Rect>& obstacle) const {
    const std::optional<model::Point> point = localPoint(windowPoint);
    if (!point) return false;
    const std::optional<model::Rect> area = startRect(obstacle);
    return area && area->contains(*point);
  }

  // ---- The page row and the App Bank ----------------------------------------------------------
  // A window point in page row points, without a bounds check; none when the row is gone or
  // in no window, or the point is not finite.
  virtual std::optional<model::Point> pagePoint(model::Point windowPoint) const = 0;
  // The page row's bounds in page row points; none when the row is gone.
  virtual std::optional<model::Rect> pageBounds() const = 0;
  // A window point in App Bank coordinates; none when the App Bank is gone, in no window, or
  // the point lies outside its bounds or its visible part.
  virtual std::optional<model::Point> bankPoint(model::Point windowPoint) const = 0;
  // Both the page row and the App Bank are there.
  virtual bool hasPageAndBankViews() const = 0;
  // A rectangle of the page row, or of the App Bank, in overlay coordinates; none when a
  // view is gone or the view and the overlay are not in the same window.
  virtual std::optional<model::Rect> pageRectInOverlay(const model::Rect& rowRect) const = 0;
  virtual std::optional<model::Rect> bankRectInOverlay(const model::Rect& bankRect) const = 0;

  // ---- Clicks -----------------------------------------------------------------------------------
  // Whether a mouse-down ends the Optimize highlight of `window`: left, right and other
  // presses in that window or in a dialog on it, except a left press on the organization
  // mode's picker or its help button.
  virtual bool clearsOptimizeHighlight(const canvas::PointerEvent& event, canvas::WindowId window) const = 0;
};

}  // namespace tessaloom::ui::window
