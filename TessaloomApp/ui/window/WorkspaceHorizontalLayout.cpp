/*
 * Interpolates margins and panel width linearly over the window width and leaves the remainder to
 * the column.
 */
#include "TessaloomApp/ui/window/WorkspaceHorizontalLayout.h"

#include <cmath>

namespace tessaloom::ui::window {

WorkspaceHorizontalLayout WorkspaceHorizontalLayout::forWidth(double width, bool panelShown) {
  // At width 1144.5 with the panel, t is 0.5: margins and gap 30, panel 283.5, column 771.
  double t = (width - 900) / 489;
  if (std::isnan(t) || t < 0) {
    t = 0;
  } else if (t > 1) {
    t = 1;
  }
  WorkspaceHorizontalLayout layout;
  layout.sideMargin = 24 + 12 * t;
  if (panelShown) {
    layout.panelGap = layout.sideMargin;
    layout.panelWidth = 260 + 47 * t;
  }
  layout.columnWidth = width - 2 * layout.sideMargin - layout.panelGap - layout.panelWidth;
  return layout;
}

}  // namespace tessaloom::ui::window
