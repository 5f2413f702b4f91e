// Draws a CanvasScene with QPainter under the painter's current transform, so one scene
// serves every magnification: shapes, text and symbols are drawn as vectors and stay sharp.
// The display scale (device pixels per canvas point, read from the painter's transform)
// places icon bitmaps on the device pixel grid, cuts them at that resolution, and sets the
// resolution of the offscreen layers that blurred or translucent groups are composed in.
#pragma once

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include "TessaloomApp/ui/canvas/CanvasScene.h"
#include "TessaloomApp/ui/canvas/ContinuousCorners.h"

namespace tessaloom::ui::canvas {

void paintScene(QPainter& painter, const CanvasScene& scene);
void paintElement(QPainter& painter, const Element& element);

// Device pixels per canvas point under the painter's current transform.
double painterDisplayScale(const QPainter& painter);

// The outline a shape is filled, stroked or clipped with.
QPainterPath shapePath(const Shape& shape);
// A rounded rectangle's outline, as `shapePath` draws one.
QPainterPath roundedRectPath(const QRectF& frame, double radius, CornerStyle corners = CornerStyle::continuous);
QPainterPath toPainterPath(const CubicPath& path);

// Blurs a premultiplied image in place with a Gaussian of standard deviation `radius`
// pixels (approximated by three box passes); whatever lies outside the image counts as
// transparent.
void blurImage(QImage& image, double radius);

}  // namespace tessaloom::ui::canvas
