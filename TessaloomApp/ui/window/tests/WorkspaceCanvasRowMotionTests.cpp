// The page row's motion: the presented frame of a transition, retargeting and the frame
// timer, on a manual executor whose clock starts at 0.
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/ui/window/WorkspaceCanvasRowMotion.h"
#include "platform/exec/ManualExecutor.h"

namespace tessaloom::ui::window {
namespace {

using Frame = WorkspaceCanvasRowFrame;

exec::Clock::duration motionSeconds(double value) {
  return std::chrono::duration_cast<exec::Clock::duration>(std::chrono::duration<double>(value));
}

// The ease-in-out curve at 1/4, 1/2 and 3/4 of its time.
constexpr double kQuarter = 0.1291619;
constexpr double kTolerance = 1e-4;

// Progress within 1/10000 over slides of up to 332 points.
constexpr double kPointTolerance = 0.04;

// Equal sizes plus a lookup of each expected page prove that both frames hold the same pages. The
// tolerance covers a slide of 332 points: 332 / 10000 is 0.0332, below 0.04. A failed ASSERT
// leaves only this helper, and the calling test goes on.
void expectFrameNear(const Frame& actual, const Frame& expected) {
  EXPECT_NEAR(actual.originX, expected.originX, kPointTolerance);
  ASSERT_EQ(actual.slots.size(), expected.slots.size());
  for (const auto& [pageID, x] : expected.slots) {
    ASSERT_TRUE(actual.slots.contains(pageID)) << pageID;
    EXPECT_NEAR(actual.slots.at(pageID), x, kPointTolerance) << pageID;
  }
}

// The ends are compared exactly, the inner points with a small tolerance. Symmetry ties the two
// halves together: with 0.1291619 at 0.25, the value at 0.75 has to be about 0.8708381.
TEST(WorkspaceCanvasRowMotion, RowMotionEaseIsExactAtItsEndsAndSymmetric) {
  EXPECT_EQ(rowMotionEase(0), 0);
  EXPECT_EQ(rowMotionEase(1), 1);
  EXPECT_NEAR(rowMotionEase(0.5), 0.5, kTolerance);
  for (const double f : {0.05, 0.25, 0.4, 0.7, 0.95}) {
    EXPECT_NEAR(rowMotionEase(1 - f), 1 - rowMotionEase(f), kTolerance) << f;
  }
}

// A page on only one side of the change does not slide: "gone" is missing from the first frame on,
// and "new" stands at 300 at once. After 0.1 s of 0.4 s a quarter of the time has passed, so "b"
// is at 100 + 100 * 0.1291619 = 112.92 and the origin at -25.83. With two phases, 0.35 s is a
// quarter into the origin phase, (0.35 - 0.25) / 0.4, and "b" is already at 200.
TEST(WorkspaceCanvasRowMotion, ATransitionPresentsItsFrameOverTime) {
  // Page "gone" leaves the row, "new" joins it, "b" moves 100 to the right and the row's
  // origin 200 to the left.
  const Frame from{0, {{"a", 0}, {"b", 100}, {"gone", 200}}};
  const Frame to{-200, {{"a", 0}, {"b", 200}, {"new", 300}}};
  struct Case {
    const char* name;
    bool preparesSlots;
    double elapsed;
    Frame expected;
  };
  const std::vector<Case> cases{
      {"one phase, before its start", false, -1, {0, {{"a", 0}, {"b", 100}, {"new", 300}}}},
      {"one phase, at its start", false, 0, {0, {{"a", 0}, {"b", 100}, {"new", 300}}}},
      {"one phase, a quarter in", false, 0.1, {-200 * kQuarter, {{"a", 0}, {"b", 100 + 100 * kQuarter}, {"new", 300}}}},
      {"one phase, half way", false, 0.2, {-100, {{"a", 0}, {"b", 150}, {"new", 300}}}},
      {"one phase, at its end", false, 0.4, to},
      {"one phase, long after", false, 5, to},
      // Two phases: the slots in the first 0.25 s, then the origin in 0.4 s.
      {"two phases, half the slot phase", true, 0.125, {0, {{"a", 0}, {"b", 150}, {"new", 300}}}},
      {"two phases, slots done", true, 0.25, {0, {{"a", 0}, {"b", 200}, {"new", 300}}}},
      {"two phases, a quarter of the origin phase",
       true,
       0.35,
       {-200 * kQuarter, {{"a", 0}, {"b", 200}, {"new", 300}}}},
      {"two phases, half the origin phase", true, 0.45, {-100, {{"a", 0}, {"b", 200}, {"new", 300}}}},
      {"two phases, at its end", true, 0.65, to},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The start is 10, not 0, so frame() has to measure from it rather than take its argument as
    // elapsed time.
    const CanvasRowTransition transition{from, to, 10, 3, c.preparesSlots};
    EXPECT_EQ(transition.duration(), c.preparesSlots ? 0.65 : 0.4);
    const Frame presented = transition.frame(10 + c.elapsed);
    expectFrameNear(presented, c.expected);
    // From the end on the frame has to equal the target exactly, not just within the tolerance.
    if (c.elapsed >= transition.duration()) {
      EXPECT_EQ(presented, to);
    }
  }
}

// The last argument is the result when the page has no entry or there is no frame. The origin of
// -50 is not added: "a" gives 166.
TEST(WorkspaceCanvasRowMotion, WorkspaceCanvasSlotXFallsBackWithoutAnEntry) {
  const Frame frame{-50, {{"a", 166}}};
  EXPECT_EQ(workspaceCanvasSlotX(&frame, "a", 0), 166);
  EXPECT_EQ(workspaceCanvasSlotX(&frame, "b", 332), 332);
  EXPECT_EQ(workspaceCanvasSlotX(nullptr, "a", 498), 498);
}

// Drives one motion by hand: advance() moves the clock, and the handler records the presented
// frame at each call. The handler captures this, so a harness has to stay where it was built.
struct MotionHarness {
  explicit MotionHarness(const WorkspaceCanvasRowTarget& initial)
      : presentation(std::make_shared<WorkspaceCanvasRowPresentation>()),
        motion(std::make_unique<WorkspaceCanvasRowMotion>(executor, presentation, initial)) {
    motion->setFrameHandler([this] { frames.push_back(motion->presentedFrame()); });
  }
  double now() const { return uptimeSeconds(executor.clock()); }
  void advance(double value) { executor.advance(motionSeconds(value)); }

  // Declared before the motion that uses it: members are destroyed in reverse order, so the
  // executor outlives the motion.
  exec::ManualExecutor executor;
  std::shared_ptr<WorkspaceCanvasRowPresentation> presentation;
  std::unique_ptr<WorkspaceCanvasRowMotion> motion;
  std::vector<Frame> frames;
};

const Frame kRest{100, {{"a", 0}, {"b", 166}, {"c", 332}}};

// Only the frame decides whether a motion starts. A changed carry flag is stored in target() but
// leaves the revision, the completion time and the timer alone. The clock is at 1 first, so a
// completion time taken from it would not pass as 0.
TEST(WorkspaceCanvasRowMotion, ATargetWithTheSameFrameStartsNothing) {
  struct Case {
    const char* name;
    WorkspaceCanvasRowTarget target;
  };
  const std::vector<Case> cases{
      {"the same target", {kRest, false}},
      {"only carrying changes", {kRest, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MotionHarness h({kRest, false});
    h.advance(1);
    h.motion->setTarget(c.target);
    EXPECT_FALSE(h.motion->isMoving());
    EXPECT_EQ(h.motion->transition().revision, 0);
    EXPECT_EQ(h.presentation->completionTime, 0);
    EXPECT_FALSE(h.executor.hasPendingWork());
    EXPECT_EQ(h.motion->presentedFrame(), kRest);
    EXPECT_EQ(h.motion->target(), c.target);
  }
}

// Three things have to come together: the new target is carrying, the origin moves, and a page
// present in both frames moves far enough. One point (166 to 167) is enough, half a point is not.
// Starting at 2, the row is done at 2.65 with a slot phase and at 2.4 without.
TEST(WorkspaceCanvasRowMotion, TwoPhasesOnlyWhenACarryOpensSlotsAndMovesTheOrigin) {
  struct Case {
    const char* name;
    bool isCarrying;
    Frame target;
    bool preparesSlots;
  };
  const std::vector<Case> cases{
      {"carry opens a slot and pages", true, {-66, {{"a", 0}, {"b", 332}, {"c", 166}}}, true},
      {"a slot moves by one point", true, {-66, {{"a", 0}, {"b", 167}, {"c", 332}}}, true},
      {"a slot moves by half a point", true, {-66, {{"a", 0}, {"b", 166.5}, {"c", 332}}}, false},
      {"the origin stays", true, {100, {{"a", 0}, {"b", 332}, {"c", 166}}}, false},
      {"no carry", false, {-66, {{"a", 0}, {"b", 332}, {"c", 166}}}, false},
      {"only a new page, which does not slide", true, {-66, {{"a", 0}, {"b", 166}, {"c", 332}, {"d", 498}}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MotionHarness h({kRest, false});
    h.advance(2);
    h.motion->setTarget({c.target, c.isCarrying});
    const CanvasRowTransition& transition = h.motion->transition();
    EXPECT_EQ(transition.preparesSlots, c.preparesSlots);
    EXPECT_EQ(transition.from, kRest);
    EXPECT_EQ(transition.to, c.target);
    EXPECT_EQ(transition.startedAt, 2);
    EXPECT_EQ(transition.revision, 1);
    EXPECT_DOUBLE_EQ(h.presentation->completionTime, 2 + (c.preparesSlots ? 0.65 : 0.4));
    EXPECT_TRUE(h.motion->isMoving());
  }
}

// The slots take 0.25 s while the origin stays at 100, then the origin takes 0.4 s. At 0.125 s "b"
// is half way from 166 to 0, at 83; at 0.45 s the origin is half way from 100 to -66, at 17.
TEST(WorkspaceCanvasRowMotion, ACarryThatOpensSlotsMovesThemFirstThenTheRow) {
  MotionHarness h({kRest, false});
  // The carried page "a" goes to the end: "b" and "c" make room while the row scrolls on.
  const Frame opened{-66, {{"a", 332}, {"b", 0}, {"c", 166}}};
  h.motion->setTarget({opened, true});
  ASSERT_TRUE(h.motion->transition().preparesSlots);

  struct Sample {
    double at;
    Frame expected;
  };
  const std::vector<Sample> samples{
      {0.125, {100, {{"a", 166}, {"b", 83}, {"c", 249}}}},
      {0.25, {100, {{"a", 332}, {"b", 0}, {"c", 166}}}},
      {0.45, {17, {{"a", 332}, {"b", 0}, {"c", 166}}}},
      {0.6499, {-66, {{"a", 332}, {"b", 0}, {"c", 166}}}},
  };
  double previous = 0;
  for (const Sample& sample : samples) {
    SCOPED_TRACE(sample.at);
    h.advance(sample.at - previous);
    previous = sample.at;
    expectFrameNear(h.motion->presentedFrame(), sample.expected);
    EXPECT_TRUE(h.motion->isMoving());
  }
  // The last sample lies just short of the end at 0.65, near enough to look finished but still
  // moving. This step takes the clock to 0.6501.
  h.advance(0.0002);
  EXPECT_FALSE(h.motion->isMoving());
  EXPECT_EQ(h.motion->presentedFrame(), opened);
}

// The second motion starts at 0.2 from the half-way origin 17. It takes the full 0.4 s although
// only 83 of the 166 points have to be covered, so it ends at 0.6.
TEST(WorkspaceCanvasRowMotion, RetargetingMidFlightContinuesFromTheFrameOnScreen) {
  MotionHarness h({kRest, false});
  const Frame scrolled{-66, kRest.slots};
  h.motion->setTarget({scrolled, false});
  h.advance(0.2);
  const Frame halfway = h.motion->presentedFrame();
  EXPECT_NEAR(halfway.originX, 17, kPointTolerance);

  const Frame back{100, kRest.slots};
  h.motion->setTarget({back, false});
  const CanvasRowTransition& transition = h.motion->transition();
  EXPECT_EQ(transition.from, halfway);
  EXPECT_EQ(transition.revision, 2);
  EXPECT_DOUBLE_EQ(transition.startedAt, 0.2);
  EXPECT_DOUBLE_EQ(h.presentation->completionTime, 0.6);
  // No jump: the frame on screen right after the retarget is the one before it.
  EXPECT_EQ(h.motion->presentedFrame(), halfway);

  // The first motion's end does not stop the second.
  h.advance(0.2001);
  // The clock is at 0.4001, just past the first motion's end at 0.4 and half way through the
  // second, with the origin near 58.5.
  EXPECT_TRUE(h.motion->isMoving());
  EXPECT_GT(h.motion->presentedFrame().originX, 17);
  h.advance(0.2);
  EXPECT_FALSE(h.motion->isMoving());
  EXPECT_EQ(h.motion->presentedFrame(), back);
}

// The 0.5 s step outlasts the 0.4 s motion, so the timer has to stop by itself. Twenty frames in
// 0.4 s mean at least 50 a second.
TEST(WorkspaceCanvasRowMotion, TheFrameTimerRunsOnlyWhileMoving) {
  MotionHarness h({kRest, false});
  EXPECT_FALSE(h.executor.hasPendingWork());
  const Frame scrolled{-66, kRest.slots};
  h.motion->setTarget({scrolled, false});
  h.advance(0.5);

  // Frames came at the display's pace, moving the origin one way, and the last is the target.
  ASSERT_GE(h.frames.size(), 20u);
  for (size_t index = 1; index < h.frames.size(); ++index) {
    EXPECT_LE(h.frames[index].originX, h.frames[index - 1].originX) << index;
  }
  EXPECT_EQ(h.frames.back(), scrolled);
  EXPECT_FALSE(h.motion->isMoving());
  EXPECT_FALSE(h.executor.hasPendingWork());

  // A motion dropped mid-flight leaves timers that do nothing.
  h.motion->setTarget({kRest, false});
  // Clearing after setTarget leaves just the frames that arrive once the motion is gone. The
  // handler reads motion, which is null after the reset, so a leftover timer must not call it.
  h.frames.clear();
  h.motion.reset();
  h.advance(1);
  EXPECT_TRUE(h.frames.empty());
}

}  // namespace
}  // namespace tessaloom::ui::window
