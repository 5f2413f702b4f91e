// The layer the practice window lays over its content while the walkthrough runs. It shows
// the callout card of the displayed cue where the callout placement puts it, pointing at the
// cue's target, and keeps the coordinator's navigation hit region current: the card's frame,
// its Back and Next buttons and the pointer triangle, all in the overlay's coordinates, so
// that the practice canvas hands presses on them to the walkthrough.
//
// Every click outside the card reaches the widgets below: the overlay takes part in hit
// testing only over the card (and the triangle's small rectangle), and not at all while no
// card shows. A click on the card never reaches what lies beneath it.
//
// A hidden or destroyed overlay leaves the hit region empty, so a stale card never catches
// clicks. The hit region must outlive the overlay; the anchor geometry is held weakly.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "TessaloomApp/ui/canvas/qt/WorkspaceWalkthroughAnchorGeometry.h"
#include "TessaloomApp/ui/walkthrough/WorkspaceWalkthroughCalloutPlacement.h"
#include "TessaloomApp/ui/walkthrough/WorkspaceWalkthroughCoordinator.h"
#include "TessaloomApp/ui/walkthrough/WorkspaceWalkthroughCue.h"
#include "TessaloomApp/ui/walkthrough/WorkspaceWalkthroughNavigationHitRegion.h"

namespace tessaloom::ui::walkthrough {

class WorkspaceWalkthroughCalloutCard;
class WorkspaceWalkthroughOverlayCoordinateView;

// What the window tells the overlay on every change of the walkthrough or the workspace.
struct WorkspaceWalkthroughCalloutOverlayInputs {
  // The coordinator's displayed cue; none shows no card.
  std::optional<WorkspaceWalkthroughCue> cue;
  // An item, a group or a page is being carried on the canvas: the card stays where it is.
  bool isCarrying = false;
  WorkspaceWalkthroughProgress progress;
  bool canGoBack = false;
  bool canGoNext = false;

  bool operator==(const WorkspaceWalkthroughCalloutOverlayInputs&) const = default;
};

// Stores into `region` the frames of the Back and Next buttons that are usable rectangles;
// the others are left out, so that nothing can hit them.
void storeWalkthroughNavigationTargetFrames(WorkspaceWalkthroughNavigationHitRegion& region,
                                            const std::map<WorkspaceWalkthroughNavigationTarget, QRectF>& frames);

class WorkspaceWalkthroughCalloutOverlay final : public QWidget {
  Q_OBJECT
 public:
  WorkspaceWalkthroughCalloutOverlay(canvas::WorkspaceWalkthroughAnchorGeometry& geometry,
                                     WorkspaceWalkthroughNavigationHitRegion& navigationHitRegion,
                                     QWidget* parent = nullptr);
  ~WorkspaceWalkthroughCalloutOverlay() override;

  void setInputs(const WorkspaceWalkthroughCalloutOverlayInputs& inputs);
  const WorkspaceWalkthroughCalloutOverlayInputs& inputs() const { return inputs_; }
  // The coordinator's goBack and goNext, run by the card's buttons.
  void setOnBack(std::function<void()> action);
  void setOnNext(std::function<void()> action);

  // The remembered card height (120 until the card has been measured) and the pinned layout.
  double cardHeight() const { return pinning_.cardHeight(); }
  const std::optional<PinnedCalloutLayout>& pinnedLayout() const { return pinning_.pinned(); }
  // The layout drawn now; none while no card shows.
  const std::optional<PinnedCalloutLayout>& shownLayout() const { return shown_; }

  // The probe the callout is placed in; it covers the overlay.
  WorkspaceWalkthroughOverlayCoordinateView& coordinateProbe() const { return *probe_; }
  // The callout; hidden while no card shows.
  WorkspaceWalkthroughCalloutCard& card() const { return *card_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  // Moved over a scrolled workspace: the targets stand elsewhere in it.
  void moveEvent(QMoveEvent* event) override;

 private:
  class OverlayView;

  void evaluate();
  void evaluateOnce();
  // The layout computed now for the overlay's cue, and for any cue.
  std::optional<PinnedCalloutLayout> currentLayout(double cardWidth, double cardHeight) const;
  PinnedCalloutLayout layoutFor(WorkspaceWalkthroughCue cue, double cardWidth, double cardHeight) const;
  void showCallout(const PinnedCalloutLayout& layout);
  void hideCallout();
  void publishFrames();
  void resetHitRegion();

  QPointer<canvas::WorkspaceWalkthroughAnchorGeometry> geometry_;
  WorkspaceWalkthroughNavigationHitRegion& region_;
  std::shared_ptr<OverlayView> view_;
  WorkspaceWalkthroughOverlayCoordinateView* probe_;
  WorkspaceWalkthroughCalloutCard* card_;
  WorkspaceWalkthroughCalloutOverlayInputs inputs_;
  WorkspaceWalkthroughCalloutPinning pinning_;
  // The layout computed at the last evaluation, to pin it when it changes.
  std::optional<PinnedCalloutLayout> lastCurrent_;
  std::optional<PinnedCalloutLayout> shown_;
  bool visible_ = false;
  bool evaluating_ = false;
  bool evaluateAgain_ = false;
};

}  // namespace tessaloom::ui::walkthrough
