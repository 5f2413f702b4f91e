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

QFont ui(int size, QFont::Weight weight) { return make("DejaVu Sans", size, weight); }

}  // namespace

QFont system(int size, QFont::Weight weight) { return ui(size, weight); }
QFont systemDefaultWeight(int size) { return ui(size, QFont::Normal); }

QFont regular12() { return ui(12, QFont::Normal); }
QFont regular13() { return ui(13, QFont::Normal); }
QFont regular14() { return ui(14, QFont::Normal); }
QFont medium13() { return ui(13, QFont::Medium); }
QFont medium13Alternate() { return ui(13, QFont::Medium); }
QFont semibold13() { return ui(13, QFont::DemiBold); }
QFont medium14() { return ui(14, QFont::Medium); }
QFont medium16() { return ui(16, QFont::Medium); }
QFont medium18() { return ui(18, QFont::Medium); }
QFont medium22() { return ui(22, QFont::Medium); }
QFont monospaced12() {
  QFont font = make("DejaVu Sans Mono", 12, QFont::Normal);
  font.setStyleHint(QFont::Monospace);
  return font;
}

}  // namespace tessaloom::ui::chrome::WorkspaceFont
