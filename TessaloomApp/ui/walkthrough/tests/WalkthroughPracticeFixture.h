// A practice model on the sample phone with a walkthrough coordinator and its observation,
// all on a manual executor, and the learner's gestures as the practice canvas makes them.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TessaloomApp/ui/walkthrough/WorkspacePracticePresetBuilder.h"
#include "TessaloomApp/ui/walkthrough/WorkspaceWalkthroughCoordinator.h"
#include "TessaloomApp/ui/walkthrough/WorkspaceWalkthroughObservation.h"
#include "TessaloomApp/workspace/WorkspaceAnalysis.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "test-support/WorkspaceFixtures.h"
#include "test-support/WorkspacePracticeFixtures.h"

namespace tessaloom::ui::walkthrough::testing {

// Members are built in declaration order and each one uses those above it: the model needs the
// harness, the coordinator needs the model, and the observation needs all three. Reordering the
// fields would hand a later one something not yet constructed. Gestures only start work, so a test
// follows them with settle() or drain() before it looks at index().
struct PracticeWalk {
  tessaloom::testing::WorkspaceHarness harness;
  std::shared_ptr<workspace::WorkspaceModel> model = tessaloom::testing::makeSamplePhoneModel(harness);
  std::shared_ptr<WorkspaceWalkthroughCoordinator> coordinator =
      WorkspaceWalkthroughCoordinator::make(model, harness.executor);
  WorkspaceWalkthroughObservation observation{model, coordinator, harness.executor};

  int index() const { return coordinator->instructionIndex().get(); }

  // Runs the executor until `done` holds, waiting for the pool's work to come back and
  // moving the executor's clock on in 10 ms steps for the model's polls; false when it
  // never holds within a minute of real time.
  bool settle(const std::function<bool()>& done) {
    // The limit is measured in real time because the pool's work runs in real time. The executor's
    // own clock moves only when advance() is called.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < limit) {
      // Work already queued runs first, so the check below sees its effects before any waiting or
      // clock movement.
      harness.executor.runUntilIdle();
      if (done()) return true;
      int ran = 0;
      // The counter makes the predicate true at its second evaluation even while `done` is still
      // false, so each pass gives pool work a brief chance to arrive and then goes on. The 1 ms
      // bound covers the case where nothing arrives.
      harness.executor.runUntil([&] { return done() || ran++ > 0; }, std::chrono::milliseconds(1));
      // Without this step, delayed work on the manual clock would never come due and the loop
      // could only run into its limit.
      harness.executor.advance(std::chrono::milliseconds(10));
    }
    // One last check, since the final pass may have met the condition just as the time ran out.
    return done();
  }
  // Runs everything that is due now.
  void drain() { harness.executor.runUntilIdle(); }

  // Next, and waits until the walkthrough has moved on.
  bool next() {
    // The index is read before goNext(), which might move on at once. Read afterwards, it could
    // already be the new one. From index 4 the wait is for exactly 5, so a jump to 6 would end as
    // a failure, not a success.
    const int before = index();
    coordinator->goNext(*model);
    return settle([&] { return index() == before + 1; });
  }
  // Next until the instruction at `target` shows.
  bool nextUntil(int target) {
    // From index 3 with target 5, next() runs twice. If the walkthrough is already past the
    // target, the loop does not run and the comparison below gives false. The first next() that
    // fails ends the walk.
    while (index() < target) {
      if (!next()) return false;
    }
    return index() == target;
  }

  // ---- Gestures --------------------------------------------------------------------------
  void pickUp(const model::Item& item, bool inBank = false) {
    // The pointer position and the item's frame are fixed. Read as origin and size, the frame is
    // centred on the pointer: 68 + 64 / 2 = 100.
    model->draft().pickUpItem(item, inBank, {100, 100}, {68, 68, 64, 64});
  }
  // The first free cell, row by row, of the first sample page for a 1 x 1 item.
  model::MoveDestination freeCellOnFirstPage() const {
    // The made-up folder is on no page, so the search treats it as 1 x 1. The working layout is
    // dereferenced unchecked, so the sample phone must have been read before.
    return firstFreeDestination(model::Item::folder("none"), *model->draft().workingLayout(), "sample-home-one");
  }
  // Begin, update and end have to come in this order with the same source. The selected items are
  // handed in directly, not worked out here from the rectangle, and `inBank` has to agree with
  // `source`: false for a page, true for the Bank.
  void selectGroup(const editor::ItemGroupSource& source, const std::vector<model::Item>& items, bool inBank) {
    model->draft().beginMarqueeSelection(source, {0, 0});
    model->draft().updateMarqueeSelection(source, {0, 0, 200, 200}, items, {});
    model->draft().endMarqueeSelection(source, inBank, {100, 100});
  }
};

// What a learner does at each instruction before the closing one, in sequence order, with
// the practice workspace's own gestures; each completes its instruction.
struct LearnerStep {
  WorkspaceWalkthroughCue cue;
  // Starts the gesture and returns without settling, so the caller waits for the instruction to
  // change before it runs the next step.
  std::function<void(PracticeWalk&)> act;
};
// The steps build on one another: an item is picked up in one and dropped in the next, and the
// added page is renamed, moved and filled later. Running one alone needs the state its
// predecessors leave. The closures capture nothing and work on the walk passed in, so the one
// static list serves any number of walks.
inline const std::vector<LearnerStep>& learnerSteps() {
  using Cue = WorkspaceWalkthroughCue;
  // For the instructions that only explain something and have no gesture of their own.
  const auto nextStep = [](PracticeWalk& w) { w.coordinator->goNext(*w.model); };
  static const std::vector<LearnerStep> steps = {
      {Cue::read, [](PracticeWalk& w) { w.model->readSession().readIPhone(); }},
      {Cue::syncSampleActivity, [](PracticeWalk& w) { w.model->analysis().syncPhoneData(); }},
      {Cue::explainSwipeBars, nextStep},
      {Cue::pickUpApp, [](PracticeWalk& w) { w.pickUp(model::Item::app("sample-notes")); }},
      {Cue::placeApp, [](PracticeWalk& w) { w.model->draft().dropItem(w.freeCellOnFirstPage()); }},
      {Cue::pickUpSwapApp, [](PracticeWalk& w) { w.pickUp(model::Item::app("sample-messages")); }},
      {Cue::swapApp,
       [](PracticeWalk& w) {
         // Dropping Messages on the cell Music occupies makes the move a swap. The location is
         // dereferenced unchecked, so Music must still be on the first page.
         w.model->draft().dropItem(*locationOfSampleMusic(w.model->draft().workingLayout()->pages->front()));
       }},
      {Cue::pickUpWidget, [](PracticeWalk& w) { w.pickUp(model::Item::widget("sample-calendar-widget")); }},
      {Cue::placeWidget,
       [](PracticeWalk& w) {
         // The widget takes more than one cell, so freeCellOnFirstPage(), which looks for a 1 x 1
         // gap, would not do here.
         w.model->draft().dropItem(firstFreeDestination(model::Item::widget("sample-calendar-widget"),
                                                        *w.model->draft().workingLayout(), "sample-home-one"));
       }},
      {Cue::openFolder, [](PracticeWalk& w) { w.model->draft().openFolderOnPage("sample-tools", "sample-home-one"); }},
      {Cue::pickUpFolderApp, [](PracticeWalk& w) { w.pickUp(model::Item::app("sample-contacts")); }},
      {Cue::holdAtFolderEdge, [](PracticeWalk& w) { w.model->draft().turnOpenFolderPage(1); }},
      {Cue::placeFolderApp, [](PracticeWalk& w) { w.model->draft().placeCarriedItemInFolderSlot(1, 0); }},
      {Cue::closeFolder, [](PracticeWalk& w) { w.model->draft().closeOpenFolder(); }},
      {Cue::createFolderFromMenu,
       [](PracticeWalk& w) {
         w.model->draft().createFolderAtPoint("sample-home-one", {40, 40});
       }},
      {Cue::nameFolderAndPickUpApp,
       [](PracticeWalk& w) {
         // One instruction asks for both the name and the app, so both happen in the same step.
         w.model->draft().setFolderNameDraft("Errands");
         w.pickUp(model::Item::app("sample-mail"));
       }},
      {Cue::addAppToNewFolder, [](PracticeWalk& w) { w.model->draft().placeCarriedItemInFolderSlot(0, 0); }},
      {Cue::closeNewFolder, [](PracticeWalk& w) { w.model->draft().carryNewFolder(); }},
      {Cue::placeMenuFolder, [](PracticeWalk& w) { w.model->draft().dropItem(w.freeCellOnFirstPage()); }},
      {Cue::pickUpNewFolderApp, [](PracticeWalk& w) { w.pickUp(model::Item::app("sample-reminders")); }},
      {Cue::doubleClickToCreateFolder,
       [](PracticeWalk& w) {
         // Reminders is already in hand from the step before, and Podcasts is the app
         // double-clicked to join it.
         w.model->draft().createFolderFromHeldItems(model::Item::app("sample-podcasts"), "sample-home-one", {40, 40});
       }},
      {Cue::closeDoubleClickFolder,
       [](PracticeWalk& w) {
         // The name is committed first, and the folder is picked up only if its creation is still
         // open after that.
         w.model->draft().commitFolderName();
         if (w.model->draft().isFolderCreationOpen()) w.model->draft().carryNewFolder();
       }},
      {Cue::placeNewFolder, [](PracticeWalk& w) { w.model->draft().dropItem(w.freeCellOnFirstPage()); }},
      {Cue::selectPageGroup,
       [](PracticeWalk& w) {
         w.selectGroup(editor::ItemGroupSource::page("sample-home-three"), walkthroughSampleBankItems(), false);
       }},
      {Cue::placeGroupInBank,
       [](PracticeWalk& w) { w.model->draft().dropGroup(editor::ItemGroupDestination::bank()); }},
      {Cue::addPage, [](PracticeWalk& w) { w.model->draft().insertPage(1); }},
      {Cue::renameAddedPage,
       [](PracticeWalk& w) {
         // The page ID exists only once the addPage step has run, and the optional is dereferenced
         // without a check.
         w.model->draft().beginPageRename(*w.model->draft().lastInsertedPageID.get());
         w.model->draft().setPageRenameDraft("Games");
         w.model->draft().commitPageRename();
       }},
      {Cue::reorderAddedPage,
       [](PracticeWalk& w) {
         w.model->draft().pickUpPage(*w.model->draft().lastInsertedPageID.get(), 0, 0, 80);
         // The pickup is copied, changed and set back, because moving the insertion point on the
         // copy alone would leave commitPageReorder() with the old position.
         editor::PageReorderSession moved = *w.model->draft().pagePickup.get();
         moved.moveInsertion(0);
         w.model->draft().pagePickup.set(moved);
         w.model->draft().commitPageReorder();
       }},
      {Cue::selectBankGroup,
       [](PracticeWalk& w) { w.selectGroup(editor::ItemGroupSource::bank(), walkthroughSampleBankItems(), true); }},
      {Cue::placeBankGroupOnNewPage,
       [](PracticeWalk& w) {
         // The page is addressed by its ID, so its move to the front in an earlier step makes no
         // difference. The group goes in from column 0, row 0.
         w.model->draft().dropGroup(
             editor::ItemGroupDestination::page(*w.model->draft().lastInsertedPageID.get(), 0, 0));
       }},
      {Cue::choosePreserveMode,
       [](PracticeWalk& w) {
         w.model->analysis().setOrganizationMode(editor::OrganizationMode::preserveMyOrganization);
       }},
      {Cue::optimizePreserveMode, [](PracticeWalk& w) { w.model->analysis().optimize(); }},
      {Cue::chooseTotalEfficiency,
       [](PracticeWalk& w) { w.model->analysis().setOrganizationMode(editor::OrganizationMode::totalEfficiency); }},
      {Cue::optimizeTotalEfficiency, [](PracticeWalk& w) { w.model->analysis().optimize(); }},
      {Cue::compareModeResults, nextStep},
      {Cue::simulatedApply,
       [](PracticeWalk& w) {
         // The two calls belong together, with the preparation first.
         w.coordinator->prepareSimulatedApply(*w.model);
         w.coordinator->finishSimulatedApply();
       }},
  };
  return steps;
}

}  // namespace tessaloom::ui::walkthrough::testing
