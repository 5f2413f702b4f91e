// A walkthrough coordinator that shows the cue the test names and counts what it is asked.
#pragma once

#include <string>

#include "TessaloomApp/ui/window/WorkspaceWalkthroughCoordinator.h"

namespace tessaloom::ui::window {

class FakeWalkthroughCoordinator final : public WorkspaceWalkthroughCoordinator {
 public:
  std::string cue = "read";
  int simulatedApplies = 0;

  int instructionIndex() const override { return 0; }
  int lessonIndex() const override { return 0; }
  int step() const override { return 1; }
  WorkspaceWalkthroughCue displayedCue(const workspace::WorkspaceModel&) const override { return {cue, {}}; }
  bool canNavigate(const workspace::WorkspaceModel&) const override { return true; }
  void goBack(workspace::WorkspaceModel&) override {}
  void goNext(workspace::WorkspaceModel&) override {}
  bool isPreparingSkippedComparison() const override { return false; }
  void prepareSimulatedApply() override { ++simulatedApplies; }
};

}  // namespace tessaloom::ui::window
