/*
 * Checks a one-slot store that carries a transaction from the place that records it to the one
 * that takes it. Taking weighs the caller's current transaction, then the pending one, then a
 * fallback, and empties the slot whichever wins.
 */
#include <gtest/gtest.h>

#include "TessaloomApp/ui/canvas/CanvasRowTransactionHandoff.h"

namespace tessaloom::ui::canvas {
namespace {

using Animation = CanvasTransaction::Animation;

const CanvasTransaction kPlain{};
const CanvasTransaction kSpring{Animation::animated, 0.35};
const CanvasTransaction kFade{Animation::animated, 0.2};
const CanvasTransaction kDisabled{Animation::disabled, 0};

TEST(CanvasRowTransactionHandoff, RecordedAnimationIsTakenOnceThenTheFallbackLosesItsAnimation) {
  CanvasRowTransactionHandoff handoff;
  handoff.record(kSpring);
  EXPECT_EQ(handoff.take(kPlain, kFade), kSpring);
  // The slot is empty now, so the fallback is used, but stripped of its animation: kFade comes
  // back as kPlain.
  EXPECT_EQ(handoff.take(kPlain, kFade), kPlain);
  EXPECT_FALSE(handoff.pending().has_value());
}

TEST(CanvasRowTransactionHandoff, RecordKeepsReplacesOrForgets) {
  CanvasRowTransactionHandoff handoff;
  handoff.record(kSpring);
  // A plain transaction leaves the pending one alone, while a disabled one, further down, erases
  // it.
  handoff.record(kPlain);
  EXPECT_EQ(handoff.pending(), kSpring);
  handoff.record(kFade);
  EXPECT_EQ(handoff.pending(), kFade);
  handoff.record(kDisabled);
  EXPECT_FALSE(handoff.pending().has_value());
}

TEST(CanvasRowTransactionHandoff, ACurrentAnimationOrDisablingWinsAndStillClearsThePending) {
  for (const CanvasTransaction& current : {kFade, kDisabled}) {
    CanvasRowTransactionHandoff handoff;
    handoff.record(kSpring);
    EXPECT_EQ(handoff.take(current, kPlain), current);
    EXPECT_FALSE(handoff.pending().has_value());
  }
  // A fallback that turns animations off keeps doing so.
  CanvasRowTransactionHandoff handoff;
  EXPECT_EQ(handoff.take(kPlain, kDisabled), kDisabled);
}

}  // namespace
}  // namespace tessaloom::ui::canvas
