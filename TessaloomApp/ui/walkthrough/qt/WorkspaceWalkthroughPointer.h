// The small triangle that attaches the walkthrough's callout to what it points at, and the
// callout's colour, which the card and the triangle share.
#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>

#include "TessaloomApp/ui/walkthrough/anchors/WorkspaceWalkthroughAnchor.h"

namespace tessaloom::ui::walkthrough {

// The opaque sRGB (119, 114, 154).
QColor walkthroughCalloutColor();

// A triangle on the `edge` side of the callout, its tip pointing away from the card: for
// `top` the tip is at the middle of the rectangle's top side, for `leading` at the middle of
// its left side, and so on.
struct WorkspaceWalkthroughPointer {
  WorkspaceWalkthroughPointerEdge edge = WorkspaceWalkthroughPointerEdge::top;

  // The closed triangle in `rect`.
  QPainterPath path(const QRectF& rect) const;
};

}  // namespace tessaloom::ui::walkthrough
