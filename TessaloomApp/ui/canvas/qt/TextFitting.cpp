#include "TessaloomApp/ui/canvas/qt/TextFitting.h"

#include <QFontMetricsF>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <cmath>

namespace tessaloom::ui::canvas {

namespace {

constexpr int kReferencePixelSize = kTextReferencePixelSize;

QFont::Weight qtWeight(FontWeight weight) {
  switch (weight) {
    case FontWeight::regular: return QFont::Normal;
    case FontWeight::medium: return QFont::Medium;
    case FontWeight::semibold: return QFont::DemiBold;
    case FontWeight::bold: return QFont::Bold;
  }
  return QFont::Normal;
}

struct Wrapped {
  std::vector<FittedLine> lines;  // widths at the reference size
  bool fits = true;
};

// Wraps `text` at word boundaries into lines of at most `width` reference pixels. A word
// longer than a line is broken where it must be. Stops once more than `maxLines` lines are
// needed (0: no limit) and reports that it does not fit.
Wrapped wrap(const QString& text, const QFont& font, double width, int maxLines) {
  Wrapped result;
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    if (maxLines > 0 && static_cast<int>(result.lines.size()) == maxLines) {
      result.fits = false;
      break;
    }
    const QString part = text.mid(line.textStart(), line.textLength());
    result.lines.push_back({part, line.naturalTextWidth()});
    // A single unbreakable glyph wider than the line does not fit either.
    if (line.naturalTextWidth() > width + 0.01) result.fits = false;
  }
  layout.endLayout();
  return result;
}

int lineLimitFor(const TextRun& run, double lineHeightAtSize) {
  if (run.lineLimit > 0) return run.lineLimit;
  // No limit: as many lines as the frame's height holds, at least one.
  return std::max(1, static_cast<int>(std::floor(run.frame.height / lineHeightAtSize + 1e-9)));
}

Qt::TextElideMode elideMode(Truncation truncation) {
  switch (truncation) {
    case Truncation::tail: return Qt::ElideRight;
    case Truncation::middle: return Qt::ElideMiddle;
    case Truncation::head: return Qt::ElideLeft;
  }
  return Qt::ElideRight;
}

}  // namespace

QFont canvasFont(FontWeight weight, int pixelSize) {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(std::max(1, pixelSize));
  font.setWeight(qtWeight(weight));
  font.setHintingPreference(QFont::PreferNoHinting);
  font.setKerning(true);
  return font;
}

FittedText fitText(const TextRun& run) {
  FittedText fitted;
  if (!(run.fontSize > 0)) return fitted;
  const QFont font = canvasFont(run.weight, kReferencePixelSize);
  const QFontMetricsF metrics(font);
  const QString text = QString::fromStdString(run.text).trimmed().replace(QLatin1Char('\n'), QLatin1Char(' '));
  const double frameWidth = std::max(0.0, run.frame.width);

  // The text at `size` canvas points, wrapped into the frame at the reference size.
  auto attempt = [&](double size) {
    const double toReference = kReferencePixelSize / size;
    const int maxLines = lineLimitFor(run, metrics.lineSpacing() / toReference);
    return std::pair{wrap(text, font, frameWidth * toReference, maxLines), maxLines};
  };

  const double minimumFactor = std::clamp(run.minimumScaleFactor, 0.01, 1.0);
  double size = run.fontSize;
  auto [wrapped, maxLines] = attempt(size);
  if (!wrapped.fits && minimumFactor < 1) {
    const double smallest = run.fontSize * minimumFactor;
    auto [atSmallest, smallestLines] = attempt(smallest);
    if (!atSmallest.fits) {
      size = smallest;
      wrapped = std::move(atSmallest);
      maxLines = smallestLines;
    } else {
      // The largest size that fits, to a thousandth of a point.
      double low = smallest;
      double high = run.fontSize;
      Wrapped best = std::move(atSmallest);
      int bestLines = smallestLines;
      while (high - low > 0.001) {
        const double middle = (low + high) / 2;
        auto [tried, triedLines] = attempt(middle);
        if (tried.fits) {
          low = middle;
          best = std::move(tried);
          bestLines = triedLines;
        } else {
          high = middle;
        }
      }
      size = low;
      wrapped = std::move(best);
      maxLines = bestLines;
    }
  }

  const double toCanvas = size / kReferencePixelSize;
  if (!wrapped.fits) {
    // Keep the lines before the last one allowed and cut the rest of the text into it.
    fitted.truncated = true;
    const int kept = std::max(0, std::min(maxLines, static_cast<int>(wrapped.lines.size())) - 1);
    wrapped.lines.resize(static_cast<size_t>(kept));
    qsizetype used = 0;
    for (const FittedLine& line : wrapped.lines) used += line.text.size();
    const QString rest = text.mid(used).trimmed();
    QString cut = metrics.elidedText(rest, elideMode(run.truncation), frameWidth / toCanvas);
    // A cut that falls just after or before a space keeps the ellipsis against the word.
    cut.replace(QStringLiteral(" \u2026"), QStringLiteral("\u2026"));
    cut.replace(QStringLiteral("\u2026 "), QStringLiteral("\u2026"));
    wrapped.lines.push_back({cut, metrics.horizontalAdvance(cut)});
  }
  fitted.fontSize = size;
  fitted.ascent = metrics.ascent() * toCanvas;
  fitted.lineHeight = metrics.lineSpacing() * toCanvas;
  for (FittedLine& line : wrapped.lines) {
    // Lines end at their last visible character; the space that broke them is not drawn.
    while (line.text.endsWith(QLatin1Char(' '))) line.text.chop(1);
    line.width = metrics.horizontalAdvance(line.text) * toCanvas;
    fitted.lines.push_back(std::move(line));
  }
  return fitted;
}

}  // namespace tessaloom::ui::canvas
