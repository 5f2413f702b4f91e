// How the workspace window divides its width between the side margins, the pages column
// and the analysis panel. Computed on every layout pass from the window width.
#pragma once

namespace tessaloom::ui::window {

struct WorkspaceHorizontalLayout {
  double sideMargin = 0;
  double panelGap = 0;
  double panelWidth = 0;
  double columnWidth = 0;

  // The margins grow from 24 at a window 900 wide to 36 at 1389 and wider; the panel from
  // 260 to 307. Without the panel its gap and width are 0. The column takes the rest and
  // is not clamped.
  static WorkspaceHorizontalLayout forWidth(double width, bool panelShown);
};

}  // namespace tessaloom::ui::window
