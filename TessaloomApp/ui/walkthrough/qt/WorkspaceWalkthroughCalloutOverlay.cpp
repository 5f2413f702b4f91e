/*
 * Shows the callout card over the window and keeps the navigation hit region in step with it.
 * Inputs, geometry changes, showing, moving and resizing all lead to evaluate, which computes the
 * current layout, lets the pinning choose the one to show, places the card and publishes its
 * frames. The card's measured height feeds back into the pinning, so one evaluation may ask for
 * another. While the overlay is hidden, inputs are only stored and the hit region stays cleared.
 * The widget mask confines mouse input to the card and its triangle.
 */
#include "TessaloomApp/ui/walkthrough/qt/WorkspaceWalkthroughCalloutOverlay.h"

#include <QRegion>
#include <QShowEvent>
#include <algorithm>
#include <cmath>
#include <utility>

#include "TessaloomApp/ui/canvas/qt/PointerEventAdapter.h"
#include "TessaloomApp/ui/walkthrough/qt/WorkspaceWalkthroughCalloutCard.h"
#include "TessaloomApp/ui/walkthrough/qt/WorkspaceWalkthroughCalloutLayout.h"
#include "TessaloomApp/ui/walkthrough/qt/WorkspaceWalkthroughCalloutText.h"
#include "TessaloomApp/ui/walkthrough/qt/WorkspaceWalkthroughCoordinateViews.h"
#include "TessaloomApp/ui/walkthrough/qt/WorkspaceWalkthroughNavigationButton.h"

namespace tessaloom::ui::walkthrough {
namespace {

using OverlayTarget = WorkspaceWalkthroughNavigationTarget;

// Evaluations run again while one of them changes what they read (the card's measured
// height); the card's height settles after one more.
constexpr int kOverlayMaximumEvaluations = 4;

model::Rect overlayModelRect(const QRectF& rect) { return {rect.x(), rect.y(), rect.width(), rect.height()}; }

QRectF overlayQtRect(const model::Rect& rect) { return {rect.x, rect.y, rect.width, rect.height}; }

// `widget`'s bounds in `to`'s coordinates, through their common ancestor `through`.
QRectF overlayMappedBounds(const QWidget& widget, const QWidget& through, const QWidget& to) {
  // Only the origin is mapped and the size is kept. `through` must be an ancestor of both widgets,
  // as mapTo and mapFrom require.
  return QRectF(to.mapFrom(&through, widget.mapTo(&through, QPointF(0, 0))), QSizeF(widget.size()));
}

}  // namespace

// The probe as the hit region measures through it: window points in the probe's coordinates.
class WorkspaceWalkthroughCalloutOverlay::OverlayView final : public WorkspaceWalkthroughOverlayView {
 public:
  explicit OverlayView(QWidget* probe) : probe_(probe) {}

  std::optional<canvas::WindowId> window() const override {
    if (probe_ == nullptr) return std::nullopt;
    const QWidget* top = probe_->window();
    // A widget without a parent is its own window, so a probe that is its own top level has no
    // window to report.
    if (top == probe_) return std::nullopt;
    return canvas::PointerEventAdapter::windowId(*top);
  }

  model::Point fromWindow(model::Point windowPoint) const override {
    if (probe_ == nullptr) return windowPoint;
    // Window points are taken relative to the top-level widget, the same one whose id window()
    // reports.
    const QPointF point = probe_->mapFrom(probe_->window(), QPointF(windowPoint.x, windowPoint.y));
    return {point.x(), point.y()};
  }

 private:
  // Becomes null when the probe is destroyed, so a view held longer than the probe answers without
  // touching it.
  QPointer<QWidget> probe_;
};

void storeWalkthroughNavigationTargetFrames(WorkspaceWalkthroughNavigationHitRegion& region,
                                            const std::map<WorkspaceWalkthroughNavigationTarget, QRectF>& frames) {
  std::map<WorkspaceWalkthroughNavigationTarget, model::Rect> usable;
  for (const auto& [target, frame] : frames) {
    const model::Rect rect = overlayModelRect(frame);
    // Unusable frames are dropped and the rest standardized, so hit testing finds no entry for
    // such a target.
    if (isUsableWalkthroughRect(rect)) usable.emplace(target, standardizedWalkthroughRect(rect));
  }
  // Replaces the whole map, so a target missing from `frames` loses its earlier frame.
  region.targetFrames = std::move(usable);
}

WorkspaceWalkthroughCalloutOverlay::WorkspaceWalkthroughCalloutOverlay(
    canvas::WorkspaceWalkthroughAnchorGeometry& geometry, WorkspaceWalkthroughNavigationHitRegion& navigationHitRegion,
    QWidget* parent)
    : QWidget(parent), geometry_(&geometry), region_(navigationHitRegion) {
  setAttribute(Qt::WA_NoSystemBackground);
  setAutoFillBackground(false);
  setFocusPolicy(Qt::NoFocus);
  // The order matters: the view wraps the probe, and hideCallout needs the card.
  probe_ = installWalkthroughOverlayCoordinateProbe(*this, geometry);
  view_ = std::make_shared<OverlayView>(probe_);
  card_ = new WorkspaceWalkthroughCalloutCard(this);
  hideCallout();
  // With `this` as context the connection ends with the overlay.
  connect(&geometry, &canvas::WorkspaceWalkthroughAnchorGeometry::changed, this,
          &WorkspaceWalkthroughCalloutOverlay::evaluate);
}

WorkspaceWalkthroughCalloutOverlay::~WorkspaceWalkthroughCalloutOverlay() { resetHitRegion(); }

void WorkspaceWalkthroughCalloutOverlay::setOnBack(std::function<void()> action) {
  card_->setOnBack(std::move(action));
}

void WorkspaceWalkthroughCalloutOverlay::setOnNext(std::function<void()> action) {
  card_->setOnNext(std::move(action));
}

void WorkspaceWalkthroughCalloutOverlay::setInputs(const WorkspaceWalkthroughCalloutOverlayInputs& inputs) {
  if (inputs == inputs_) return;
  const bool cueChanged = inputs.cue != inputs_.cue;
  inputs_ = inputs;
  // The inputs are already stored, and showEvent reads them when the overlay appears.
  if (!visible_) return;
  if (cueChanged) {
    // A new lesson starts from where its own target is, whatever was pinned before.
    if (geometry_ != nullptr) {
      // Must precede the layout below: a target is looked up only while the geometry's target
      // anchor matches the cue, so otherwise the new lesson would start centred.
      geometry_->setTargetAnchor(inputs_.cue ? std::optional(targetAnchor(*inputs_.cue)) : std::nullopt);
    }
    pinning_.cueChanged(currentLayout(walkthroughCalloutCardWidth(width()), pinning_.cardHeight()));
  }
  evaluate();
}

void WorkspaceWalkthroughCalloutOverlay::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Set before evaluate, which does nothing while this is false.
  visible_ = true;
  region_.overlayView = view_;
  if (geometry_ != nullptr) {
    geometry_->setTargetAnchor(inputs_.cue ? std::optional(targetAnchor(*inputs_.cue)) : std::nullopt);
  }
  // What shows first is pinned, as is every later change of it.
  lastCurrent_.reset();
  evaluate();
}

void WorkspaceWalkthroughCalloutOverlay::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  visible_ = false;
  // Frames left behind would still describe a callout that can no longer be seen.
  resetHitRegion();
}

void WorkspaceWalkthroughCalloutOverlay::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  evaluate();
}

void WorkspaceWalkthroughCalloutOverlay::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  // A move shifts the overlay against the anchors, so their converted rectangles change although
  // the geometry may not.
  evaluate();
}

void WorkspaceWalkthroughCalloutOverlay::evaluate() {
  if (!visible_) return;
  // Work done inside a run can lead back here, for example through the geometry's changed signal.
  // Such a call only leaves a note, and the outer loop runs again with the state complete.
  if (evaluating_) {
    evaluateAgain_ = true;
    return;
  }
  evaluating_ = true;
  int runs = 0;
  do {
    evaluateAgain_ = false;
    evaluateOnce();
  } while (evaluateAgain_ && ++runs < kOverlayMaximumEvaluations);
  evaluating_ = false;
}

std::optional<PinnedCalloutLayout> WorkspaceWalkthroughCalloutOverlay::currentLayout(double cardWidth,
                                                                                     double cardHeight) const {
  if (!inputs_.cue) return std::nullopt;
  return layoutFor(*inputs_.cue, cardWidth, cardHeight);
}

PinnedCalloutLayout WorkspaceWalkthroughCalloutOverlay::layoutFor(WorkspaceWalkthroughCue cue, double cardWidth,
                                                                  double cardHeight) const {
  if (geometry_ != nullptr) return makeCalloutLayout(*geometry_, cue, width(), height(), cardWidth, cardHeight);
  // Without the window's geometry nothing can be found: the card shows centred.
  WorkspaceWalkthroughCalloutInputs centred;
  // Target and other areas stay empty, as they do when the geometry points at another anchor.
  centred.cue = cue;
  centred.overlayWidth = width();
  centred.overlayHeight = height();
  centred.cardWidth = cardWidth;
  centred.cardHeight = cardHeight;
  return makeWalkthroughCalloutLayout(centred);
}

void WorkspaceWalkthroughCalloutOverlay::evaluateOnce() {
  const std::optional<PinnedCalloutLayout> current =
      currentLayout(walkthroughCalloutCardWidth(width()), pinning_.cardHeight());
  // Pins only when the computed layout differs from the last one, so repeated evaluations of an
  // unchanged window do not pin again. With no layout the change is remembered but nothing is
  // pinned.
  if (current != lastCurrent_) {
    lastCurrent_ = current;
    if (current) pinning_.pin(*current, inputs_.isCarrying);
  }
  // What shows is the pinning's answer, which need not be the layout just computed.
  const std::optional<PinnedCalloutLayout> shown = pinning_.shown(inputs_.cue, current);
  if (inputs_.cue && shown) {
    showCallout(*shown);
    // Lets the pinning ask for a layout at another size, for whichever cue it names.
    const auto remake = [this](WorkspaceWalkthroughCue cue, double cardWidth, double cardHeight) {
      return layoutFor(cue, cardWidth, cardHeight);
    };
    // Comes after showCallout because only then has the card measured this cue's text. If the
    // layout was made for 120 and the card measures 146, the pinning is told 146, and a true
    // result brings one more run.
    if (pinning_.cardHeightChanged(card_->measuredCardSize().height(), inputs_.cue, remake)) evaluateAgain_ = true;
  } else {
    hideCallout();
  }
  // Runs in both cases, so hiding the callout also empties the published frames.
  publishFrames();
}

void WorkspaceWalkthroughCalloutOverlay::showCallout(const PinnedCalloutLayout& layout) {
  // The caller has checked that there is a cue.
  const WorkspaceWalkthroughCue cue = *inputs_.cue;
  const WorkspaceWalkthroughCalloutPlacement& placement = layout.placement;
  WorkspaceWalkthroughCalloutCardContent content;
  // Data and length are passed together, so the text need not end in a null character.
  content.message = QString::fromUtf8(instruction(cue).data(), static_cast<qsizetype>(instruction(cue).size()));
  content.progress = inputs_.progress;
  content.cardWidth = layout.cardWidth;
  content.cardHeight = layout.cardHeight;
  content.pointerEdge = placement.pointerEdge;
  content.pointerX = placement.pointerX;
  content.pointerY = placement.pointerY;
  // A layout without a target is a centred card, which has nothing to point at.
  content.showsPointer = layout.target.has_value();
  content.canGoBack = inputs_.canGoBack;
  content.canGoNext = inputs_.canGoNext;
  // Must come before sizeHint, calloutGeometry and cardView are read below, as they reflect this
  // content only after its layout.
  card_->setContent(content);
  const std::string_view raw = rawValue(cue);
  card_->setObjectName(QString::fromLatin1(WorkspaceWalkthroughCalloutText::cueIdentifierPrefix) +
                       QString::fromLatin1(raw.data(), static_cast<qsizetype>(raw.size())));

  // The callout's frame, top left aligned; a card measured taller than the frame was made
  // for overflows it downwards until the frame follows the measured height.
  const QRectF frame = overlayQtRect(placement.frame);
  const QSize hint = card_->sizeHint();
  const QPoint origin(static_cast<int>(std::lround(frame.x())), static_cast<int>(std::lround(frame.y())));
  // A frame 132 high with a card that needs 158 gives 158, so the card is not cut off while the
  // layout catches up.
  const QSize size(std::max(static_cast<int>(std::ceil(frame.width())), hint.width()),
                   std::max(static_cast<int>(std::ceil(frame.height())), hint.height()));
  // The mask below maps the card's face through this position, so the card has to be in place
  // first.
  card_->setGeometry(QRect(origin, size));
  card_->show();
  shown_ = layout;

  // Only the card, and the triangle's rectangle so that it is drawn, take part in hit testing.
  QRegion region(QRect(card_->cardView().mapTo(this, QPoint(0, 0)), card_->cardView().size()));
  if (const std::optional<QRectF>& pointer = card_->calloutGeometry().pointer) {
    // The pointer is in callout coordinates; adding the callout's origin brings it into the
    // overlay's.
    region += pointer->translated(QPointF(origin)).toAlignedRect();
  }
  // Undoes what hideCallout set; otherwise the overlay would stay out of hit testing despite its
  // mask.
  setAttribute(Qt::WA_TransparentForMouseEvents, false);
  setMask(region);
}

void WorkspaceWalkthroughCalloutOverlay::hideCallout() {
  card_->hide();
  // publishFrames reads this to decide whether there are frames to publish.
  shown_.reset();
  // An empty mask would be no mask at all: with nothing to show, the overlay leaves hit
  // testing altogether.
  clearMask();
  setAttribute(Qt::WA_TransparentForMouseEvents, true);
}

void WorkspaceWalkthroughCalloutOverlay::publishFrames() {
  if (!visible_) return;
  region_.overlayView = view_;
  std::map<OverlayTarget, QRectF> targets;
  std::optional<model::Rect> callout;
  if (shown_) {
    // Measured in the probe's coordinates, the same space fromWindow converts pointer positions
    // into, so the two can be compared directly.
    targets[OverlayTarget::back] = overlayMappedBounds(card_->backButton(), *this, *probe_);
    targets[OverlayTarget::next] = overlayMappedBounds(card_->nextButton(), *this, *probe_);
    // Covers the card's face alone; the triangle has its own frame below.
    callout = overlayModelRect(overlayMappedBounds(card_->cardView(), *this, *probe_));
  }
  storeWalkthroughNavigationTargetFrames(region_, targets);
  region_.calloutFrame = callout;
  // Taken from the placement and given only when the layout has a target, matching showsPointer.
  region_.pointerFrame = shown_ && shown_->target ? std::optional(shown_->placement.pointerFrame()) : std::nullopt;
}

void WorkspaceWalkthroughCalloutOverlay::resetHitRegion() {
  region_.targetFrames.clear();
  region_.calloutFrame.reset();
  region_.pointerFrame.reset();
  // publishFrames leaves the arrow press alone, so a press survives re-evaluation and is dropped
  // here, when the overlay hides or goes away.
  region_.arrowPress.reset();
  region_.overlayView.reset();
}

}  // namespace tessaloom::ui::walkthrough
