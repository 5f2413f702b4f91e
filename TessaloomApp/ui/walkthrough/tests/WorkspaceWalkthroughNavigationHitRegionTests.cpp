/*
 * Checks which mouse events the callout takes for its Back and Next buttons and which it leaves to
 * the canvas. The fixture sets the buttons, the card and its pointer at fixed frames in overlay
 * coordinates, while events are built in window coordinates, so routing has to convert them. A
 * press on a button is remembered together with its instruction, and a matching release reports
 * the target to a callback. The return value tells whether the event was used.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "TessaloomApp/ui/walkthrough/WorkspaceWalkthroughNavigationHitRegion.h"

namespace tessaloom::ui::walkthrough::hit_region_tests {
namespace {

using Target = WorkspaceWalkthroughNavigationTarget;
using Type = canvas::PointerEventType;
constexpr canvas::WindowId kWindow{7};
constexpr canvas::WindowId kOtherWindow{8};

// An overlay whose origin lies at (500, 400) of its window.
class OffsetOverlay final : public WorkspaceWalkthroughOverlayView {
 public:
  // Empty means that the overlay is in no window, which one test compares with an event that has
  // no window either.
  std::optional<canvas::WindowId> shownIn = kWindow;
  std::optional<canvas::WindowId> window() const override { return shownIn; }
  model::Point fromWindow(model::Point p) const override { return {p.x - 500, p.y - 400}; }
};

// Back at (100, 90), Next at (150, 90), both 40 x 20, in overlay coordinates.
struct Region {
  std::shared_ptr<OffsetOverlay> overlay = std::make_shared<OffsetOverlay>();
  WorkspaceWalkthroughNavigationHitRegion region;
  Region() {
    // The region must not own the overlay: a later test releases the fixture's pointer and expects
    // the region to find no overlay.
    region.overlayView = overlay;
    region.targetFrames[Target::back] = model::Rect{100, 90, 40, 20};
    region.targetFrames[Target::next] = model::Rect{150, 90, 40, 20};
    // The card spans x 80 to 280 and y 20 to 120, so both buttons lie inside it. The pointer frame
    // starts at x 60 and sticks out on the left.
    region.calloutFrame = model::Rect{80, 20, 200, 100};
    region.pointerFrame = model::Rect{60, 50, 20, 20};
  }
};

canvas::PointerEvent at(Type type, model::Point overlayPoint, std::optional<canvas::WindowId> window = kWindow) {
  canvas::PointerEvent event;
  event.type = type;
  // Adds the offset that fromWindow subtracts: kOnBack (110, 100) is sent as (610, 500) and
  // converted back to (110, 100).
  event.windowPoint = {overlayPoint.x + 500, overlayPoint.y + 400};
  event.window = window;
  return event;
}

constexpr model::Point kOnBack{110, 100};
constexpr model::Point kOnNext{160, 100};
constexpr model::Point kOnCard{250, 40};
constexpr model::Point kAway{20, 300};

TEST(WorkspaceWalkthroughNavigationHitRegion, TheCardItsPointerAndItsButtonsAreHits) {
  Region r;
  struct Case {
    const char* name;
    model::Point point;
    bool hit;
  };
  for (const Case& c : std::vector<Case>{{"Back", kOnBack, true},
                                         {"the card", kOnCard, true},
                                         {"the pointer, outside the card", {65, 55}, true},
                                         {"elsewhere", kAway, false}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(r.region.containsNavigationHit(c.point), c.hit);
  }
  // A button outside the card still counts.
  r.region.calloutFrame.reset();
  // With no card frame, this point can be hit only through the frame of Next, x 150 to 190 and y
  // 90 to 110.
  EXPECT_TRUE(r.region.containsNavigationHit(kOnNext));
}

// Being used and navigating are separate outcomes. After a press on a button, its release is used
// too, even when the button is disabled, the instruction has changed or the pointer has moved
// away, so the canvas does not get a release without its press.
TEST(WorkspaceWalkthroughNavigationHitRegion, OnlyAPressAndReleaseOnTheSameButtonDuringTheSameInstructionNavigates) {
  struct Event {
    Type type;
    model::Point point;
    int instruction = 4;
    bool used;
  };
  struct Case {
    const char* name;
    std::vector<Event> events;
    bool canGoBack = true;
    bool canGoNext = true;
    std::vector<Target> navigated;
  };
  const std::vector<Case> cases = {
      {"click on Next",
       {{Type::leftMouseDown, kOnNext, 4, true}, {Type::leftMouseUp, kOnNext, 4, true}},
       true,
       true,
       {Target::next}},
      {"click on Back",
       {{Type::leftMouseDown, kOnBack, 4, true}, {Type::leftMouseUp, kOnBack, 4, true}},
       true,
       true,
       {Target::back}},
      {"click on a disabled Back",
       {{Type::leftMouseDown, kOnBack, 4, true}, {Type::leftMouseUp, kOnBack, 4, true}},
       false,
       true,
       {}},
      {"press on Next, drag away, release",
       {{Type::leftMouseDown, kOnNext, 4, true},
        {Type::leftMouseDragged, kAway, 4, true},
        {Type::leftMouseUp, kAway, 4, true}},
       true,
       true,
       {}},
      {"press on Next, release on Back",
       {{Type::leftMouseDown, kOnNext, 4, true}, {Type::leftMouseUp, kOnBack, 4, true}},
       true,
       true,
       {}},
      {"the instruction changed before the release",
       {{Type::leftMouseDown, kOnNext, 4, true}, {Type::leftMouseUp, kOnNext, 5, true}},
       true,
       true,
       {}},
      {"a press elsewhere goes to the canvas",
       {{Type::leftMouseDown, kOnCard, 4, false},
        {Type::leftMouseDragged, kOnNext, 4, false},
        {Type::leftMouseUp, kOnNext, 4, false}},
       true,
       true,
       {}},
      {"other buttons and moves go to the canvas",
       {{Type::rightMouseDown, kOnNext, 4, false}, {Type::mouseMoved, kOnNext, 4, false}},
       true,
       true,
       {}},
      {"a second press elsewhere forgets the first",
       {{Type::leftMouseDown, kOnNext, 4, true},
        {Type::leftMouseDown, kAway, 4, false},
        {Type::leftMouseUp, kOnNext, 4, false}},
       true,
       true,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Region r;
    std::vector<Target> navigated;
    for (const Event& e : c.events) {
      EXPECT_EQ(r.region.routeNavigationEvent(at(e.type, e.point), e.instruction, c.canGoBack, c.canGoNext,
                                              [&](Target target) { navigated.push_back(target); }),
                e.used);
    }
    EXPECT_EQ(navigated, c.navigated);
    // No press may be left over, or a later release could complete it.
    EXPECT_FALSE(r.region.arrowPress);
  }
}

TEST(WorkspaceWalkthroughNavigationHitRegion, EventsOfAnotherWindowOrWithoutAnOverlayAreNotUsed) {
  // FAIL() returns from the function it stands in, so this lambda has to return void.
  const auto never = [](Target) { FAIL() << "navigated"; };
  {
    Region r;
    EXPECT_FALSE(r.region.routeNavigationEvent(at(Type::leftMouseDown, kOnNext, kOtherWindow), 4, true, true, never));
    EXPECT_FALSE(r.region.routeNavigationEvent(at(Type::leftMouseDown, kOnNext, std::nullopt), 4, true, true, never));
    // Both in no window count as the same.
    r.overlay->shownIn.reset();
    EXPECT_TRUE(r.region.routeNavigationEvent(at(Type::leftMouseDown, kOnNext, std::nullopt), 4, true, true, never));
  }
  Region r;
  r.overlay.reset();
  EXPECT_FALSE(r.region.routeNavigationEvent(at(Type::leftMouseDown, kOnNext), 4, true, true, never));
}

}  // namespace
}  // namespace tessaloom::ui::walkthrough::hit_region_tests
