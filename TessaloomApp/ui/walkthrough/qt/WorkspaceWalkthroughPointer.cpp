/*
 * Builds the callout's pointer as a closed triangle: the edge selects the side whose midpoint is
 * the tip, and the two corners of the opposite side form the base. The corners run clockwise on
 * screen.
 */
#include "TessaloomApp/ui/walkthrough/qt/WorkspaceWalkthroughPointer.h"

#include <QPolygonF>

#include "TessaloomApp/ui/canvas/qt/QtColor.h"

namespace tessaloom::ui::walkthrough {

QColor walkthroughCalloutColor() { return canvas::toQColor(canvas::ColorRole::walkthroughCallout); }

QPainterPath WorkspaceWalkthroughPointer::path(const QRectF& rect) const {
  const double midX = rect.center().x();
  const double midY = rect.center().y();
  QPolygonF triangle;
  switch (edge) {
    case WorkspaceWalkthroughPointerEdge::top:
      triangle << QPointF(midX, rect.top()) << rect.bottomRight() << rect.bottomLeft();
      break;
    case WorkspaceWalkthroughPointerEdge::bottom:
      // Here the tip comes last, while the other edges start with it; the corner order matters to
      // code that compares the points one by one.
      triangle << rect.topLeft() << rect.topRight() << QPointF(midX, rect.bottom());
      break;
    case WorkspaceWalkthroughPointerEdge::leading:
      triangle << QPointF(rect.left(), midY) << rect.topRight() << rect.bottomRight();
      break;
    case WorkspaceWalkthroughPointerEdge::trailing:
      triangle << QPointF(rect.right(), midY) << rect.bottomLeft() << rect.topLeft();
      break;
  }
  QPainterPath path;
  path.addPolygon(triangle);
  path.closeSubpath();
  return path;
}

}  // namespace tessaloom::ui::walkthrough
