// Titles typeset with Qt for truncatedToWidth: one line laid out with QTextLayout, cut at
// the end with "…" where it is too wide, and the bounds of its glyph outlines.
#pragma once

#include <QFont>
#include <QRectF>
#include <QString>

#include "TessaloomApp/ui/analysis/InlineTitle.h"
#include "TessaloomApp/ui/canvas/CanvasScene.h"

namespace tessaloom::ui::analysis {

// Titles in `font`.
TitleTypesetter titleTypesetter(const QFont& font);

// Titles in the canvas's font of `weight` at `fontSize` canvas points, measured at the
// painter's reference size and scaled, as the canvas draws them at any magnification.
TitleTypesetter canvasTitleTypesetter(double fontSize, canvas::FontWeight weight);

// truncatedToWidth for a title in `font` and a slot in that font's coordinates.
QRectF truncatedToWidth(const QString& title, const QFont& font, const QRectF& slot);

}  // namespace tessaloom::ui::analysis
