// A widget that only draws: it never takes a click (presses reach the widgets beneath it),
// the keyboard focus or a place among the accessible elements. The workspace's painted
// surfaces (its background, the foreground under cards and panels, the marquee's overlay)
// are such views.
#pragma once

#include <QWidget>

namespace tessaloom::ui::chrome {

class PassiveWorkspaceView : public QWidget {
  Q_OBJECT
 public:
  explicit PassiveWorkspaceView(QWidget* parent = nullptr);
};

}  // namespace tessaloom::ui::chrome
