// A walkthrough coordinator that shows the cue the test names and counts what it is asked.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "TessaloomApp/ui/window/WorkspaceWalkthroughCoordinator.h"

namespace tessaloom::ui::window {

// Stands in for the real coordinator by handing back plain public fields that a test writes
// directly; the model arguments are ignored. Back and next calls only raise their counters and
// leave the index, progress and cue unchanged, so a test that needs another step must set those
// fields itself.
class FakeWalkthroughCoordinator final : public WorkspaceWalkthroughCoordinator {
 public:
  std::string cue = "read";
  int index = 0;
  int progress = 1;
  bool navigable = true;
  int simulatedApplies = 0;
  int backs = 0;
  int nexts = 0;

  int instructionIndex() const override { return index; }
  int lessonIndex() const override { return 0; }
  int step() const override { return progress; }
  WorkspaceWalkthroughCue displayedCue(const workspace::WorkspaceModel&) const override { return {cue, {}}; }
  bool canNavigate(const workspace::WorkspaceModel&) const override { return navigable; }
  void goBack(workspace::WorkspaceModel&) override { ++backs; }
  void goNext(workspace::WorkspaceModel&) override { ++nexts; }
  bool isPreparingSkippedComparison() const override { return false; }
  // Counting is the whole effect: showingSimulatedApply stays as it was, so a test that needs the
  // simulated apply on show must set it.
  void prepareSimulatedApply() override { ++simulatedApplies; }

  bool showingSimulatedApply = false;
  std::optional<workspace::WorkspaceApplyChangeSummary> summary;
  std::optional<std::string> error;
  int finishes = 0;
  bool isShowingSimulatedApply() const override { return showingSimulatedApply; }
  void setShowingSimulatedApply(bool showing) override { showingSimulatedApply = showing; }
  std::optional<workspace::WorkspaceApplyChangeSummary> simulatedApplySummary() const override { return summary; }
  std::optional<std::string> navigationError() const override { return error; }
  void setNavigationError(std::optional<std::string> message) override { error = std::move(message); }
  // Unlike the other counted calls, this one also changes state, hiding the simulated apply. The
  // summary and the error keep their values.
  void finishSimulatedApply() override {
    ++finishes;
    showingSimulatedApply = false;
  }
};

}  // namespace tessaloom::ui::window
