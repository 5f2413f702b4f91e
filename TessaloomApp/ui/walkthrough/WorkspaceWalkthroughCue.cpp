/*
 * Holds the walkthrough's fixed script as one table with a row per cue, and answers every per-cue
 * question from that table or from small switches beside it. A cue's numeric value is its row
 * number, so lookups by cue go straight to a row and lookups by name turn the row number back into
 * a cue. Teaching order is kept separately in a sequence array, whose positions are the
 * instruction indices the coordinator counts with. The two numberings agree except within lesson
 * 9, so an index must go through the sequence before it is used as a cue. Nothing here changes
 * after it is built.
 */
#include "TessaloomApp/ui/walkthrough/WorkspaceWalkthroughCue.h"

#include <algorithm>

#include "TessaloomApp/workspace/WorkspacePracticePreset.h"

namespace tessaloom::ui::walkthrough {

namespace {

using A = WorkspaceWalkthroughAnchor;
using C = WorkspaceWalkthroughCue;
using E = WorkspaceWalkthroughPointerEdge;

// One row of the script. The rows are filled by position, so a field added or moved here has to be
// matched in each row of the table.
struct CueEntry {
  // Matched character for character by walkthroughCueFromRawValue. If two rows shared a name, the
  // lookup would only ever find the earlier one.
  std::string_view raw;
  int lesson;
  std::string_view instruction;
  A target;
  // Its presence is what makes a cue a drop cue, because isDropCue tests nothing else. Filling it
  // in for highlighting alone would therefore also change how the cue is classified.
  std::optional<A> source;
  // May be empty, as for explainSwipeBars, and may repeat the target, as compareModeResults does
  // with sampleSwipeBars. Code that walks target and context together has to accept the same
  // anchor twice.
  std::vector<A> context;
  E edge;
};

// One entry per cue, in declaration order. The apostrophes are typographic (U+2019).
const std::vector<CueEntry>& entries() {
  // Built on the first call and kept for the rest of the program, which is what lets the accessors
  // hand out views and references into it. The compiler does not check the rows against the enum:
  // a row missing in the middle shifts every later cue onto its neighbour's text, and one missing
  // at the end makes the last cue throw on lookup.
  static const std::vector<CueEntry> table = {
      {"read",
       1,
       "Click Read iPhone Layout to load a layout.",
       A::readButton,
       std::nullopt,
       {A::sampleWorkspaceStatus},
       E::top},
      {"syncSampleActivity",
       2,
       "Click Sync Phone Data to load app activity.",
       A::sampleSyncButton,
       std::nullopt,
       {A::sampleSwipeBars},
       E::top},
      {"explainSwipeBars",
       3,
       "Each bar estimates page swipes for a layout. Initial read is the starting layout; Current layout is your "
       "draft.",
       A::sampleSwipeBars,
       std::nullopt,
       {},
       E::trailing},
      {"pickUpApp", 4, "Click this app to pick it up.", A::sampleApp, std::nullopt, {A::samplePageOne}, E::leading},
      {"placeApp",
       4,
       "Move, don’t drag, to a new spot. Then click to place it down.",
       A::sampleDestination,
       A::sampleApp,
       {A::samplePageOne},
       E::leading},
      {"pickUpSwapApp",
       4,
       "Click this app to pick it up.",
       A::sampleSwapApp,
       std::nullopt,
       {A::samplePageOne},
       E::leading},
      {"swapApp",
       4,
       "Click this other app to swap their places.",
       A::sampleSwapTarget,
       A::sampleSwapApp,
       {A::samplePageOne},
       E::leading},
      {"pickUpWidget",
       5,
       "Click this widget to pick it up.",
       A::sampleWidget,
       std::nullopt,
       {A::samplePageOne},
       E::leading},
      {"placeWidget",
       5,
       "Click the highlighted open area to place it.",
       A::sampleWidgetDestination,
       A::sampleWidget,
       {A::samplePageOne},
       E::leading},
      {"openFolder",
       6,
       "Double-click this folder to open it.",
       A::sampleFolder,
       std::nullopt,
       {A::samplePageOne},
       E::leading},
      {"pickUpFolderApp",
       6,
       "Click this app to pick it up.",
       A::sampleFolderContact,
       std::nullopt,
       {A::samplePageTwo, A::sampleFolderPanel},
       E::leading},
      {"holdAtFolderEdge",
       6,
       "Hold the app at the folder’s right edge until a new, empty page appears.",
       A::sampleFolderEdge,
       A::sampleFolderContact,
       {A::samplePageOne, A::sampleFolderPanel},
       E::trailing},
      {"placeFolderApp",
       6,
       "Click the highlighted empty spot to add the app to the folder’s new page.",
       A::sampleFolderSlot,
       A::sampleFolderContact,
       {A::samplePageOne, A::sampleFolderPanel},
       E::bottom},
      {"closeFolder",
       6,
       "Click an empty spot outside the folder, or press Escape, to close it.",
       A::sampleFolderOutside,
       std::nullopt,
       {A::samplePageOne},
       E::trailing},
      {"createFolderFromMenu",
       7,
       "Now make a new folder. Right-click this empty space, then choose Create Folder.",
       A::sampleBlankSpot,
       std::nullopt,
       {A::samplePageOne},
       E::trailing},
      {"nameFolderAndPickUpApp",
       7,
       "Type a name for the folder, then click this app to pick it up.",
       A::sampleMenuFolderApp,
       std::nullopt,
       {A::sampleFolderPanel, A::samplePageTwo},
       E::leading},
      {"addAppToNewFolder",
       7,
       "Click the highlighted spot in the folder to add the app.",
       A::sampleFolderSlot,
       A::sampleMenuFolderApp,
       {A::samplePageOne, A::sampleFolderPanel},
       E::trailing},
      {"closeNewFolder",
       7,
       "Click an empty spot outside the folder to close it.",
       A::sampleFolderOutside,
       std::nullopt,
       {A::sampleFolderPanel},
       E::trailing},
      {"placeMenuFolder",
       7,
       "Click the highlighted spot to place the folder.",
       A::sampleDestination,
       A::sampleBlankSpot,
       {A::samplePageOne},
       E::leading},
      {"pickUpNewFolderApp",
       7,
       "Here’s a faster way. Click this app to pick it up.",
       A::sampleNewFolderSeedApp,
       std::nullopt,
       {A::samplePageOne, A::samplePlacedNewFolder},
       E::leading},
      {"doubleClickToCreateFolder",
       7,
       "Double-click this app to put both apps in a new folder.",
       A::sampleNewFolderTargetApp,
       A::sampleNewFolderSeedApp,
       {A::samplePageOne},
       E::leading},
      {"closeDoubleClickFolder",
       7,
       "Press Return to keep the name and close the folder.",
       A::sampleFolderTitle,
       std::nullopt,
       {A::sampleFolderPanel},
       E::trailing},
      {"placeNewFolder",
       7,
       "Click the highlighted spot to place the folder.",
       A::sampleDestination,
       A::sampleBlankSpot,
       {A::samplePageOne},
       E::leading},
      {"selectPageGroup",
       8,
       "Drag from the empty space below these four apps across them to select them. If you select something else, "
       "press Escape and try again.",
       A::sampleGroupArea,
       std::nullopt,
       {A::samplePageThree, A::sampleBank},
       E::trailing},
      {"placeGroupInBank",
       8,
       "Click inside App Bank to place all four there.",
       A::sampleBank,
       A::sampleGroupArea,
       {A::samplePageThree, A::sampleBank},
       E::leading},
      {"selectBankGroup",
       9,
       "Drag from the empty space after these four apps back across them to select them.",
       A::sampleBankGroupArea,
       std::nullopt,
       {A::sampleBank, A::sampleAddedPage},
       E::bottom},
      {"placeBankGroupOnNewPage",
       9,
       "Click the highlighted spot to place all four.",
       A::sampleAddedPageDestination,
       A::sampleBankGroupEnd,
       {A::sampleBank, A::sampleAddedPage},
       E::leading},
      {"addPage",
       9,
       "Move your pointer into the gap between two pages, then click the + that appears to add a blank page.",
       A::sampleAddPage,
       std::nullopt,
       {A::samplePageRow, A::sampleBank},
       E::top},
      {"renameAddedPage",
       9,
       "Click the new page’s name, type a new name, then press Return.",
       A::samplePageName,
       std::nullopt,
       {A::sampleAddedPage},
       E::top},
      {"reorderAddedPage",
       9,
       "Click the new page’s empty background to pick it up. Move it before Page 1, then click to place it.",
       A::sampleAddedPage,
       std::nullopt,
       {A::samplePageRow, A::samplePageName},
       E::top},
      {"choosePreserveMode",
       10,
       "Click Preserve My Organization. It keeps the apps on each page together.",
       A::sampleModePreserve,
       std::nullopt,
       {A::sampleOptimizeButton, A::samplePanelNotice},
       E::trailing},
      {"optimizePreserveMode",
       10,
       "Click Optimize Layout to run Preserve My Organization on your pages.",
       A::sampleOptimizeButton,
       std::nullopt,
       {A::sampleSwipeBars, A::sampleOrganization, A::samplePanelNotice},
       E::trailing},
      {"chooseTotalEfficiency",
       10,
       "Now click Total Efficiency. It can move apps between pages to save more swipes.",
       A::sampleModeTotalEfficiency,
       std::nullopt,
       {A::sampleOptimizeButton, A::samplePanelNotice},
       E::trailing},
      {"optimizeTotalEfficiency",
       10,
       "Click Optimize Layout to run Total Efficiency on this result.",
       A::sampleOptimizeButton,
       std::nullopt,
       {A::sampleSwipeBars, A::sampleOrganization, A::samplePanelNotice},
       E::trailing},
      {"compareModeResults",
       10,
       "Compare Initial read with Current layout to see the estimated savings.",
       A::sampleSwipeBars,
       std::nullopt,
       {A::sampleSwipeBars, A::samplePageRow},
       E::trailing},
      {"simulatedApply",
       11,
       "Click Simulate Apply to preview a local summary. No phone write will run.",
       A::sampleSimulatedApply,
       std::nullopt,
       {},
       E::top},
      {"complete",
       11,
       "That’s it. Your changes stayed on this computer, and no iPhone was changed. Click Exit Walkthrough to return "
       "to your workspace.",
       A::sampleExit,
       std::nullopt,
       {},
       E::trailing},
  };
  return table;
}

// The cue's value is used directly as the row number: placeApp is 4 and reads the fifth row. The
// checked at() turns a value outside the table into std::out_of_range instead of a read past the
// end.
const CueEntry& entry(C cue) { return entries().at(static_cast<size_t>(cue)); }

}  // namespace

// The view refers to a string literal, so callers may keep it without copying.
std::string_view rawValue(WorkspaceWalkthroughCue cue) { return entry(cue).raw; }

// Scans the table from the top, which is cheap enough for 37 rows.
std::optional<WorkspaceWalkthroughCue> walkthroughCueFromRawValue(std::string_view raw) {
  const auto& table = entries();
  for (size_t i = 0; i < table.size(); ++i) {
    // The row number is the cue's value, so the cast reverses what entry does: "swapApp" is found
    // at i = 6, which is C::swapApp. This holds only while the rows stay in declaration order.
    if (table[i].raw == raw) return static_cast<C>(i);
  }
  return std::nullopt;
}

// Lesson 9 is where this order departs from the enum: the page is added, renamed and moved before
// the bank group is selected and placed on it. Thus addPage has the value 27 but stands at
// position 25, and selectBankGroup has the value 25 but stands at 28.
const std::array<WorkspaceWalkthroughCue, kWorkspaceWalkthroughCueCount>& walkthroughSequence() {
  // The array's size comes from the cue count, not from this list. Raising the count without
  // adding a cue here still compiles and fills the tail with value 0, which is C::read, while a
  // surplus entry is a compile error.
  static constexpr std::array<C, kWorkspaceWalkthroughCueCount> sequence = {
      C::read,
      C::syncSampleActivity,
      C::explainSwipeBars,
      C::pickUpApp,
      C::placeApp,
      C::pickUpSwapApp,
      C::swapApp,
      C::pickUpWidget,
      C::placeWidget,
      C::openFolder,
      C::pickUpFolderApp,
      C::holdAtFolderEdge,
      C::placeFolderApp,
      C::closeFolder,
      C::createFolderFromMenu,
      C::nameFolderAndPickUpApp,
      C::addAppToNewFolder,
      C::closeNewFolder,
      C::placeMenuFolder,
      C::pickUpNewFolderApp,
      C::doubleClickToCreateFolder,
      C::closeDoubleClickFolder,
      C::placeNewFolder,
      C::selectPageGroup,
      C::placeGroupInBank,
      C::addPage,
      C::renameAddedPage,
      C::reorderAddedPage,
      C::selectBankGroup,
      C::placeBankGroupOnNewPage,
      C::choosePreserveMode,
      C::optimizePreserveMode,
      C::chooseTotalEfficiency,
      C::optimizeTotalEfficiency,
      C::compareModeResults,
      C::simulatedApply,
      C::complete,
  };
  return sequence;
}

// Inverse of indexing the sequence: renameAddedPage gives 26 although its enum value is 28.
int walkthroughSequenceIndex(WorkspaceWalkthroughCue cue) {
  const auto& sequence = walkthroughSequence();
  // A cue absent from the sequence would give 37, one past the last valid index, rather than an
  // error. Each cue is listed once, so this does not arise for the declared values.
  return static_cast<int>(std::find(sequence.begin(), sequence.end(), cue) - sequence.begin());
}

// Counts from 1, while the coordinator's lessonIndex counts from 0, so the two differ by one for
// the same cue.
int lesson(WorkspaceWalkthroughCue cue) { return entry(cue).lesson; }
std::string_view instruction(WorkspaceWalkthroughCue cue) { return entry(cue).instruction; }
WorkspaceWalkthroughAnchor targetAnchor(WorkspaceWalkthroughCue cue) { return entry(cue).target; }
std::optional<WorkspaceWalkthroughAnchor> sourceAnchor(WorkspaceWalkthroughCue cue) { return entry(cue).source; }
// The span points into the static row and stays valid after the call. It is empty for
// explainSwipeBars, simulatedApply and complete.
std::span<const WorkspaceWalkthroughAnchor> contextAnchors(WorkspaceWalkthroughCue cue) { return entry(cue).context; }
WorkspaceWalkthroughPointerEdge preferredPointerEdge(WorkspaceWalkthroughCue cue) { return entry(cue).edge; }

// Leads from a drop cue back to the step that must be repeated when the learner no longer carries
// anything. The answer is not simply the preceding cue: placeFolderApp goes back two steps, past
// holdAtFolderEdge, to pickUpFolderApp.
std::optional<WorkspaceWalkthroughCue> pickUpCue(WorkspaceWalkthroughCue cue) {
  switch (cue) {
    case C::placeApp: return C::pickUpApp;
    case C::swapApp: return C::pickUpSwapApp;
    case C::placeWidget: return C::pickUpWidget;
    // Both steps happen during one carry of the same folder app, so losing it at either one leads
    // back to the same pick-up.
    case C::holdAtFolderEdge:
    case C::placeFolderApp: return C::pickUpFolderApp;
    case C::addAppToNewFolder: return C::nameFolderAndPickUpApp;
    case C::doubleClickToCreateFolder: return C::pickUpNewFolderApp;
    case C::placeGroupInBank: return C::selectPageGroup;
    case C::placeBankGroupOnNewPage: return C::selectBankGroup;
    // Also reached by two drop cues, placeMenuFolder and placeNewFolder. They have a source anchor
    // but no pick-up step of their own, so callers must handle an empty result even when isDropCue
    // is true.
    default: return std::nullopt;
  }
}

// Builds a new item on each call, with the kind as well as the identifier set: the calendar is a
// widget, the other five are apps. The group selections, selectPageGroup and selectBankGroup, give
// none because they put several items in hand, not one.
std::optional<model::Item> expectedCarriedItem(WorkspaceWalkthroughCue cue) {
  switch (cue) {
    case C::pickUpApp: return model::Item::app("sample-notes");
    case C::pickUpSwapApp: return model::Item::app("sample-messages");
    case C::pickUpWidget: return model::Item::widget("sample-calendar-widget");
    case C::pickUpFolderApp: return model::Item::app("sample-contacts");
    case C::nameFolderAndPickUpApp: return model::Item::app("sample-mail");
    case C::pickUpNewFolderApp: return model::Item::app("sample-reminders");
    default: return std::nullopt;
  }
}

// A list of its own that cannot be derived from expectedCarriedItem: openFolder is in it without
// having an expected item, and pickUpFolderApp has an expected item without being in it.
bool isPickUpCue(WorkspaceWalkthroughCue cue) {
  switch (cue) {
    case C::pickUpApp:
    case C::pickUpSwapApp:
    case C::pickUpWidget:
    case C::openFolder:
    case C::nameFolderAndPickUpApp:
    case C::pickUpNewFolderApp: return true;
    default: return false;
  }
}

// True for eleven cues, two more than pickUpCue has an answer for.
bool isDropCue(WorkspaceWalkthroughCue cue) { return sourceAnchor(cue).has_value(); }

// Both point at something in an open folder while an app is carried, and both prefer the trailing
// edge. placeFolderApp has the same context anchors but is left out, and prefers the bottom edge.
bool isEdgeHoldCue(WorkspaceWalkthroughCue cue) { return cue == C::holdAtFolderEdge || cue == C::addAppToNewFolder; }

// These are the cues whose row says lesson 10. The list is written out by hand, so a cue added to
// that lesson has to be added here too.
bool isModeLessonCue(WorkspaceWalkthroughCue cue) {
  return cue == C::choosePreserveMode || cue == C::optimizePreserveMode || cue == C::chooseTotalEfficiency ||
         cue == C::optimizeTotalEfficiency || cue == C::compareModeResults;
}

const std::vector<model::Item>& walkthroughSampleBankItems() {
  static const std::vector<model::Item> items{model::Item::app("sample-stocks"), model::Item::app("sample-tips"),
                                              model::Item::app("sample-measure"), model::Item::app("sample-find-my")};
  return items;
}

// Takes the apps from the practice preset instead of listing them again, so the instruction and
// the prepared workspace cannot disagree about which two are meant.
const std::vector<model::Item>& walkthroughDoubleClickFolderItems() {
  return workspace::WorkspacePracticePreset::folderGestureApps();
}

}  // namespace tessaloom::ui::walkthrough
