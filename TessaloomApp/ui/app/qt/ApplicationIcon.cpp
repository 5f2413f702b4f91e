/*
 * Renders one SVG file into square bitmaps from 16 to 512 pixels, gathers them in a QIcon and,
 * when that succeeds, makes it the application's window icon.
 */
#include "TessaloomApp/ui/app/qt/ApplicationIcon.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include "TessaloomApp/ui/canvas/qt/QtColor.h"

namespace tessaloom::ui::shell {

QIcon applicationIconFrom(const std::filesystem::path& file) {
  const QString path = QString::fromStdString(file.string());
  if (!QFileInfo(path).isFile()) return {};
  QSvgRenderer drawing(path);
  if (!drawing.isValid()) return {};
  QIcon icon;
  for (const int side : {16, 22, 24, 32, 48, 64, 72, 96, 128, 144, 256, 512}) {
    QPixmap pixmap(side, side);
    // A new QPixmap holds undefined pixels, so without this fill the drawing's transparent parts
    // would show garbage.
    pixmap.fill(canvas::toQColor(canvas::ColorRole::clear));
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    drawing.render(&painter, QRectF(0, 0, side, side));
    // Painting must end before the pixmap is copied into the icon.
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

void installApplicationIcon(const std::filesystem::path& resources) {
  QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopEntryName));
  const QIcon icon = applicationIconFrom(resources / kApplicationIconFileName);
  if (!icon.isNull()) QGuiApplication::setWindowIcon(icon);
}

}  // namespace tessaloom::ui::shell
