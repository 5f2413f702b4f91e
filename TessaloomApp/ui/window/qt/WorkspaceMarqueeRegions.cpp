/*
 * Converts pointer positions and widget rectangles between the window, the marquee overlay and the
 * magnified page row and App Bank. Points arrive in window coordinates and go through pointIn or
 * the bank region's own conversion; rectangles go out through localRect, from their widget to the
 * window and on to the overlay. Magnification is divided out of what comes in and multiplied into
 * what goes out. Widget geometry is read afresh on each call, so an answer holds only until the
 * layout changes.
 */
#include "TessaloomApp/ui/window/qt/WorkspaceMarqueeRegions.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTextEdit>
#include <algorithm>
#include <cmath>

#include "TessaloomApp/ui/canvas/qt/MagnifyingSurface.h"
#include "TessaloomApp/ui/canvas/qt/QtCanvasHost.h"
#include "TessaloomApp/ui/chrome/qt/OptimizeHighlightClicks.h"

namespace tessaloom::ui::window {

namespace {

using model::Point;
using model::Rect;

// The widget's window when the widget is shown in one that has a native window; else null.
QWidget* shownWindow(const QWidget* widget) {
  if (widget == nullptr || !widget->isVisible()) return nullptr;
  QWidget* window = widget->window();
  return window->windowHandle() != nullptr ? window : nullptr;
}

// The magnification the widget is drawn at: that of the nearest enclosing magnifying canvas.
double magnificationOf(const QWidget* widget) {
  const canvas::MagnifyingSurface* surface = canvas::enclosingMagnifyingSurface(widget);
  const double scale = surface != nullptr ? surface->magnification() : 1.0;
  // Callers divide by this value, so a zero, negative or non-finite magnification counts as 1.
  return std::isfinite(scale) && scale > 0 ? scale : 1.0;
}

Rect bounds(const QWidget& widget) {
  return Rect{0, 0, static_cast<double>(widget.width()), static_cast<double>(widget.height())};
}

Rect scaled(const Rect& rect, double factor) {
  return Rect{rect.x * factor, rect.y * factor, rect.width * factor, rect.height * factor};
}

// The common part of two rectangles; an empty rectangle when they do not overlap.
Rect intersection(const Rect& a, const Rect& b) {
  const double x = std::max(a.minX(), b.minX());
  const double y = std::max(a.minY(), b.minY());
  // Sizes stop at 0: the spans 0 to 10 and 15 to 20 give x 15 and width 0, not -5.
  return Rect{x, y, std::max(0.0, std::min(a.maxX(), b.maxX()) - x), std::max(0.0, std::min(a.maxY(), b.maxY()) - y)};
}

// The part of the widget that its ancestors up to the window do not clip away, in its own
// coordinates.
Rect visibleRect(const QWidget& widget) {
  Rect visible = bounds(widget);
  // Each ancestor's rectangle is brought into the widget's coordinates before the cut. A 200-wide
  // widget at x -30 in a 100-wide parent sees that parent from 30 to 130, and keeps just that
  // span. The window's own rectangle is the last one applied.
  for (const QWidget* child = &widget; !child->isWindow() && child->parentWidget() != nullptr;
       child = child->parentWidget()) {
    const QWidget* parent = child->parentWidget();
    const QPointF origin = widget.mapFrom(parent, QPointF(0, 0));
    visible = intersection(visible, Rect{origin.x(), origin.y(), static_cast<double>(parent->width()),
                                         static_cast<double>(parent->height())});
  }
  return visible;
}

// A point beyond the view's edges is still returned; only a view that is not on screen or a
// non-finite coordinate gives none.
std::optional<Point> pointIn(const QWidget* view, Point windowPoint) {
  QWidget* window = shownWindow(view);
  if (window == nullptr || !windowPoint.isFinite()) return std::nullopt;
  const QPointF local = view->mapFrom(window, QPointF(windowPoint.x, windowPoint.y));
  const Point point{local.x(), local.y()};
  if (!point.isFinite()) return std::nullopt;
  return point;
}

// The interactive widgets: buttons, text edits, combo boxes, sliders, spin boxes, tab bars.
bool isControl(const QWidget* widget) {
  return qobject_cast<const QAbstractButton*>(widget) != nullptr || qobject_cast<const QLineEdit*>(widget) != nullptr ||
         qobject_cast<const QTextEdit*>(widget) != nullptr || qobject_cast<const QPlainTextEdit*>(widget) != nullptr ||
         qobject_cast<const QComboBox*>(widget) != nullptr || qobject_cast<const QAbstractSlider*>(widget) != nullptr ||
         qobject_cast<const QAbstractSpinBox*>(widget) != nullptr || qobject_cast<const QTabBar*>(widget) != nullptr;
}

// An opacity effect leaves the widget visible as far as Qt's flags tell, so it needs its own test.
// A disabled effect does not count, because Qt then draws the widget as usual.
bool fullyTransparent(const QWidget* widget) {
  const auto* effect = qobject_cast<const QGraphicsOpacityEffect*>(widget->graphicsEffect());
  return effect != nullptr && effect->isEnabled() && effect->opacity() <= 0;
}

// Depth first, each widget before its children, children in order; hidden and fully
// transparent widgets are skipped with everything inside them, and so are other windows.
void collectControls(const QWidget& widget, const QWidget& window, const QWidget& overlay, std::vector<Rect>& out) {
  // A control that lets the pointer through (the page row's "+" marker) is not in the way.
  if (isControl(&widget) && !widget.testAttribute(Qt::WA_TransparentForMouseEvents)) {
    // The overlay need not be an ancestor of the control, and mapTo and mapFrom work only along a
    // parent chain, so the position goes through the window they share.
    const QPointF origin = overlay.mapFrom(&window, widget.mapTo(&window, QPointF(0, 0)));
    const Rect frame{origin.x(), origin.y(), static_cast<double>(widget.width()), static_cast<double>(widget.height())};
    if (!frame.isEmpty()) out.push_back(frame);
  }
  // The walk goes on inside a control too, so the line edit within a spin box adds a second frame
  // that overlaps the first.
  for (const QObject* object : widget.children()) {
    const auto* child = qobject_cast<const QWidget*>(object);
    // isHidden is enough here: the walk starts from a visible window and never enters a hidden
    // widget, so a child that is not hidden is visible.
    if (child == nullptr || child->isWindow() || child->isHidden() || fullyTransparent(child)) continue;
    collectControls(*child, window, overlay, out);
  }
}

}  // namespace

// Unlike overlayPoint, this drops a point outside the overlay. A point that was found also proves
// that overlay_ is not null, so it can be dereferenced in the same test.
std::optional<Point> QtWorkspacePointerRegions::localPoint(Point windowPoint) const {
  const std::optional<Point> point = overlayPoint(windowPoint);
  if (!point || !bounds(*overlay_).contains(*point)) return std::nullopt;
  return point;
}

std::optional<Point> QtWorkspacePointerRegions::overlayPoint(Point windowPoint) const {
  return pointIn(overlay_.data(), windowPoint);
}

std::optional<Rect> QtWorkspacePointerRegions::localRect(const Rect& rect, const QWidget* source) const {
  QWidget* window = shownWindow(overlay_.data());
  // A null or hidden source gives a null window here, which fails the comparison, so source can be
  // used below.
  if (window == nullptr || shownWindow(source) != window) return std::nullopt;
  const QPointF origin = overlay_->mapFrom(window, source->mapTo(window, QPointF(rect.x, rect.y)));
  // Only the origin is mapped. Widgets in one window are offset from each other, not scaled, so
  // the size carries over; a magnified rectangle must be scaled before it comes here.
  return Rect{origin.x(), origin.y(), rect.width, rect.height};
}

// None when the panel is not on screen, which startRect takes as nothing to cut off.
std::optional<Rect> QtWorkspacePointerRegions::obstacleRect() const {
  if (!obstacle_) return std::nullopt;
  return localRect(bounds(*obstacle_), obstacle_.data());
}

// The obstacle must already be in overlay coordinates, as obstacleRect gives it. The area is first
// cut to what its ancestors show, then converted, then cut to the overlay.
std::optional<Rect> QtWorkspacePointerRegions::startRect(const std::optional<Rect>& obstacle) const {
  if (!startArea_ || !overlay_) return std::nullopt;
  const Rect visible = visibleRect(*startArea_);
  if (visible.isEmpty()) return std::nullopt;
  const std::optional<Rect> converted = localRect(visible, startArea_.data());
  if (!converted) return std::nullopt;
  const Rect area = intersection(*converted, bounds(*overlay_));
  if (area.isEmpty()) return std::nullopt;
  // The analysis panel cuts the area off at its left edge, over the full height.
  double right = area.maxX();
  // With an area from 0 to 800, an obstacle whose left edge is at 600 leaves 0 to 600. One that
  // starts at or before the area's left edge leaves nothing, and the next test answers none.
  if (obstacle && obstacle->minX() < right) right = obstacle->minX();
  if (!(right > area.minX())) return std::nullopt;
  return Rect{area.minX(), area.minY(), right - area.minX(), area.height};
}

// Covers the whole window, not just the area where a marquee may start. The frames are in overlay
// coordinates and may overlap.
std::vector<Rect> QtWorkspacePointerRegions::controlFrames() const {
  QWidget* window = shownWindow(overlay_.data());
  if (window == nullptr) return {};
  std::vector<Rect> frames;
  collectControls(*window, *window, *overlay_, frames);
  return frames;
}

// At magnification 2, a point at (300, 80) in the view becomes (150, 40) on the page. pointIn has
// already turned away a null view before its magnification is read.
std::optional<Point> QtWorkspacePointerRegions::pagePoint(Point windowPoint) const {
  QWidget* view = pageView();
  const std::optional<Point> local = pointIn(view, windowPoint);
  if (!local) return std::nullopt;
  const double m = magnificationOf(view);
  return Point{local->x / m, local->y / m};
}

std::optional<Rect> QtWorkspacePointerRegions::pageBounds() const {
  QWidget* view = pageView();
  if (view == nullptr) return std::nullopt;
  // A view 900 wide at magnification 1.5 has page bounds 600 wide.
  return scaled(bounds(*view), 1 / magnificationOf(view));
}

std::optional<Point> QtWorkspacePointerRegions::bankPoint(Point windowPoint) const {
  if (shownWindow(bank_.data()) == nullptr || !windowPoint.isFinite()) return std::nullopt;
  // The region does its own conversion from window coordinates and may give no point, which is
  // passed on as none.
  const std::optional<QPointF> local = bank_->localPoint(QPointF(windowPoint.x, windowPoint.y));
  if (!local) return std::nullopt;
  const double m = magnificationOf(bank_.data());
  return Point{local->x() / m, local->y() / m};
}

bool QtWorkspacePointerRegions::hasPageAndBankViews() const { return pageView() != nullptr && bank_ != nullptr; }

std::optional<Rect> QtWorkspacePointerRegions::pageRectInOverlay(const Rect& rowRect) const {
  QWidget* view = pageView();
  if (view == nullptr) return std::nullopt;
  // The row's rectangle is scaled up before it is mapped, since localRect keeps sizes: 100 wide at
  // magnification 2 becomes 200 wide on the overlay.
  return localRect(scaled(rowRect, magnificationOf(view)), view);
}

std::optional<Rect> QtWorkspacePointerRegions::bankRectInOverlay(const Rect& bankRect) const {
  if (!bank_) return std::nullopt;
  // The reverse of bankPoint: bank units are multiplied by the magnification to reach the widget's
  // own size, then mapped to the overlay.
  return localRect(scaled(bankRect, magnificationOf(bank_.data())), bank_.data());
}

bool QtWorkspacePointerRegions::clearsOptimizeHighlight(const canvas::PointerEvent& event,
                                                        canvas::WindowId workspace) const {
  return chrome::clearsOptimizeHighlight(event, canvas::QtCanvasHost::widgetOf(workspace));
}

}  // namespace tessaloom::ui::window
