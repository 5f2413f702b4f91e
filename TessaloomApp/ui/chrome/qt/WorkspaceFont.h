// The workspace's shared fonts. All UI text uses the one family the application ships with,
// so that every screen draws alike.
#pragma once

#include <QFont>

namespace tessaloom::ui::chrome {

namespace WorkspaceFont {
// The UI font at `size` points in `weight`, and with no explicit weight.
QFont system(int size, QFont::Weight weight);
QFont systemDefaultWeight(int size);

QFont regular12();
QFont regular13();
QFont regular14();
QFont medium13();
QFont medium13Alternate();
QFont semibold13();
QFont medium14();
QFont medium16();
QFont medium18();
QFont medium22();
QFont monospaced12();
}  // namespace WorkspaceFont

}  // namespace tessaloom::ui::chrome
