/*
 * Checks that names map to cues and anchors only on an exact match, and that the teaching sequence
 * has 37 distinct cues in lesson order.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "TessaloomApp/ui/walkthrough/WorkspaceWalkthroughCue.h"

namespace tessaloom::ui::walkthrough {
namespace {

using C = WorkspaceWalkthroughCue;
using A = WorkspaceWalkthroughAnchor;

TEST(WorkspaceWalkthroughCue, RawValuesNameTheCasesExactly) {
  for (int i = 0; i < kWorkspaceWalkthroughCueCount; ++i) {
    // The cast reaches every cue only if the enumerators run from zero without gaps.
    const auto cue = static_cast<C>(i);
    EXPECT_EQ(walkthroughCueFromRawValue(rawValue(cue)), cue);
  }
  for (const char* raw : {"Read", "READ", "placeapp", "simulateApply", "", "complete "})
    EXPECT_EQ(walkthroughCueFromRawValue(raw), std::nullopt) << raw;
  EXPECT_EQ(walkthroughAnchorNamed("readButton"), A::readButton);
  EXPECT_EQ(walkthroughAnchorNamed("ReadButton"), std::nullopt);
}

TEST(WorkspaceWalkthroughCue, TheSequenceTeachesThePageLessonBeforeTheBankGroup) {
  const auto& sequence = walkthroughSequence();
  std::set<C> seen(sequence.begin(), sequence.end());
  EXPECT_EQ(seen.size(), 37u);
  EXPECT_EQ(sequence[0], C::read);
  EXPECT_EQ(sequence[25], C::addPage);
  EXPECT_EQ(sequence[27], C::reorderAddedPage);
  EXPECT_EQ(sequence[28], C::selectBankGroup);
  EXPECT_EQ(sequence[29], C::placeBankGroupOnNewPage);
  EXPECT_EQ(sequence[36], C::complete);
  // A lesson may repeat or rise by one: after 4, both 4 and 5 pass, while 3 fails the first check
  // and 6 the second.
  int previousLesson = 1;
  for (C cue : sequence) {
    EXPECT_GE(lesson(cue), previousLesson);
    EXPECT_LE(lesson(cue), previousLesson + 1);
    previousLesson = lesson(cue);
  }
  EXPECT_EQ(previousLesson, kWorkspaceWalkthroughLessonCount);
}

}  // namespace
}  // namespace tessaloom::ui::walkthrough
