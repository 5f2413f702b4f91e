/*
 * Paints a scene by visiting each element in list order and choosing a paint helper by the type it
 * holds. Groups recurse into paintElement, either straight onto the painter or through an
 * offscreen layer that can be blurred and is then drawn as one picture. Fills, strokes and clips
 * take their outline from shapePath. Helpers that change the painter's state restore it, so one
 * element's transform, clip or opacity does not reach the next. Fitted captions and scaled bitmaps
 * are kept in static caches shared by all painters.
 */
#include "TessaloomApp/ui/canvas/qt/ScenePainter.h"

#include <QCache>
#include <QtMath>
#include <algorithm>
#include <cmath>
#include <type_traits>
#include <vector>

#include "TessaloomApp/ui/canvas/PixelSnapping.h"
#include "TessaloomApp/ui/canvas/qt/QtColor.h"
#include "TessaloomApp/ui/canvas/qt/TextFitting.h"
#include "TessaloomApp/ui/qtbridge/QtIconImage.h"
#include "TessaloomApp/ui/qtbridge/SymbolIcons.h"

namespace tessaloom::ui::canvas {

namespace {

// Offscreen layers larger than this on a side are cut at a lower resolution.
constexpr double kMaxLayerPixels = 4096;

QRectF qRect(const Rect& r) { return {r.x, r.y, r.width, r.height}; }

// Gradient points are fractions of the frame: with x 10, width 200 and start.x 0.25, the gradient
// starts at x = 60.
QBrush qBrush(const Fill& fill, const Rect& frame) {
  if (const Color* color = std::get_if<Color>(&fill)) return QBrush(toQColor(*color));
  const auto& gradient = std::get<LinearGradient>(fill);
  QLinearGradient linear(QPointF(frame.x + gradient.start.x * frame.width, frame.y + gradient.start.y * frame.height),
                         QPointF(frame.x + gradient.end.x * frame.width, frame.y + gradient.end.y * frame.height));
  for (const GradientStop& stop : gradient.stops) {
    // QGradient ignores a stop outside 0 to 1, so a location of 1.2 is moved to 1 rather than
    // lost.
    linear.setColorAt(std::clamp(stop.location, 0.0, 1.0), toQColor(stop.color));
  }
  return QBrush(linear);
}

void paintShape(QPainter& painter, const Shape& shape) {
  const QPainterPath path = shapePath(shape);
  // The fill goes first because the stroke is centred on the same outline, and its inner half has
  // to cover the fill's edge.
  if (shape.fill) painter.fillPath(path, qBrush(*shape.fill, shape.frame));
  if (shape.stroke && shape.stroke->width >= 0) {
    // A zero width is the thinnest line the device can draw: Qt's one-pixel cosmetic pen.
    const double width = shape.stroke->width;
    // The stroke's paint is laid out over the shape's frame, not the widened outline, so a
    // gradient stroke lines up with a gradient fill.
    QPen pen(qBrush(shape.stroke->paint, shape.frame), width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    const std::vector<double>& dash = shape.stroke->dash;
    double dashTotal = 0;
    // An invalid length counts as -1 so that the sum stays finite. The all_of test below is what
    // rejects it: {10, -5} sums to 9 and is still drawn solid.
    for (double length : dash) dashTotal += std::isfinite(length) && length >= 0 ? length : -1;
    // A pattern with no length or a negative length dashes nothing: the line is solid.
    if (!dash.empty() && dashTotal > 0 &&
        std::all_of(dash.begin(), dash.end(), [](double length) { return std::isfinite(length) && length >= 0; })) {
      // Qt measures dashes in pen widths (a cosmetic pen's is one pixel, taken here as one
      // point) and needs dash-gap pairs: an odd list repeats once.
      const double unit = width > 0 ? width : 1;
      // With a width of 2, {6, 4, 2} becomes {3, 2, 1} and then, being odd, {3, 2, 1, 3, 2, 1}.
      QList<qreal> pattern;
      for (double length : dash) pattern.append(length / unit);
      if (pattern.size() % 2 == 1) pattern.append(pattern);
      pen.setDashPattern(pattern);
      pen.setDashOffset(shape.stroke->dashPhase / unit);
    }
    painter.strokePath(path, pen);
  }
}

// Fitting does not depend on the display scale, so a caption is fitted once and redrawn
// from the cache at every magnification. Painting is main-thread only.
FittedText fittedText(const TextRun& text) {
  // Each entry costs 1, so this holds up to 2048 captions. The key has to carry every field
  // fitText reads; colour, alignment and the frame's position are left out because paintText
  // applies them afterwards. Seventeen digits tell any two different doubles apart.
  static QCache<QString, FittedText> cache(2048);
  // The text comes last so that no text can read as other fields.
  const QString key = QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8")
                          .arg(text.frame.width, 0, 'g', 17)
                          .arg(text.frame.height, 0, 'g', 17)
                          .arg(text.fontSize, 0, 'g', 17)
                          .arg(static_cast<int>(text.weight))
                          .arg(text.lineLimit)
                          .arg(text.minimumScaleFactor, 0, 'g', 17)
                          .arg(static_cast<int>(text.truncation))
                          .arg(QString::fromStdString(text.text));
  // Returned as a copy, since a later insert may evict and delete the cached object.
  if (const FittedText* cached = cache.object(key)) return *cached;
  FittedText fitted = fitText(text);
  cache.insert(key, new FittedText(fitted));
  return fitted;
}

// Icon bitmaps cut at a device size, kept while the scale stays (about 64 MB at most).
QImage scaledImage(const QImage& picture, const QSize& pixels) {
  // The cost of an entry is its size in bytes: a 256 by 256 bitmap at 4 bytes a pixel costs
  // 262144, so 256 of them fill the cache.
  static QCache<QString, QImage> cache(64 * 1024 * 1024);
  const QString key = QStringLiteral("%1|%2|%3").arg(picture.cacheKey()).arg(pixels.width()).arg(pixels.height());
  if (const QImage* cached = cache.object(key)) return *cached;
  const QImage scaled = picture.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  cache.insert(key, new QImage(scaled), static_cast<qsizetype>(std::max<qsizetype>(1, scaled.sizeInBytes())));
  // The local image is returned because QCache deletes at once an object that costs more than the
  // whole cache. The copy shares its pixels.
  return scaled;
}

void paintText(QPainter& painter, const TextRun& text) {
  const FittedText fitted = fittedText(text);
  if (fitted.lines.empty()) return;
  const QFont font = canvasFont(text.weight, kTextReferencePixelSize);
  // The font stays at the reference size of 100 and the painter is scaled instead: a fitted size
  // of 12 gives a factor of 0.12.
  const double toCanvas = fitted.fontSize / kTextReferencePixelSize;
  const double blockHeight = fitted.lineHeight * static_cast<double>(fitted.lines.size());
  // Centres the block of lines in the frame, then drops to the first baseline: midY 50, two lines
  // of 14 and an ascent of 11 give 50 - 14 + 11 = 47.
  double baseline = text.frame.midY() - blockHeight / 2 + fitted.ascent;
  painter.save();
  painter.setFont(font);
  painter.setPen(toQColor(text.color));
  for (const FittedLine& line : fitted.lines) {
    double x = text.frame.minX();
    if (text.alignment == TextAlignment::center) x = text.frame.midX() - line.width / 2;
    if (text.alignment == TextAlignment::trailing) x = text.frame.maxX() - line.width;
    painter.save();
    // Moving before scaling keeps x and baseline in canvas points. The inner save and restore
    // stops the scale from building up line after line.
    painter.translate(x, baseline);
    painter.scale(toCanvas, toCanvas);
    painter.drawText(QPointF(0, 0), line.text);
    painter.restore();
    baseline += fitted.lineHeight;
  }
  painter.restore();
}

void paintImage(QPainter& painter, const Image& image) {
  if (!image.image) return;
  const QImage* picture = qtbridge::qImage(*image.image);
  if (!picture || picture->isNull()) return;
  const QRectF frame = qRect(image.frame);
  // The largest size with the picture's proportions that fits the frame: a square picture in a 40
  // by 20 frame becomes 20 by 20, centred 10 points in from the left.
  const QSizeF fitted = QSizeF(picture->size()).scaled(frame.size(), Qt::KeepAspectRatio);
  const QPointF origin = frame.center() - QPointF(fitted.width() / 2, fitted.height() / 2);
  const double scale = painterDisplayScale(painter);
  const Rect snapped = snapToPixelGrid(Rect{origin.x(), origin.y(), fitted.width(), fitted.height()}, scale);
  const QRectF target = qRect(snapped);
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QSize pixels(qRound(target.width() * scale), qRound(target.height() * scale));
  // isScaling is also true of rotated and sheared transforms, which isRotating then rules out: a
  // bitmap cut to the pixel grid matches it only when the axes stay upright. A picture already at
  // the device size needs no cutting.
  if (!pixels.isEmpty() && pixels != picture->size() && painter.transform().isScaling() &&
      !painter.transform().isRotating()) {
    // Cut the bitmap at the device resolution so the painter draws it one to one.
    painter.drawImage(target, scaledImage(*picture, pixels));
  } else {
    painter.drawImage(target, *picture);
  }
  painter.restore();
}

void paintSymbol(QPainter& painter, const Symbol& symbol) {
  qtbridge::paintSymbol(painter, symbol.name, qRect(symbol.frame), toQColor(symbol.color));
}

void paintChildren(QPainter& painter, const Group& group) {
  for (const Element& child : group.children) paintElement(painter, child);
}

// Draws the children into a layer at the display scale, blurs it and composes it with the
// group's opacity, so overlapping children do not show through each other.
void paintGroupLayer(QPainter& painter, const Group& group) {
  // A Gaussian has almost all its weight within three standard deviations, so a blur radius of 4
  // adds 12 points on each side. Without the margin the blur would end in a hard edge.
  const double spread = std::max(0.0, group.blurRadius) * 3;
  const QRectF area = qRect(group.bounds).adjusted(-spread, -spread, spread, spread);
  double scale = painterDisplayScale(painter);
  // Caps the longer side: an area 8000 points wide at scale 2 would need 16000 pixels, so the
  // scale drops to 4096 / 8000 = 0.512.
  scale = std::min(scale, kMaxLayerPixels / std::max(area.width(), area.height()));
  const QSize pixels(static_cast<int>(std::ceil(area.width() * scale)),
                     static_cast<int>(std::ceil(area.height() * scale)));
  if (pixels.isEmpty() || !(scale > 0)) return;
  QImage layer(pixels, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has uninitialised pixels, so it has to be filled before anything is drawn over
  // it.
  layer.fill(toQColor(ColorRole::clear));
  {
    // The block ends this painter before the layer is blurred and drawn. It starts without the
    // group's rotation, clip and opacity, which take effect once, when the finished layer is
    // drawn.
    QPainter offscreen(&layer);
    offscreen.setRenderHints(painter.renderHints());
    offscreen.scale(scale, scale);
    // Puts the area's top left corner at pixel (0, 0). Groups nested inside read their display
    // scale from this transform and so get layers of matching resolution.
    offscreen.translate(-area.topLeft());
    paintChildren(offscreen, group);
  }
  if (group.blurRadius > 0) blurImage(layer, group.blurRadius * scale);
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // The target is sized from the whole pixels, not from the area: 10.3 points at scale 2 round up
  // to 21 pixels, drawn 10.5 points wide, so the layer is not squeezed.
  painter.drawImage(QRectF(area.topLeft(), QSizeF(pixels.width() / scale, pixels.height() / scale)), layer);
  painter.restore();
}

void paintGroup(QPainter& painter, const Group& group) {
  // Written as a negation so that a NaN opacity also draws nothing.
  if (!(group.opacity > 0)) return;
  painter.save();
  if (group.rotationDegrees != 0) {
    const QPointF centre = qRect(group.bounds).center();
    // Turns the group about the centre of its bounds. The clip is set after this and therefore
    // turns with the children.
    painter.translate(centre);
    painter.rotate(group.rotationDegrees);
    painter.translate(-centre);
  }
  if (group.clip) painter.setClipPath(shapePath(*group.clip), Qt::IntersectClip);
  // A lone child has no sibling to show through, so it is painted directly with the group's
  // opacity and saves a layer.
  const bool composed = group.opacity < 1 && group.children.size() > 1;
  // Opacities of nested groups multiply: 0.5 inside 0.5 paints at 0.25.
  painter.setOpacity(painter.opacity() * std::min(group.opacity, 1.0));
  if ((group.blurRadius > 0 || composed) && !group.bounds.isEmpty()) {
    paintGroupLayer(painter, group);
  } else {
    paintChildren(painter, group);
  }
  painter.restore();
}

// One pass of a box blur of `radius` pixels along rows (`horizontal`) or columns, reading
// `from` and writing `to`.
void boxPass(const QImage& from, QImage& to, int radius, bool horizontal) {
  const int width = from.width();
  const int height = from.height();
  const int lines = horizontal ? height : width;
  const int length = horizontal ? width : height;
  const int window = 2 * radius + 1;
  // One row or column is copied out first, so the sliding window below runs the same way in both
  // directions.
  std::vector<uint32_t> source(static_cast<size_t>(length));
  for (int line = 0; line < lines; ++line) {
    for (int i = 0; i < length; ++i) {
      const int x = horizontal ? i : line;
      const int y = horizontal ? line : i;
      source[static_cast<size_t>(i)] = reinterpret_cast<const QRgb*>(from.constScanLine(y))[x];
    }
    auto channel = [&](int i, int shift) -> int {
      // Pixels beyond the ends count as transparent but still count in the divisor, which is why
      // edges fade.
      if (i < 0 || i >= length) return 0;
      return static_cast<int>((source[static_cast<size_t>(i)] >> shift) & 0xFF);
    };
    int sums[4] = {0, 0, 0, 0};
    // Starts with the window of the imaginary pixel before the first. With radius 1 it sums -2 to
    // 0; the step at i = 0 adds 1 and drops -2, leaving -1 to 1. The cost per pixel therefore does
    // not grow with the radius.
    for (int i = -radius - 1; i < radius; ++i) {
      for (int c = 0; c < 4; ++c) sums[c] += channel(i, c * 8);
    }
    for (int i = 0; i < length; ++i) {
      uint32_t pixel = 0;
      for (int c = 0; c < 4; ++c) {
        sums[c] += channel(i + radius, c * 8) - channel(i - radius - 1, c * 8);
        // Adding half the window rounds to nearest: 350 over a window of 3 gives 351 / 3 = 117.
        // All four channels are averaged alike, so premultiplied colours stay no greater than
        // their alpha.
        pixel |= static_cast<uint32_t>((sums[c] + window / 2) / window) << (c * 8);
      }
      const int x = horizontal ? i : line;
      const int y = horizontal ? line : i;
      reinterpret_cast<QRgb*>(to.scanLine(y))[x] = pixel;
    }
  }
}

}  // namespace

double painterDisplayScale(const QPainter& painter) {
  const QTransform& m = painter.deviceTransform();
  // The root of the area factor ignores rotation and mirroring; uneven scales of 2 and 8 give 4.
  return std::sqrt(std::abs(m.m11() * m.m22() - m.m12() * m.m21()));
}

QPainterPath toPainterPath(const CubicPath& path) {
  QPainterPath result;
  result.moveTo(path.start.x, path.start.y);
  for (const CubicSegment& s : path.segments) {
    result.cubicTo(s.control1.x, s.control1.y, s.control2.x, s.control2.y, s.end.x, s.end.y);
  }
  // Closing gives the stroke a join at the start point instead of two flat ends.
  result.closeSubpath();
  return result;
}

QPainterPath roundedRectPath(const QRectF& frame, double radius, CornerStyle corners) {
  Shape shape;
  shape.kind = Shape::Kind::roundedRectangle;
  shape.frame = {frame.x(), frame.y(), frame.width(), frame.height()};
  shape.cornerRadius = radius;
  shape.corners = corners;
  return shapePath(shape);
}

QPainterPath shapePath(const Shape& shape) {
  QPainterPath path;
  const QRectF rect = qRect(shape.frame);
  switch (shape.kind) {
    case Shape::Kind::rectangle: path.addRect(rect); break;
    case Shape::Kind::roundedRectangle:
      if (shape.corners == CornerStyle::continuous)
        return toPainterPath(continuousRoundedRect(shape.frame, shape.cornerRadius));
      path.addRoundedRect(rect, shape.cornerRadius, shape.cornerRadius);
      break;
    case Shape::Kind::capsule: {
      // A capsule's ends are half circles.
      const double radius = std::min(rect.width(), rect.height()) / 2;
      path.addRoundedRect(rect, radius, radius);
      break;
    }
    // Fills the frame, so a frame that is not square gives an ellipse.
    case Shape::Kind::circle: path.addEllipse(rect); break;
  }
  return path;
}

void blurImage(QImage& image, double radius) {
  if (!(radius > 0) || image.isNull()) return;
  // boxPass reads and writes pixels as 32-bit values, so other formats are converted first.
  if (image.format() != QImage::Format_ARGB32_Premultiplied) {
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  }
  // Three box passes of width w have the variance 3 (w^2 - 1) / 12 of the Gaussian.
  const int box = std::max(1, qRound((std::sqrt(4 * radius * radius + 1) - 1) / 2));
  QImage scratch(image.size(), image.format());
  for (int pass = 0; pass < 3; ++pass) {
    // Rows go into scratch and columns come back, so each round ends with its result in the image.
    boxPass(image, scratch, box, true);
    boxPass(scratch, image, box, false);
  }
}

void paintElement(QPainter& painter, const Element& element) {
  std::visit(
      [&](const auto& content) {
        using Kind = std::decay_t<decltype(content)>;
        // A content type without a branch here compiles and draws nothing.
        if constexpr (std::is_same_v<Kind, Shape>) {
          paintShape(painter, content);
        } else if constexpr (std::is_same_v<Kind, TextRun>) {
          paintText(painter, content);
        } else if constexpr (std::is_same_v<Kind, Image>) {
          paintImage(painter, content);
        } else if constexpr (std::is_same_v<Kind, Symbol>) {
          paintSymbol(painter, content);
        } else if constexpr (std::is_same_v<Kind, Group>) {
          paintGroup(painter, content);
        }
        // Name fields are drawn by the line edit the widget layer places over them.
      },
      element.content);
}

void paintScene(QPainter& painter, const CanvasScene& scene) {
  painter.save();
  // Offscreen layers copy these hints from the painter, so they are smoothed in the same way.
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  for (const Element& element : scene.elements) paintElement(painter, element);
  painter.restore();
}

}  // namespace tessaloom::ui::canvas
