// The guided walkthrough's 37 instructions in 11 lessons: each cue's sentence, the anchor
// its callout points at, what the callout must leave in sight, and for the drop cues what
// has to be in hand. All of it is constant.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "TessaloomApp/ui/walkthrough/anchors/WorkspaceWalkthroughAnchor.h"
#include "TessaloomLayout/model/LayoutElements.h"

namespace tessaloom::ui::walkthrough {

// In declaration order; the walkthrough's sequence (`walkthroughSequence`) differs from it
// only in the page lesson.
enum class WorkspaceWalkthroughCue {
  read,
  syncSampleActivity,
  explainSwipeBars,
  pickUpApp,
  placeApp,
  pickUpSwapApp,
  swapApp,
  pickUpWidget,
  placeWidget,
  openFolder,
  pickUpFolderApp,
  holdAtFolderEdge,
  placeFolderApp,
  closeFolder,
  createFolderFromMenu,
  nameFolderAndPickUpApp,
  addAppToNewFolder,
  closeNewFolder,
  placeMenuFolder,
  pickUpNewFolderApp,
  doubleClickToCreateFolder,
  closeDoubleClickFolder,
  placeNewFolder,
  selectPageGroup,
  placeGroupInBank,
  selectBankGroup,
  placeBankGroupOnNewPage,
  addPage,
  renameAddedPage,
  reorderAddedPage,
  choosePreserveMode,
  optimizePreserveMode,
  chooseTotalEfficiency,
  optimizeTotalEfficiency,
  compareModeResults,
  simulatedApply,
  complete,
};

inline constexpr int kWorkspaceWalkthroughCueCount = 37;
inline constexpr int kWorkspaceWalkthroughLessonCount = 11;

// The cue's case name, its raw value.
std::string_view rawValue(WorkspaceWalkthroughCue cue);
// The cue whose raw value is exactly `raw`; none for any other string, letter case included.
std::optional<WorkspaceWalkthroughCue> walkthroughCueFromRawValue(std::string_view raw);

// The 37 cues in the order the walkthrough teaches them, indexed by its instruction index.
const std::array<WorkspaceWalkthroughCue, kWorkspaceWalkthroughCueCount>& walkthroughSequence();
// The position of `cue` in the sequence.
int walkthroughSequenceIndex(WorkspaceWalkthroughCue cue);

// The lesson the cue belongs to, 1 to 11.
int lesson(WorkspaceWalkthroughCue cue);
// The callout's sentence.
std::string_view instruction(WorkspaceWalkthroughCue cue);
// What the callout points at.
WorkspaceWalkthroughAnchor targetAnchor(WorkspaceWalkthroughCue cue);
// For the drop cues, what is being carried (or the spot it came from); the callout must not
// hide it.
std::optional<WorkspaceWalkthroughAnchor> sourceAnchor(WorkspaceWalkthroughCue cue);
// The areas around the target the callout treats together with it.
std::span<const WorkspaceWalkthroughAnchor> contextAnchors(WorkspaceWalkthroughCue cue);
// The side of the callout tried first for its pointer.
WorkspaceWalkthroughPointerEdge preferredPointerEdge(WorkspaceWalkthroughCue cue);

// For a drop cue that needs something in hand, the pick-up cue that puts it there.
std::optional<WorkspaceWalkthroughCue> pickUpCue(WorkspaceWalkthroughCue cue);
// For a pick-up cue, the item it expects the learner to carry.
std::optional<model::Item> expectedCarriedItem(WorkspaceWalkthroughCue cue);

// The cue groups the placement and the lessons treat apart.
bool isPickUpCue(WorkspaceWalkthroughCue cue);
// Exactly the cues with a source anchor.
bool isDropCue(WorkspaceWalkthroughCue cue);
// `holdAtFolderEdge` and `addAppToNewFolder`.
bool isEdgeHoldCue(WorkspaceWalkthroughCue cue);
// The five cues of the organisation-mode lesson.
bool isModeLessonCue(WorkspaceWalkthroughCue cue);

// The four sample apps of the group lessons: "sample-stocks", "sample-tips",
// "sample-measure", "sample-find-my".
const std::vector<model::Item>& walkthroughSampleBankItems();
// The two apps of the double-click folder lesson: "sample-reminders", "sample-podcasts".
const std::vector<model::Item>& walkthroughDoubleClickFolderItems();

}  // namespace tessaloom::ui::walkthrough
