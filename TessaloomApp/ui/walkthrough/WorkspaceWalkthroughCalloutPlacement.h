// Where the walkthrough's callout goes: which side of its target it sits on, how far it
// slides along that side, where its pointer sits on the card, and when a position once found
// stays put. Pure geometry on rectangles already resolved into the overlay's coordinates.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "TessaloomApp/ui/walkthrough/WorkspaceWalkthroughCue.h"
#include "TessaloomApp/ui/walkthrough/anchors/WorkspaceWalkthroughAnchor.h"
#include "TessaloomLayout/model/CanvasGeometry.h"

namespace tessaloom::ui::walkthrough {

// The callout in overlay coordinates.
struct WorkspaceWalkthroughCalloutPlacement {
  // The card plus a 12-point pointer strip on the `pointerEdge` side.
  model::Rect frame;
  WorkspaceWalkthroughPointerEdge pointerEdge = WorkspaceWalkthroughPointerEdge::top;
  // The pointer's centre from the frame's left side (`top`, `bottom`) or from its top side
  // (`leading`, `trailing`).
  double pointerX = 0;
  double pointerY = 0;

  // The pointer triangle's rectangle in overlay coordinates, 21 along the edge by 12 across.
  model::Rect pointerFrame() const;

  bool operator==(const WorkspaceWalkthroughCalloutPlacement&) const = default;
};

// A placement together with what it was made from.
struct PinnedCalloutLayout {
  WorkspaceWalkthroughCue cue = WorkspaceWalkthroughCue::read;
  // In overlay coordinates; none when the target was not found, and the card then shows
  // centred without a pointer.
  std::optional<model::Rect> target;
  double cardWidth = 0;
  double cardHeight = 0;
  WorkspaceWalkthroughCalloutPlacement placement;

  bool operator==(const PinnedCalloutLayout&) const = default;
};

// How the search treats a cue.
struct WorkspaceWalkthroughCalloutSettings {
  WorkspaceWalkthroughPointerEdge preferredEdge = WorkspaceWalkthroughPointerEdge::top;
  // Something is carried onto the target.
  bool dropCue = false;
  // The band above the target, along which the item arrives, is kept clear.
  bool carryBand = false;
  // Squares on the way from the carried item towards the target are kept clear.
  bool pathSquares = false;
  // The order of the sides counts before how much of the surroundings the card covers.
  bool edgeOrderFirst = false;
  // The sides tried, the preferred one first.
  std::array<WorkspaceWalkthroughPointerEdge, 4> edgeOrder{};
};

WorkspaceWalkthroughCalloutSettings walkthroughCalloutSettings(WorkspaceWalkthroughCue cue);
std::array<WorkspaceWalkthroughPointerEdge, 4> walkthroughEdgeOrder(WorkspaceWalkthroughPointerEdge preferred);

// The always-avoided controls the card keeps clear of for `cue`: those neither the cue's
// target nor one of its related areas, in their order.
std::vector<WorkspaceWalkthroughAnchor> walkthroughCalloutAvoidedAnchors(WorkspaceWalkthroughCue cue);

// The card's width in an overlay `overlayWidth` wide: 12 points clear on each side, at
// least 1 and at most 280.
double walkthroughCalloutCardWidth(double overlayWidth);
// The card height assumed until the card has been measured.
inline constexpr double kWalkthroughInitialCardHeight = 120;

// What a layout is made from, every rectangle in overlay coordinates.
struct WorkspaceWalkthroughCalloutInputs {
  WorkspaceWalkthroughCue cue = WorkspaceWalkthroughCue::read;
  double overlayWidth = 0;
  double overlayHeight = 0;
  double cardWidth = 0;
  double cardHeight = 0;
  // The target; none when it could not be found.
  std::optional<model::Rect> target;
  // The cue's related areas that could be found, in the cue's order.
  std::vector<model::Rect> related;
  // The carried item, for a drop cue, when it could be found.
  std::optional<model::Rect> source;
  // The controls of `walkthroughCalloutAvoidedAnchors` that could be found, but the page row.
  std::vector<model::Rect> avoided;
  // The page row, when it is to be avoided and could be found: it spans the whole canvas,
  // so a card over any page covers it, and it counts only after the other controls.
  std::vector<model::Rect> backdrop;
};

// What the card keeps clear of around a found target, each list in its order.
struct WorkspaceWalkthroughCalloutObstacles {
  // The target, then the related areas beside it (the carry band, the carried item, ...).
  std::vector<model::Rect> targetList;
  // Squares on the way from the carried item towards the target; those that no position of
  // the card can meet are left out.
  std::vector<model::Rect> pathSquares;
  // The related areas that hold the target's centre (its page, say), then the page row.
  std::vector<model::Rect> softList;
  // The avoided controls: the card covers as little of them as it can before it weighs the
  // soft list, so that a control stays in sight where a position covering a page instead exists.
  std::vector<model::Rect> controlList;

  bool operator==(const WorkspaceWalkthroughCalloutObstacles&) const = default;
};

// The obstacles for `inputs`, whose target must be set.
WorkspaceWalkthroughCalloutObstacles walkthroughCalloutObstacles(const WorkspaceWalkthroughCalloutInputs& inputs);

// The layout for `inputs`: centred without a target; with one, the best of nine positions
// on each of the four sides.
PinnedCalloutLayout makeWalkthroughCalloutLayout(const WorkspaceWalkthroughCalloutInputs& inputs);

// The card centred in the overlay, at least 12 points from its top left, with no pointer strip.
WorkspaceWalkthroughCalloutPlacement centredWalkthroughCalloutPlacement(double overlayWidth, double overlayHeight,
                                                                        double cardWidth, double cardHeight);

// Which layout the callout shows, and when a layout once shown stays: it stays while
// something is carried during the same cue, so the card does not chase a moving drop
// target, and follows the card's measured height.
class WorkspaceWalkthroughCalloutPinning {
 public:
  using MakeLayout =
      std::function<PinnedCalloutLayout(WorkspaceWalkthroughCue cue, double cardWidth, double cardHeight)>;

  double cardHeight() const { return cardHeight_; }
  const std::optional<PinnedCalloutLayout>& pinned() const { return pinned_; }

  // The layout shown for `cue` when `current` is the one computed now: the pinned layout
  // when it belongs to the same cue, otherwise `current`.
  std::optional<PinnedCalloutLayout> shown(std::optional<WorkspaceWalkthroughCue> cue,
                                           const std::optional<PinnedCalloutLayout>& current) const;

  // Offers `layout` (the current one, whenever it changes and when the callout first shows).
  // Only a layout with a target is taken, and not while something is carried during the
  // cue of the layout already pinned.
  void pin(const PinnedCalloutLayout& layout, bool isCarrying);

  // The cue changed: the pinned layout is dropped and `layout`, made for the new cue, pinned
  // when it has a target.
  void cueChanged(const std::optional<PinnedCalloutLayout>& layout);

  // The card measured `height`. A finite positive height more than half a point from the one
  // remembered is remembered, and a layout pinned for `cue` is made again with its own card
  // width and the new height, also while carrying. Returns whether the height was taken.
  bool cardHeightChanged(double height, std::optional<WorkspaceWalkthroughCue> cue, const MakeLayout& makeLayout);

 private:
  double cardHeight_ = kWalkthroughInitialCardHeight;
  std::optional<PinnedCalloutLayout> pinned_;
};

}  // namespace tessaloom::ui::walkthrough
