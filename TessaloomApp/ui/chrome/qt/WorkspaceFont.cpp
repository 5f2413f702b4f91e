#include "TessaloomApp/ui/chrome/qt/WorkspaceFont.h"

namespace tessaloom::ui::chrome::WorkspaceFont {
namespace {

// Sizes are in points of the window, which are the widgets' logical pixels.
QFont make(const char* family, int size, QFont::Weight weight) {
  QFont font(QString::fromLatin1(family));
  font.setPixelSize(size);
  font.setWeight(weight);
  return font;
}

}  // namespace

QFont system(int size, QFont::Weight weight) { return make("DejaVu Sans", size, weight); }

QFont regular12() { return system(12, QFont::Normal); }
QFont regular13() { return system(13, QFont::Normal); }
QFont regular14() { return system(14, QFont::Normal); }
QFont medium13() { return system(13, QFont::Medium); }
QFont medium13Alternate() { return system(13, QFont::Medium); }
QFont semibold13() { return system(13, QFont::DemiBold); }
QFont medium14() { return system(14, QFont::Medium); }
QFont semibold15() { return system(15, QFont::DemiBold); }
QFont medium16() { return system(16, QFont::Medium); }
QFont medium18() { return system(18, QFont::Medium); }
QFont medium22() { return system(22, QFont::Medium); }
QFont semibold22() { return system(22, QFont::DemiBold); }
QFont monospaced12() {
  QFont font = make("DejaVu Sans Mono", 12, QFont::Normal);
  font.setStyleHint(QFont::Monospace);
  return font;
}

}  // namespace tessaloom::ui::chrome::WorkspaceFont
