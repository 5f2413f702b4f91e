#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "TessaloomApp/ui/walkthrough/WorkspaceWalkthroughCalloutPlacement.h"

namespace tessaloom::model {
inline void PrintTo(const Rect& rect, std::ostream* out) {
  *out << "(" << rect.x << ", " << rect.y << ", " << rect.width << ", " << rect.height << ")";
}
}  // namespace tessaloom::model

namespace tessaloom::ui::walkthrough {

inline void PrintTo(const WorkspaceWalkthroughCalloutPlacement& p, std::ostream* out) {
  model::PrintTo(p.frame, out);
  *out << " edge " << static_cast<int>(p.pointerEdge) << " pointer (" << p.pointerX << ", " << p.pointerY << ")";
}

namespace {

using C = WorkspaceWalkthroughCue;
using E = WorkspaceWalkthroughPointerEdge;
using model::Rect;

WorkspaceWalkthroughCalloutInputs inputs(C cue, double width, double height, std::optional<Rect> target) {
  WorkspaceWalkthroughCalloutInputs in;
  in.cue = cue;
  in.overlayWidth = width;
  in.overlayHeight = height;
  in.cardWidth = walkthroughCalloutCardWidth(width);
  in.cardHeight = kWalkthroughInitialCardHeight;
  in.target = target;
  return in;
}

WorkspaceWalkthroughCalloutPlacement placement(Rect frame, E edge, double pointerX, double pointerY) {
  return {frame, edge, pointerX, pointerY};
}

TEST(WorkspaceWalkthroughCalloutPlacement, EachCueSettlesItsSidesAndWhatItKeepsClear) {
  struct Case {
    C cue;
    E preferred;
    bool drop, band, squares, orderFirst;
  };
  const std::vector<Case> cases = {
      {C::read, E::top, false, false, false, false},
      {C::syncSampleActivity, E::top, false, false, false, false},
      {C::explainSwipeBars, E::trailing, false, false, false, false},
      {C::pickUpApp, E::leading, false, false, false, true},
      {C::placeApp, E::leading, true, true, true, true},
      {C::pickUpSwapApp, E::leading, false, false, false, true},
      {C::swapApp, E::leading, true, true, true, true},
      {C::pickUpWidget, E::leading, false, false, false, true},
      {C::placeWidget, E::leading, true, true, true, true},
      {C::openFolder, E::leading, false, false, false, true},
      {C::pickUpFolderApp, E::leading, false, false, false, false},
      {C::holdAtFolderEdge, E::trailing, true, true, false, false},
      {C::placeFolderApp, E::bottom, true, false, true, true},
      {C::closeFolder, E::trailing, false, false, false, false},
      {C::createFolderFromMenu, E::trailing, false, false, false, false},
      {C::nameFolderAndPickUpApp, E::leading, false, false, false, true},
      {C::addAppToNewFolder, E::trailing, true, true, true, false},
      {C::closeNewFolder, E::trailing, false, false, false, false},
      {C::placeMenuFolder, E::leading, true, true, true, true},
      {C::pickUpNewFolderApp, E::leading, false, false, false, true},
      {C::doubleClickToCreateFolder, E::leading, true, true, true, true},
      {C::closeDoubleClickFolder, E::trailing, false, false, false, false},
      {C::placeNewFolder, E::leading, true, true, true, true},
      {C::selectPageGroup, E::trailing, false, false, false, false},
      {C::placeGroupInBank, E::leading, true, true, true, true},
      {C::selectBankGroup, E::bottom, false, false, false, false},
      {C::placeBankGroupOnNewPage, E::leading, true, true, true, true},
      {C::addPage, E::top, false, false, false, false},
      {C::renameAddedPage, E::top, false, false, false, false},
      {C::reorderAddedPage, E::top, false, false, false, false},
      {C::choosePreserveMode, E::trailing, false, false, false, false},
      {C::optimizePreserveMode, E::trailing, false, false, false, false},
      {C::chooseTotalEfficiency, E::trailing, false, false, false, false},
      {C::optimizeTotalEfficiency, E::trailing, false, false, false, false},
      {C::compareModeResults, E::trailing, false, false, false, false},
      {C::simulatedApply, E::top, false, false, false, false},
      {C::complete, E::trailing, false, false, false, false},
  };
  for (const Case& c : cases) {
    const WorkspaceWalkthroughCalloutSettings s = walkthroughCalloutSettings(c.cue);
    const std::string name(rawValue(c.cue));
    EXPECT_EQ(s.preferredEdge, c.preferred) << name;
    EXPECT_EQ(s.dropCue, c.drop) << name;
    EXPECT_EQ(s.carryBand, c.band) << name;
    EXPECT_EQ(s.pathSquares, c.squares) << name;
    EXPECT_EQ(s.edgeOrderFirst, c.orderFirst) << name;
    EXPECT_EQ(s.edgeOrder, walkthroughEdgeOrder(c.preferred)) << name;
  }

  using Order = std::array<E, 4>;
  EXPECT_EQ(walkthroughEdgeOrder(E::top), (Order{E::top, E::bottom, E::leading, E::trailing}));
  EXPECT_EQ(walkthroughEdgeOrder(E::bottom), (Order{E::bottom, E::top, E::leading, E::trailing}));
  EXPECT_EQ(walkthroughEdgeOrder(E::leading), (Order{E::leading, E::trailing, E::top, E::bottom}));
  EXPECT_EQ(walkthroughEdgeOrder(E::trailing), (Order{E::trailing, E::leading, E::top, E::bottom}));
}

TEST(WorkspaceWalkthroughCalloutPlacement, TheCardAvoidsTheControlsItDoesNotPointAtOrLookAround) {
  using A = WorkspaceWalkthroughAnchor;
  const std::vector<A> all(alwaysAvoidedWalkthroughAnchors().begin(), alwaysAvoidedWalkthroughAnchors().end());
  // read points at the Read button; compareModeResults looks at the swipe bars and the page
  // row; placeGroupInBank points at the App Bank.
  EXPECT_EQ(walkthroughCalloutAvoidedAnchors(C::read),
            (std::vector<A>{A::sampleSyncButton, A::sampleSwipeBars, A::sampleOrganizationMode, A::sampleOptimizeButton,
                            A::sampleBank, A::samplePageRow}));
  EXPECT_EQ(walkthroughCalloutAvoidedAnchors(C::compareModeResults),
            (std::vector<A>{A::readButton, A::sampleSyncButton, A::sampleOrganizationMode, A::sampleOptimizeButton,
                            A::sampleBank}));
  EXPECT_EQ(walkthroughCalloutAvoidedAnchors(C::placeGroupInBank),
            (std::vector<A>{A::readButton, A::sampleSyncButton, A::sampleSwipeBars, A::sampleOrganizationMode,
                            A::sampleOptimizeButton, A::samplePageRow}));
  EXPECT_EQ(walkthroughCalloutAvoidedAnchors(C::placeApp), all);
}

TEST(WorkspaceWalkthroughCalloutPlacement, CardWidthKeepsTwelvePointsClearUpTo280) {
  const std::vector<std::pair<double, double>> cases = {{0, 1},    {10, 1},    {24.5, 1},    {25, 1},
                                                        {100, 76}, {304, 280}, {304.5, 280}, {1000, 280}};
  for (const auto& [overlay, card] : cases) EXPECT_EQ(walkthroughCalloutCardWidth(overlay), card) << overlay;
}

TEST(WorkspaceWalkthroughCalloutPlacement, WithoutTargetTheCardIsCentredWithoutPointerStrip) {
  struct Case {
    double width, height, cardWidth, cardHeight;
    Rect frame;
  };
  const std::vector<Case> cases = {
      {400, 300, 280, 120, {60, 90, 280, 120}},
      // Never closer than 12 points to the top left, even when the card does not fit.
      {100, 100, 76, 120, {12, 12, 76, 120}},
      {20, 20, 1, 120, {12, 12, 1, 120}},
  };
  for (const Case& c : cases) {
    WorkspaceWalkthroughCalloutInputs in = inputs(C::placeApp, c.width, c.height, std::nullopt);
    in.cardWidth = c.cardWidth;
    in.cardHeight = c.cardHeight;
    in.related = {{0, 0, 50, 50}};
    const PinnedCalloutLayout layout = makeWalkthroughCalloutLayout(in);
    EXPECT_EQ(layout.target, std::nullopt);
    EXPECT_EQ(layout.cardWidth, c.cardWidth);
    EXPECT_EQ(layout.cardHeight, c.cardHeight);
    EXPECT_EQ(layout.placement, placement(c.frame, E::top, c.cardWidth / 2, c.cardHeight / 2)) << c.width;
  }
}

TEST(WorkspaceWalkthroughCalloutPlacement, PointerRectangleSitsOnTheEdgeThatCarriesIt) {
  const Rect frame{100, 200, 292, 132};
  const std::vector<std::pair<E, Rect>> cases = {
      {E::top, {129.5, 200, 21, 12}},
      {E::bottom, {129.5, 320, 21, 12}},
      {E::leading, {100, 239.5, 12, 21}},
      {E::trailing, {380, 239.5, 12, 21}},
  };
  for (const auto& [edge, expected] : cases) {
    EXPECT_EQ(placement(frame, edge, 40, 50).pointerFrame(), expected) << static_cast<int>(edge);
  }
}

TEST(WorkspaceWalkthroughCalloutPlacement, ObstaclesSortWhatSurroundsTheTarget) {
  const Rect target{200, 200, 40, 40};
  const Rect page{100, 100, 400, 400};  // holds the target's centre
  const Rect control{600, 0, 100, 50};
  const Rect below{200, 400, 40, 40};
  const Rect band{190, 140, 50, 60};
  const std::vector<Rect> squaresFromBelow = {
      {200, 400, 40, 40}, {200, 360, 40, 40}, {200, 320, 40, 40}, {200, 280, 40, 40}};
  struct Case {
    std::string name;
    C cue;
    std::optional<Rect> source;
    WorkspaceWalkthroughCalloutObstacles expected;
  };
  const std::vector<Case> cases = {
      // 200 apart in steps of 40: squares at 0, 1/5, 2/5 and 3/5 of the way.
      {"drop", C::placeApp, below, {{target, band, below}, squaresFromBelow, {page}, {control}}},
      {"drop without carried item", C::placeApp, std::nullopt, {{target, band}, {}, {page}, {control}}},
      {"edge hold", C::holdAtFolderEdge, below, {{target, band, below}, {}, {page}, {control}}},
      {"above the target", C::placeFolderApp, below, {{target, below}, squaresFromBelow, {page}, {control}}},
      {"to a new page",
       C::placeBankGroupOnNewPage,
       std::nullopt,
       {{target, band, {240, 200, 136, 40}}, {}, {page}, {control}}},
      {"no drop", C::selectBankGroup, below, {{target}, {}, {page}, {control}}},
      // Closer than two squares: one square, on the carried item.
      {"close",
       C::placeApp,
       Rect{250, 200, 40, 40},
       {{target, band, {250, 200, 40, 40}}, {{250, 200, 40, 40}}, {page}, {control}}},
  };
  for (const Case& c : cases) {
    WorkspaceWalkthroughCalloutInputs in = inputs(c.cue, 1000, 800, target);
    in.related = {page};
    in.source = c.source;
    in.avoided = {control};
    EXPECT_EQ(walkthroughCalloutObstacles(in), c.expected) << c.name;
  }
}

TEST(WorkspaceWalkthroughCalloutPlacement, TheFirstCandidateTriedWinsATie) {
  // Nothing around: every position whose pointer reaches the target scores alike, so the
  // first side in the cue's order at its first slide position is taken.
  struct Case {
    C cue;
    Rect target;
    WorkspaceWalkthroughCalloutPlacement expected;
  };
  const std::vector<Case> cases = {
      {C::read, {100, 10, 80, 30}, placement({112, 42, 280, 132}, E::top, 28, 28)},
      // Its preferred side above the target would leave the overlay: the next side in its order.
      {C::selectBankGroup, {100, 10, 80, 30}, placement({112, 42, 280, 132}, E::top, 28, 28)},
      {C::selectBankGroup, {100, 300, 80, 30}, placement({112, 166, 280, 132}, E::bottom, 28, 92)},
      {C::pickUpApp, {100, 300, 40, 40}, placement({142, 292, 292, 120}, E::leading, 28, 28)},
      {C::closeFolder, {500, 300, 40, 40}, placement({206, 292, 292, 120}, E::trailing, 252, 28)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(makeWalkthroughCalloutLayout(inputs(c.cue, 800, 600, c.target)).placement, c.expected) << rawValue(c.cue);
  }
}

TEST(WorkspaceWalkthroughCalloutPlacement, APointerThatReachesBeatsCoveringLessWhenEveryFrameIsClamped) {
  // A 300-point overlay: every frame is pushed against the left margin. Only the positions
  // to the right of the target still touch it with their pointer, though they cover it.
  const PinnedCalloutLayout layout = makeWalkthroughCalloutLayout(inputs(C::read, 300, 400, Rect{5, 150, 30, 30}));
  EXPECT_EQ(layout.target, (Rect{5, 150, 30, 30}));
  EXPECT_EQ(layout.placement, placement({12, 137, 288, 120}, E::leading, 28, 28));
}

TEST(WorkspaceWalkthroughCalloutPlacement, ANarrowCardPutsThePointerBelowItsCornerInset) {
  // A 40-point card: the pointer sits at 40 - 28 = 12 from the frame's left side.
  const PinnedCalloutLayout layout = makeWalkthroughCalloutLayout(inputs(C::read, 64, 400, Rect{10, 10, 20, 20}));
  EXPECT_EQ(layout.cardWidth, 40);
  EXPECT_EQ(layout.placement, placement({12, 32, 40, 132}, E::top, 12, 28));
}

TEST(WorkspaceWalkthroughCalloutPlacement, SideOrderOrCoveredControlsComeFirstByCue) {
  // A control fills everything right of the target. The pick-up cue keeps its preferred side
  // and covers the control; the other cue moves to the target's left, which covers nothing.
  const Rect target{400, 200, 40, 40};
  struct Case {
    C cue;
    WorkspaceWalkthroughCalloutPlacement expected;
  };
  const std::vector<Case> cases = {
      {C::pickUpApp, placement({442, 192, 292, 120}, E::leading, 28, 28)},
      {C::pickUpFolderApp, placement({106, 192, 292, 120}, E::trailing, 252, 28)},
  };
  for (const Case& c : cases) {
    WorkspaceWalkthroughCalloutInputs in = inputs(c.cue, 1200, 600, target);
    in.avoided = {{442, 0, 600, 600}};
    EXPECT_EQ(makeWalkthroughCalloutLayout(in).placement, c.expected) << rawValue(c.cue);
  }
}

TEST(WorkspaceWalkthroughCalloutPlacement, AControlStaysInSightBeforeThePageRow) {
  // The swipe bars at the top right, the page row filling the left, a narrow control below
  // the bars. Covering a strip of the control is less area than covering part of the page row,
  // yet the card goes over the page row, on the cue's preferred side.
  const Rect target{900, 40, 200, 150};
  const Rect control{900, 200, 200, 30};
  const Rect pageRow{0, 20, 880, 400};
  WorkspaceWalkthroughCalloutInputs in = inputs(C::explainSwipeBars, 1200, 800, target);
  in.avoided = {control};
  in.backdrop = {pageRow};
  EXPECT_EQ(makeWalkthroughCalloutLayout(in).placement, placement({606, 87, 292, 120}, E::trailing, 252, 28));

  // Weighed as any control, the page row loses to the strip below the bars.
  in.avoided = {control, pageRow};
  in.backdrop = {};
  EXPECT_EQ(makeWalkthroughCalloutLayout(in).placement.pointerEdge, E::top);
}

TEST(WorkspaceWalkthroughCalloutPlacement, CoveredAreasRoundHalvesAwayFromZero) {
  // Right of the target the card covers 3 square points of a control, left of it 2.5, which
  // counts as 3: a tie the preferred side wins. Above and below it covers far more.
  WorkspaceWalkthroughCalloutInputs in = inputs(C::pickUpFolderApp, 1200, 600, Rect{400, 200, 40, 40});
  in.avoided = {{733, 0, 0.025, 600}, {106, 192, 0.5, 5}, {398, 0, 44, 600}};
  EXPECT_EQ(makeWalkthroughCalloutLayout(in).placement, placement({442, 192, 292, 120}, E::leading, 28, 28));
}

TEST(WorkspaceWalkthroughCalloutPlacement, TheCardStaysOffTheCarriedItemsPath) {
  // The item comes from the right: with it found, the card leaves the path and goes below
  // the target; without it, only the carry band is known and the preferred side wins.
  const Rect target{400, 200, 40, 40};
  struct Case {
    std::string name;
    std::optional<Rect> source;
    WorkspaceWalkthroughCalloutPlacement expected;
  };
  const std::vector<Case> cases = {
      {"carried item found", Rect{900, 200, 40, 40}, placement({392, 242, 280, 132}, E::top, 28, 28)},
      {"carried item not found", std::nullopt, placement({442, 192, 292, 120}, E::leading, 28, 28)},
  };
  for (const Case& c : cases) {
    WorkspaceWalkthroughCalloutInputs in = inputs(C::placeApp, 1200, 600, target);
    in.source = c.source;
    EXPECT_EQ(makeWalkthroughCalloutLayout(in).placement, c.expected) << c.name;
  }
}

TEST(WorkspaceWalkthroughCalloutPlacement, FarApartPathsStayBounded) {
  // Coordinates far outside any window: the squares that could meet the card are few.
  WorkspaceWalkthroughCalloutInputs in = inputs(C::placeApp, 800, 600, Rect{-1e15, 300, 40, 40});
  in.source = Rect{1e15, 300, 40, 40};
  const WorkspaceWalkthroughCalloutObstacles obstacles = walkthroughCalloutObstacles(in);
  EXPECT_LT(obstacles.pathSquares.size(), 1000u);
  EXPECT_FALSE(obstacles.pathSquares.empty());
  makeWalkthroughCalloutLayout(in);
}

// ---- Which layout shows.

PinnedCalloutLayout layoutFor(C cue, std::optional<Rect> target, double x, double cardHeight = 120) {
  PinnedCalloutLayout layout;
  layout.cue = cue;
  layout.target = target;
  layout.cardWidth = 280;
  layout.cardHeight = cardHeight;
  layout.placement = placement({x, 10, 280, cardHeight + 12}, E::top, 28, 28);
  return layout;
}

TEST(WorkspaceWalkthroughCalloutPinning, ACarriedItemKeepsTheCalloutWhereTheCarryBegan) {
  const Rect target{10, 10, 10, 10};
  const PinnedCalloutLayout first = layoutFor(C::placeApp, target, 100);
  const PinnedCalloutLayout moved = layoutFor(C::placeApp, target, 300);
  const PinnedCalloutLayout untargeted = layoutFor(C::placeApp, std::nullopt, 500);
  const PinnedCalloutLayout otherCue = layoutFor(C::swapApp, target, 700);

  WorkspaceWalkthroughCalloutPinning pinning;
  pinning.pin(untargeted, false);
  EXPECT_EQ(pinning.pinned(), std::nullopt);
  EXPECT_EQ(pinning.shown(C::placeApp, untargeted), untargeted);

  pinning.pin(first, false);
  struct Step {
    std::string name;
    PinnedCalloutLayout offered;
    bool carrying;
    PinnedCalloutLayout pinned;
  };
  const std::vector<Step> steps = {
      {"carrying during the same cue", moved, true, first},
      {"no target", untargeted, false, first},
      {"carry over", moved, false, moved},
      {"back while carrying", first, true, moved},
      {"another cue, even while carrying", otherCue, true, otherCue},
  };
  for (const Step& step : steps) {
    pinning.pin(step.offered, step.carrying);
    EXPECT_EQ(pinning.pinned(), step.pinned) << step.name;
  }
  // Shown: the pinned layout for its own cue only.
  EXPECT_EQ(pinning.shown(C::swapApp, first), otherCue);
  EXPECT_EQ(pinning.shown(C::placeApp, first), first);
  EXPECT_EQ(pinning.shown(std::nullopt, std::nullopt), std::nullopt);

  // A new cue drops the pinned layout, and pins the new cue's layout when it has a target.
  pinning.cueChanged(untargeted);
  EXPECT_EQ(pinning.pinned(), std::nullopt);
  pinning.cueChanged(first);
  EXPECT_EQ(pinning.pinned(), first);
}

TEST(WorkspaceWalkthroughCalloutPinning, OnlyARealHeightChangeMakesThePinnedLayoutAgain) {
  const Rect target{10, 10, 10, 10};
  WorkspaceWalkthroughCalloutPinning pinning;
  std::vector<std::string> made;
  const auto make = [&](C cue, double width, double height) {
    made.push_back(std::string(rawValue(cue)) + " " + std::to_string(static_cast<int>(width)) + "x" +
                   std::to_string(static_cast<int>(height)));
    PinnedCalloutLayout layout = layoutFor(cue, target, 100, height);
    layout.cardWidth = width;
    return layout;
  };
  PinnedCalloutLayout pinned = layoutFor(C::placeApp, target, 100);
  pinned.cardWidth = 200;
  pinning.pin(pinned, false);

  const double inf = std::numeric_limits<double>::infinity();
  for (const double ignored : {120.5, 119.5, 120.25, 0.0, -10.0, inf, std::nan("")}) {
    EXPECT_FALSE(pinning.cardHeightChanged(ignored, C::placeApp, make)) << ignored;
  }
  EXPECT_EQ(pinning.cardHeight(), 120);
  EXPECT_TRUE(made.empty());

  // Taken, and the pinned layout is made again with its own card width, carrying or not.
  EXPECT_TRUE(pinning.cardHeightChanged(150, C::placeApp, make));
  EXPECT_EQ(pinning.cardHeight(), 150);
  EXPECT_EQ(made, (std::vector<std::string>{"placeApp 200x150"}));
  EXPECT_EQ(pinning.pinned()->cardHeight, 150);

  // A height for another cue is remembered without touching the pinned layout.
  EXPECT_TRUE(pinning.cardHeightChanged(90, C::swapApp, make));
  EXPECT_EQ(pinning.cardHeight(), 90);
  EXPECT_EQ(made.size(), 1u);
  EXPECT_EQ(pinning.pinned()->cardHeight, 150);
}

}  // namespace
}  // namespace tessaloom::ui::walkthrough
