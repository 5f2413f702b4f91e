// Labels of text that comes from outside the application (names of sources, apps and
// devices, messages): always plain text, so markup in a name is shown as typed and never
// interpreted (no links, no images, no formatting).
#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>

namespace tessaloom::ui::chrome {

// A plain-text label in `font` and `color` (its window and text colours).
QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr);
// Makes `label` such a label, showing `text`.
void showPlainText(QLabel& label, const QString& text, const QFont& font, const QColor& color);

}  // namespace tessaloom::ui::chrome
