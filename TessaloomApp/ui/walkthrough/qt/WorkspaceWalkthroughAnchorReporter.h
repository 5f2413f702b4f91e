// Collects where the workspace's anchored elements are and hands them to the window's anchor
// geometry. Views report their anchors by name in window coordinates (the top bar, the
// analysis panel, the App Bank, the phone previews, the pages column); the reporter keeps each
// view's latest report, merges them in the order the views first reported (a later view's
// rectangle wins for the same anchor, as does a later entry of one report), measures them in
// its probe widget, and passes the result on whenever it changes: as the page targets for the
// pages column's reporter, as the document targets otherwise.
//
// The probe covers the widget the reporter is given. A view is expected to report again when
// its place in the window changes; the reporter measures again when its own probe moves.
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

  QPointer<canvas::WorkspaceWalkthroughAnchorGeometry> geometry_;
  const bool pageRow_;
  QPointer<WorkspaceWalkthroughAnchorCoordinateView> view_;
  std::vector<std::pair<const void*, std::vector<canvas::AnchorRect>>> sources_;
  std::optional<canvas::WalkthroughAnchorRects> published_;
};

}  // namespace tessaloom::ui::walkthrough
