// The surface over the whole workspace on which a marquee selection is drawn: the marquee's
// rectangle and an outline around each item it covers, both in the overlay's own
// coordinates, which are the marquee's coordinates. It never takes a click, the keyboard
// focus or a place among the accessible elements: events pass through to the widgets below.
#pragma once

#include <QWidget>
#include <optional>

#include "TessaloomApp/ui/chrome/qt/PassiveWorkspaceView.h"
#include "TessaloomApp/workspace/WorkspaceModelTypes.h"

namespace tessaloom::ui::window {

class WorkspaceMarqueeOverlay final : public chrome::PassiveWorkspaceView {
  Q_OBJECT
 public:
  explicit WorkspaceMarqueeOverlay(QWidget* parent = nullptr);

  // The model's marquee selection; none draws nothing.
  void setSelection(std::optional<workspace::ItemGroupMarqueePresentation> selection);
  const std::optional<workspace::ItemGroupMarqueePresentation>& selection() const { return selection_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::optional<workspace::ItemGroupMarqueePresentation> selection_;
};

}  // namespace tessaloom::ui::window
