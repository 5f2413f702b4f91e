/*
 * Checks which of three things a Read action does: nothing, a Read, or opening the details of a
 * failure. The first test gives the action four functions of its own; the others build it from a
 * model through forModel(), so its answers follow the model's state. Loading blocks both other
 * outcomes, and the action must not keep its model alive.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/ui/window/WorkspaceReadAction.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "TessaloomLayout/reading/LiveCustomizationReadError.h"
#include "test-support/WorkspaceFixtures.h"
#include "test-support/WorkspaceReadFixtures.h"

namespace tessaloom::ui::window {
namespace {

using reading::LiveCustomizationReadError;
using workspace::WorkspaceModel;

// The second case sets both flags and still expects no call, so loading takes precedence over a
// failure.
TEST(WorkspaceReadAction, PerformDoesNothingWhileLoadingElseDetailsOrRead) {
  struct Case {
    const char* name;
    bool loading;
    bool requiresDetails;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"loading", true, false, {}},
      {"loading with a failure", true, true, {}},
      {"failure that a Read cannot fix", false, true, {"details"}},
      {"ready", false, false, {"read"}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    std::vector<std::string> calls;
    // The four functions go in by position: loading, details needed, read, show details. Two of a
    // kind swapped would still compile, and only the recorded calls would show it.
    WorkspaceReadAction action{[&] { return test.loading; }, [&] { return test.requiresDetails; },
                               [&] { calls.push_back("read"); }, [&] { calls.push_back("details"); }};
    action.perform();
    EXPECT_EQ(calls, test.expected);
  }
}

// A transport failure with neither optional detail; with an idle reader it does not call for the
// details.
LiveCustomizationReadError readFailed() {
  return LiveCustomizationReadError::transportFailed(std::nullopt, std::nullopt);
}

// A read, a running Apply and a write being confirmed all count as loading. A failure needs its
// details when there is no reader or the reader is busy. In the busy case both answers are true,
// and perform() would do nothing.
TEST(WorkspaceReadAction, ModelRulesForLoadingAndFailureDetails) {
  struct Case {
    const char* name;
    bool withProvisioning;
    std::function<void(WorkspaceModel&)> arrange;
    bool loading;
    bool requiresDetails;
  };
  const std::vector<Case> cases = {
      {"idle", true, [](WorkspaceModel&) {}, false, false},
      {"reading", true, [](WorkspaceModel& m) { m.readSession().provisioningRead.set(true); }, true, false},
      {"applying", true, [](WorkspaceModel& m) { m.apply().isApplying.set(true); }, true, false},
      {"confirming a write", true, [](WorkspaceModel& m) { m.apply().confirmingWrite.set(true); }, true, false},
      // A model without any reader reports its setup as failed; that can only be explained.
      {"no reader", false, [](WorkspaceModel&) {}, false, true},
      {"failed, reader idle", true, [](WorkspaceModel& m) { m.readSession().provisioningFailure.set(readFailed()); },
       false, false},
      {"failed, reader busy", true,
       [](WorkspaceModel& m) {
         m.readSession().provisioningFailure.set(readFailed());
         m.apply().confirmingWrite.set(true);
       },
       true, true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    testing::WorkspaceHarness harness;
    workspace::WorkspaceModelDependencies dependencies = harness.dependencies();
    auto provider = std::make_shared<testing::ScriptedUSBDeviceProvider>();
    if (test.withProvisioning) {
      dependencies.customerProvisioning = std::make_shared<reading::CustomerReaderProvisioning>(
          provider, harness.dataRoot().parent_path(), harness.pool);
    }
    const std::shared_ptr<WorkspaceModel> model = harness.make(std::move(dependencies));
    test.arrange(*model);
    EXPECT_EQ(workspaceReadIsLoading(*model), test.loading);
    EXPECT_EQ(workspaceReadRequiresFailureDetails(*model), test.requiresDetails);
    // The action is only asked here, not performed, so the details callback can be empty.
    const WorkspaceReadAction action = WorkspaceReadAction::forModel(model, [] {});
    EXPECT_EQ(action.isLoading(), test.loading);
    EXPECT_EQ(action.requiresFailureDetails(), test.requiresDetails);
  }
}

TEST(WorkspaceReadAction, AFailedReadWithoutReaderOpensTheDetailsInsteadOfReading) {
  testing::WorkspaceHarness harness;
  // Without a reader the model's setup counts as failed.
  const std::shared_ptr<WorkspaceModel> model = harness.make();
  ASSERT_TRUE(model->readSession().readFailure());
  int details = 0;
  WorkspaceReadAction::forModel(model, [&] { ++details; }).perform();
  // Lets queued work run first, so a details call that was put off is counted as well.
  harness.executor.runUntilIdle();
  EXPECT_EQ(details, 1);
  EXPECT_FALSE(model->readSession().isReading());
}

TEST(WorkspaceReadAction, DoesNothingOnceTheModelIsGone) {
  testing::WorkspaceHarness harness;
  std::shared_ptr<WorkspaceModel> model = harness.make();
  int details = 0;
  const WorkspaceReadAction action = WorkspaceReadAction::forModel(model, [&] { ++details; });
  // With the model alive this same setup opens the details, as the test above shows. Zero calls
  // therefore prove that the action does not keep the model alive.
  model.reset();
  EXPECT_FALSE(action.isLoading());
  action.perform();
  EXPECT_EQ(details, 0);
}

}  // namespace
}  // namespace tessaloom::ui::window
