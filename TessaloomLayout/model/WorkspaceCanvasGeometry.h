// Magnification and scrolling of the workspace canvas.
//
// Two magnifications are independent of each other: the layout zoom sizes the page
// pictures within the window (stepped by the zoom commands or fitted to the window),
// and the canvas scale is the scroll view's own magnification. A normalized centre
// remembers which part of the content is in view so the view can be restored after the
// content or the magnification changes; the scroll geometry turns such requests into a
// scroll origin that stays inside the content. All values are points unless stated;
// nothing here fails, odd inputs fall back to neutral values.
#pragma once

#include "TessaloomLayout/model/CanvasGeometry.h"

namespace tessaloom::model {

// The zoom of the page pictures, always within 0.65 ... 2.5.
class WorkspaceLayoutZoom {
 public:
  static constexpr double minimumScale = 0.65;
  static constexpr double maximumScale = 2.5;
  static constexpr double stepFactor = 1.15;

  WorkspaceLayoutZoom() = default;
  // The scale passed through `clamped`.
  explicit WorkspaceLayoutZoom(double scale) : scale_(clamped(scale)) {}

  double scale() const { return scale_; }

  // A non-finite scale gives 1; anything else is limited to 0.65 ... 2.5.
  static double clamped(double scale);

  // One step larger, but never beyond `limit` (itself clamped).
  void zoomIn(double limit);
  // One step smaller.
  void zoomOut();
  void reset() { scale_ = 1; }

  // The zoom at which one page picture fills the window height less the chrome.
  static double heightFittingScale(double windowHeight);
  // The zoom at which the page pictures fit a window of this size. A window too low to
  // show the column at zoom 1 never zooms beyond 1; the width only caps larger zooms.
  static double fittingScale(double width, double height);

  bool operator==(const WorkspaceLayoutZoom&) const = default;

 private:
  double scale_ = 1;
};

// The centre of the visible part of the canvas as a fraction of the content, each
// coordinate within 0 ... 1.
class WorkspaceCanvasNormalizedCenter {
 public:
  WorkspaceCanvasNormalizedCenter() = default;
  // Each coordinate: non-finite gives 0.5, anything else is limited to 0 ... 1.
  WorkspaceCanvasNormalizedCenter(double x, double y);

  // The centre of `visibleRect` relative to the content; (0.5, 0.5) when the content
  // has no positive finite size or the rectangle has a non-finite edge.
  static WorkspaceCanvasNormalizedCenter fromVisibleRect(const Rect& visibleRect, Size contentSize);

  double x() const { return x_; }
  double y() const { return y_; }

  bool operator==(const WorkspaceCanvasNormalizedCenter&) const = default;

 private:
  double x_ = 0.5;
  double y_ = 0.5;
};

// The scroll view's magnification, always within 1 ... 4.
class WorkspaceCanvasGeometry {
 public:
  static constexpr double minimumScale = 1;
  static constexpr double maximumScale = 4;

  struct UnscaledSize {
    double width = 0;
    double height = 0;
    double scale = 1;
    bool operator==(const UnscaledSize&) const = default;
  };

  WorkspaceCanvasGeometry() = default;
  explicit WorkspaceCanvasGeometry(double scale) : scale_(limitedScale(scale)) {}

  double scale() const { return scale_; }

  // Non-finite or at most 1 gives 1; above 4 gives 4.
  static double limitedScale(double scale);
  // A size at `scale` in unmagnified points: each dimension that is not positive and
  // finite counts as 0, both are divided by the limited scale, which is returned too.
  static UnscaledSize unscaledSize(double width, double height, double scale);

  bool operator==(const WorkspaceCanvasGeometry&) const = default;

 private:
  double scale_ = 1;
};

// Scroll origins kept inside the content. Sizes that are not positive and finite count
// as 0; scales are limited as by WorkspaceCanvasGeometry::limitedScale.
namespace WorkspaceCanvasScrollGeometry {

// The origin limited to 0 ... max(content - viewport, 0) on each axis; a non-finite
// coordinate becomes 0.
Point clampedOrigin(Point origin, Size contentSize, Size viewportSize);
// The same for a viewport shown at a canvas scale (the viewport shows its size / scale).
Point clampedOrigin(Point origin, Size contentSize, Size viewportSize, double scale);
// The origin that keeps `documentPoint` under `viewportPoint` at the given scale.
Point originKeeping(Point documentPoint, Point viewportPoint, Size contentSize, Size viewportSize, double scale);
// The origin that puts the normalized centre of the content in the middle of the
// viewport as far as the content allows.
Point originCentering(const WorkspaceCanvasNormalizedCenter& center, Size contentSize, Size viewportSize, double scale);

}  // namespace WorkspaceCanvasScrollGeometry

}  // namespace tessaloom::model
