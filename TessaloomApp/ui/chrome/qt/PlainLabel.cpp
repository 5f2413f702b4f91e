/*
 * Builds and restyles labels through one function, so a new label and a changed one follow the
 * same plain-text rules.
 */
#include "TessaloomApp/ui/chrome/qt/PlainLabel.h"

#include <QPalette>

namespace tessaloom::ui::chrome {

QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
  auto* label = new QLabel(parent);
  showPlainText(*label, text, font, color);
  return label;
}

void showPlainText(QLabel& label, const QString& text, const QFont& font, const QColor& color) {
  // Set before the text, since a label's default format guesses from the text whether it is
  // markup.
  label.setTextFormat(Qt::PlainText);
  // No link may open anything, even if the format were changed later.
  label.setOpenExternalLinks(false);
  label.setTextInteractionFlags(Qt::NoTextInteraction);
  label.setText(text);
  label.setFont(font);
  QPalette palette = label.palette();
  palette.setColor(QPalette::WindowText, color);
  palette.setColor(QPalette::Text, color);
  label.setPalette(palette);
}

}  // namespace tessaloom::ui::chrome
