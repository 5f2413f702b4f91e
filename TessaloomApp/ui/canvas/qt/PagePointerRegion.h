// Where the window finds the page canvas's document view, to convert points into it. The
// page canvas host points it at its view when it is made and on every update.
#pragma once

#include <QPointer>
#include <QWidget>

namespace tessaloom::ui::canvas {

struct PagePointerRegion {
  QPointer<QWidget> view;
};

}  // namespace tessaloom::ui::canvas
