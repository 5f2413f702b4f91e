/*
 * Builds the application's fonts in two steps: a helper sets family and pixel size, and a weight
 * is added where one is asked for. The named fonts are function-local statics handed out by const
 * reference, so callers of one name share one object and change a copy if they need a variation.
 * Qt needs its application object before fonts are used, so the first call has to come after that.
 */
#include "TessaloomApp/ui/chrome/qt/WorkspaceFont.h"

#include <QString>

namespace tessaloom::ui::chrome::WorkspaceFont {
namespace {

QFont sized(const char* family, int size) {
  QFont font(QString::fromLatin1(family));
  // Pixels rather than points, so that 14 stays 14 logical pixels whatever the screen's dots per
  // inch. Qt refuses a size of zero or less.
  font.setPixelSize(size);
  return font;
}

}  // namespace

QFont system(int size, QFont::Weight weight) {
  QFont font = sized("DejaVu Sans", size);
  font.setWeight(weight);
  return font;
}

// Leaves the weight unset instead of setting Normal, so a widget given this font can still inherit
// its parent's weight; system(size, QFont::Normal) would pin it.
QFont systemDefaultWeight(int size) { return sized("DejaVu Sans", size); }

// Made once, thread-safely, on the first call. They are never destroyed: a font must not
// outlive the application's font database, which goes before static objects do.
const QFont& medium22() {
  static const QFont* const font = new QFont(system(22, QFont::Medium));
  return *font;
}
const QFont& semibold22() {
  static const QFont* const font = new QFont(system(22, QFont::DemiBold));
  return *font;
}
const QFont& medium18() {
  static const QFont* const font = new QFont(system(18, QFont::Medium));
  return *font;
}
const QFont& medium16() {
  static const QFont* const font = new QFont(system(16, QFont::Medium));
  return *font;
}
const QFont& semibold15() {
  static const QFont* const font = new QFont(system(15, QFont::DemiBold));
  return *font;
}
const QFont& medium14() {
  static const QFont* const font = new QFont(system(14, QFont::Medium));
  return *font;
}
const QFont& medium14Alternate() {
  static const QFont* const font = new QFont(system(14, QFont::Medium));
  return *font;
}
const QFont& regular14() {
  static const QFont* const font = new QFont(system(14, QFont::Normal));
  return *font;
}
const QFont& medium13() {
  static const QFont* const font = new QFont(system(13, QFont::Medium));
  return *font;
}
const QFont& medium13Alternate() {
  static const QFont* const font = new QFont(system(13, QFont::Medium));
  return *font;
}
const QFont& semibold13() {
  static const QFont* const font = new QFont(system(13, QFont::DemiBold));
  return *font;
}
const QFont& regular13() {
  static const QFont* const font = new QFont(system(13, QFont::Normal));
  return *font;
}
const QFont& regular12() {
  static const QFont* const font = new QFont(system(12, QFont::Normal));
  return *font;
}
const QFont& monospaced12() {
  static const QFont* const font = [] {
    auto* made = new QFont(sized("DejaVu Sans Mono", 12));
    // Steers Qt's font matching towards a fixed-pitch family if the named one is not installed.
    made->setStyleHint(QFont::Monospace);
    return made;
  }();
  return *font;
}

}  // namespace tessaloom::ui::chrome::WorkspaceFont
