// Collects where the workspace's anchored elements are and hands them to the window's anchor
// geometry. Views report their anchors by name in window coordinates (the top bar, the
// analysis panel, the App Bank, the phone previews, the pages column); the reporter keeps each
// view's latest report measured in its probe widget at the moment it came, merges them in the
// order the views first reported (a later view's rectangle wins for the same anchor, as does a
// later entry of one report), and passes the result on whenever it changes: as the page
// targets for the pages column's reporter, as the document targets otherwise.
//
// The probe covers the widget the reporter is given, and the views lie in that widget, so
// they scroll with it: a report keeps its measure when the widget scrolls, and a view is
// expected to report again when its own place in the widget changes. When the probe itself
// moves within the widget, every kept measure moves with it.
#pragma once

#include <QPointer>
#include <optional>
#include <utility>
#include <vector>

#include "TessaloomApp/ui/canvas/WalkthroughAnchorSink.h"
#include "TessaloomApp/ui/canvas/qt/WorkspaceWalkthroughAnchorGeometry.h"
#include "TessaloomApp/ui/walkthrough/qt/WorkspaceWalkthroughCoordinateViews.h"

namespace tessaloom::ui::walkthrough {

class WorkspaceWalkthroughAnchorReporter final : public canvas::WalkthroughAnchorSink {
 public:
  // The probe is made over `host`: the pages column's reporter (`pageRow`) makes it the
  // geometry's page coordinate view, any other the anchor coordinate view.
  WorkspaceWalkthroughAnchorReporter(QWidget& host, canvas::WorkspaceWalkthroughAnchorGeometry& geometry, bool pageRow);
  // The probe goes, and the geometry forgets it.
  ~WorkspaceWalkthroughAnchorReporter() override;
  WorkspaceWalkthroughAnchorReporter(const WorkspaceWalkthroughAnchorReporter&) = delete;
  WorkspaceWalkthroughAnchorReporter& operator=(const WorkspaceWalkthroughAnchorReporter&) = delete;

  // Names that are no anchor are ignored.
  void reportAnchors(const void* source, std::vector<canvas::AnchorRect> anchors) override;

  bool pageRow() const { return pageRow_; }
  WorkspaceWalkthroughAnchorCoordinateView* coordinateView() const { return view_; }

 private:
  void attachView();
  void publish();
  // Moves the kept measures against a move of the probe within its parent.
  void followProbeMove();

  QPointer<canvas::WorkspaceWalkthroughAnchorGeometry> geometry_;
  const bool pageRow_;
  QPointer<WorkspaceWalkthroughAnchorCoordinateView> view_;
  // Each view's latest report, in the probe's coordinates, in the order the views first
  // reported.
  struct MeasuredAnchor {
    WorkspaceWalkthroughAnchor anchor;
    QRectF rect;
  };
  std::vector<std::pair<const void*, std::vector<MeasuredAnchor>>> sources_;
  // Where the probe lay in its parent when the kept measures were last brought up to date.
  QPoint measuredProbePosition_;
  std::optional<canvas::WalkthroughAnchorRects> published_;
};

}  // namespace tessaloom::ui::walkthrough
