// The workspace's shared fonts: a small fixed set that every page, dialog, menu and guide
// takes its text from, so that equal roles look alike across the application. Each is made
// once, on its first use, and kept for the life of the process. All UI text uses the one
// family the application ships with, so that every screen draws alike; sizes are in points
// of the window, which are the widgets' logical pixels.
#pragma once

#include <QFont>

namespace tessaloom::ui::chrome {

namespace WorkspaceFont {

// The system font of `size` points and `weight` in the default design.
QFont system(int size, QFont::Weight weight);
// The system font of `size` points with no weight of its own (the regular one).
QFont systemDefaultWeight(int size);

const QFont& medium22();
const QFont& semibold22();
const QFont& medium18();
const QFont& medium16();
const QFont& semibold15();
const QFont& medium14();
// Its own font with the metrics of medium14(): a view that uses one keeps its look if the
// other is changed. Likewise medium13Alternate() beside medium13().
const QFont& medium14Alternate();
const QFont& regular14();
const QFont& medium13();
const QFont& medium13Alternate();
const QFont& semibold13();
const QFont& regular13();
const QFont& regular12();
// 12 points, regular, in the monospaced design.
const QFont& monospaced12();

}  // namespace WorkspaceFont

}  // namespace tessaloom::ui::chrome
