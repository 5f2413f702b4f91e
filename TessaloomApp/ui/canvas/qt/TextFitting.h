// Fits a text run into its frame the way every canvas caption is laid out: wrapped at word
// boundaries to at most the run's line limit, shrunk no further than its minimum scale
// factor, and only then cut with an ellipsis ("…") at the run's truncation side.
#pragma once

#include <QFont>
#include <QString>
#include <vector>

#include "TessaloomApp/ui/canvas/CanvasScene.h"

namespace tessaloom::ui::canvas {

// Text is measured and drawn at this pixel size, scaled to the fitted size, so widths do
// not depend on the paint device's resolution or on hinting at small sizes.
inline constexpr int kTextReferencePixelSize = 100;

// The UI font at `pixelSize` device-independent pixels (canvas points under the canvas
// transform) in `weight`.
QFont canvasFont(FontWeight weight, int pixelSize);

struct FittedLine {
  QString text;
  double width = 0;  // canvas points at the fitted size
};

struct FittedText {
  double fontSize = 0;  // the size the lines are drawn at, in canvas points
  std::vector<FittedLine> lines;
  double ascent = 0;      // of the fitted font, in canvas points
  double lineHeight = 0;  // distance between baselines, in canvas points
  bool truncated = false;
};

FittedText fitText(const TextRun& run);

}  // namespace tessaloom::ui::canvas
