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
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "test-support/WorkspaceFixtures.h"
#include "test-support/WorkspacePracticeFixtures.h"

namespace tessaloom::ui::walkthrough::testing {

struct PracticeWalk {
  tessaloom::testing::WorkspaceHarness harness;
  std::shared_ptr<workspace::WorkspaceModel> model = tessaloom::testing::makeSamplePhoneModel(harness);
  std::shared_ptr<WorkspaceWalkthroughCoordinator> coordinator =
      WorkspaceWalkthroughCoordinator::make(model, harness.executor);
  WorkspaceWalkthroughObservation observation{model, coordinator, harness.executor};

  int index() const { return coordinator->instructionIndex().get(); }

  // Runs the executor, moving its clock on in 10 ms steps for the model's polls, until
  // `done` holds; false when it never does within a minute of real time.
  bool settle(const std::function<bool()>& done) {
    for (int step = 0; step < 6000; ++step) {
      if (harness.executor.runUntil(done, std::chrono::milliseconds(10))) return true;
      harness.executor.advance(std::chrono::milliseconds(10));
    }
    return done();
  }
  // Runs everything that is due now.
  void drain() { harness.executor.runUntilIdle(); }

  // Next, and waits until the walkthrough has moved on.
  bool next() {
    const int before = index();
    coordinator->goNext(*model);
    return settle([&] { return index() == before + 1; });
  }
  // Next until the instruction at `target` shows.
  bool nextUntil(int target) {
    while (index() < target) {
      if (!next()) return false;
    }
    return index() == target;
  }

  // ---- Gestures --------------------------------------------------------------------------
  void pickUp(const model::Item& item, bool inBank = false) {
    model->pickUpItem(item, inBank, {100, 100}, {68, 68, 64, 64});
  }
  // The first free cell, row by row, of the first sample page for a 1 x 1 item.
  model::MoveDestination freeCellOnFirstPage() const {
    return firstFreeDestination(model::Item::folder("none"), *model->workingLayout(), "sample-home-one");
  }
  void selectGroup(const editor::ItemGroupSource& source, const std::vector<model::Item>& items, bool inBank) {
    model->beginMarqueeSelection(source, {0, 0});
    model->updateMarqueeSelection(source, {0, 0, 200, 200}, items, {});
    model->endMarqueeSelection(source, inBank, {100, 100});
  }
};

}  // namespace tessaloom::ui::walkthrough::testing
