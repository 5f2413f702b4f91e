/*
 * Builds the measuring functions that title truncation works with: one lays out a whole title, the
 * other elides it to a width first, and both take their width, ascent, descent and glyph bounds
 * from the same layout helper. The canvas variant wraps the plain one, dividing the width by a
 * scale factor on the way in and multiplying the measurements by it on the way out.
 */
#include "TessaloomApp/ui/analysis/qt/TitleTypesetting.h"

#include <QFontMetricsF>
#include <QPainterPath>
#include <QTextLayout>

#include "TessaloomApp/ui/canvas/qt/TextFitting.h"

namespace tessaloom::ui::analysis {

namespace {

TitleLine setLine(const QString& text, const QFont& font) {
  TitleLine line;
  QTextLayout layout(text, font);
  layout.beginLayout();
  QTextLine typeset = layout.createLine();
  if (typeset.isValid()) {
    // A line as many columns long as the text has UTF-16 units takes the whole title, so nothing
    // wraps.
    typeset.setNumColumns(text.size());
    line.width = typeset.naturalTextWidth();
    line.ascent = typeset.ascent();
    line.descent = typeset.descent();
  }
  layout.endLayout();
  // The outlines' bounds, turned from y downwards to y upwards from the baseline.
  QPainterPath outlines;
  outlines.addText(0, 0, font, text);
  const QRectF bounds = outlines.boundingRect();
  // Outlines from y -10 to 3 have bottom 3 and height 13, and become y -3 with height 13. A title
  // without outlines, such as one of spaces, keeps the default bounds.
  if (!bounds.isEmpty()) line.glyphBounds = {bounds.x(), -bounds.bottom(), bounds.width(), bounds.height()};
  return line;
}

TitleLine scaled(TitleLine line, double factor) {
  line.width *= factor;
  line.ascent *= factor;
  line.descent *= factor;
  line.glyphBounds = {line.glyphBounds.x * factor, line.glyphBounds.y * factor, line.glyphBounds.width * factor,
                      line.glyphBounds.height * factor};
  return line;
}

}  // namespace

TitleTypesetter titleTypesetter(const QFont& font) {
  TitleTypesetter typesetter;
  typesetter.line = [font](const std::string& title) { return setLine(QString::fromStdString(title), font); };
  typesetter.truncatedLine = [font](const std::string& title, double width) -> std::optional<TitleLine> {
    const QString cut = QFontMetricsF(font).elidedText(QString::fromStdString(title), Qt::ElideRight, width);
    if (cut.isEmpty()) return std::nullopt;
    return setLine(cut, font);
  };
  return typesetter;
}

TitleTypesetter canvasTitleTypesetter(double fontSize, canvas::FontWeight weight) {
  const QFont font = canvas::canvasFont(weight, canvas::kTextReferencePixelSize);
  const double factor = fontSize / canvas::kTextReferencePixelSize;
  const TitleTypesetter reference = titleTypesetter(font);
  TitleTypesetter typesetter;
  typesetter.line = [reference, factor](const std::string& title) { return scaled(reference.line(title), factor); };
  typesetter.truncatedLine = [reference, factor](const std::string& title, double width) -> std::optional<TitleLine> {
    // The negated test also refuses a NaN factor, which "factor <= 0" would let through to the
    // division. With a factor of 0.5, a width of 100 is cut at 200 in the reference size.
    if (!(factor > 0)) return std::nullopt;
    std::optional<TitleLine> line = reference.truncatedLine(title, width / factor);
    if (!line) return std::nullopt;
    return scaled(*line, factor);
  };
  return typesetter;
}

QRectF truncatedToWidth(const QString& title, const QFont& font, const QRectF& slot) {
  const model::Rect rect =
      truncatedToWidth(title.toStdString(), titleTypesetter(font), {slot.x(), slot.y(), slot.width(), slot.height()});
  return {rect.x, rect.y, rect.width, rect.height};
}

}  // namespace tessaloom::ui::analysis
