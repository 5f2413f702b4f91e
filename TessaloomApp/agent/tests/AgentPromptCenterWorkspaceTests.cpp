// The prompt centre plugged into a real workspace model: the approval of an AI client's
// Clear or Apply, given in the centre's native prompt, lets the model act exactly once.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "TessaloomApp/agent/AgentPromptCenter.h"
#include "TessaloomApp/agent/tests/ScriptedPromptPresenter.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "test-support/TaskRunning.h"
#include "test-support/WorkspaceFixtures.h"
#include "test-support/WorkspacePersistenceFixtures.h"

namespace tessaloom::agent {
namespace {

namespace tt = tessaloom::testing;
using Choice = AgentNativePromptChoice;

// The integration as the workspace model sees it, around a real prompt centre.
class PromptCenterIntegration final : public workspace::AgentIntegration {
 public:
  explicit PromptCenterIntegration(std::shared_ptr<AgentPromptCenter> center) : center_(std::move(center)) {}
  // Gives the model the very centre that the test drives, so an approval stored by the test is the
  // one the model consumes.
  workspace::AgentPromptCenter& promptCenter() override { return *center_; }
  void deleteAccessToken() override {}
  void removeDefaultsValue(const std::string&) override {}

 private:
  std::shared_ptr<AgentPromptCenter> center_;
};

class AgentPromptCenterWorkspaceTest : public ::testing::Test {
 protected:
  // Declared first and so destroyed last, which keeps its executor and dialogs alive until the
  // model is gone.
  tt::WorkspaceHarness harness;
  std::shared_ptr<testing::ScriptedPromptPresenter> presenter = std::make_shared<testing::ScriptedPromptPresenter>();
  std::shared_ptr<AgentPromptCenter> center = AgentPromptCenter::make(presenter);
  std::shared_ptr<workspace::WorkspaceModel> model;

  void SetUp() override {
    workspace::WorkspaceModelDependencies dependencies = harness.dependencies();
    // Set before the model is made, because the dependencies are moved into it.
    dependencies.agentIntegration = std::make_shared<PromptCenterIntegration>(center);
    model = harness.make(std::move(dependencies));
    tt::loadRead(*model, tt::numberedRead("01"));
    // Done before a test begins its operation, so the operation carries the revision of the edited
    // draft.
    tt::editDraft(*model);
  }

  int64_t revision() const { return static_cast<int64_t>(model->sessionRevision()); }

  // Shows `asking` for the operation, presses `press` and stores the approval the way the
  // tool dispatcher does.
  void approve(exec::Task<Choice> asking, Choice press, const std::string& fingerprint) {
    std::optional<exec::Result<Choice>> answer;
    tt::startTask(harness.executor, std::move(asking), answer);
    presenter->pressLatest(press);
    harness.executor.runUntilIdle();
    // These assertions leave only this helper when they fail; the test itself goes on and fails at
    // its next check.
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->value(), press);
    // Stores the approval. The fingerprint comes from the prompt's text, worked out by the test,
    // so this also checks that the centre arrived at the same one.
    ASSERT_TRUE(center->hasApprovedChoice(center->activePrompt().get()->promptID, fingerprint, true));
  }
};

TEST_F(AgentPromptCenterWorkspaceTest, AnApprovedClearDiscardsTheSnapshotOnce) {
  const auto operation = center->beginOperation("clear_session", model->sessionID(), revision());
  ASSERT_TRUE(operation);
  // One copy supplies the text, the button, the choice and the fingerprint, so the prompt shown
  // and the value approved cannot drift apart.
  const workspace::WorkspaceSnapshotPromptCopy copy = workspace::workspaceSnapshotPromptCopy(
      workspace::SnapshotDiscardAction::clear(), true, "clear_session", std::nullopt);
  approve(center->requestConfirmation(operation->id, copy.kind, copy.title, copy.message, std::nullopt,
                                      copy.actionTitle, copy.choice, 330),
          copy.choice, copy.promptFingerprint());

  EXPECT_TRUE(tt::finish(harness, model->confirmDiscardingSnapshot(workspace::SnapshotDiscardAction::clear())));
  EXPECT_FALSE(center->approval());
  EXPECT_FALSE(tt::finish(harness, model->confirmDiscardingSnapshot(workspace::SnapshotDiscardAction::clear())));
  // The approval is spent but the operation is still current, so the model blocks the second
  // attempt with a message.
  EXPECT_EQ(model->draft().editMessage.get(),
            "An AI client action is waiting in Tessaloom. Answer or cancel its prompt, then try again. Nothing was "
            "changed.");
  // In neither attempt did the model put up its own discard dialog; the centre's prompt took its
  // place.
  EXPECT_TRUE(harness.dialogs.discardPrompts.empty());
}

TEST_F(AgentPromptCenterWorkspaceTest, AnApprovedApplyIsConfirmedOnceAndOnlyForWhatWasShown) {
  const auto operation = center->beginOperation("request_apply", model->sessionID(), revision());
  ASSERT_TRUE(operation);
  workspace::WorkspaceWritePrompt prompt;
  prompt.deviceName = "Phone";
  prompt.changedPageCount = 1;
  // For an Apply prompt the message text itself serves as the fingerprint.
  approve(center->requestApplyChoice(prompt, operation->id), Choice::apply, applyPromptMessage(prompt));
  EXPECT_TRUE(tt::finish(harness, model->apply().askWriteConfirmation(prompt)));
  EXPECT_FALSE(tt::finish(harness, model->apply().askWriteConfirmation(prompt)));
  // Ends the first operation so that a second one can begin and get a prompt of its own.
  center->completeOperation(operation->id, JSONValue());

  // A prompt other than the one shown is refused, and the approval is gone with it.
  const auto next = center->beginOperation("request_apply", model->sessionID(), revision());
  ASSERT_TRUE(next);
  approve(center->requestApplyChoice(prompt, next->id), Choice::apply, applyPromptMessage(prompt));
  workspace::WorkspaceWritePrompt other = prompt;
  // Going from one changed page to two makes this prompt differ from the approved one, so its
  // fingerprint no longer matches.
  other.changedPageCount = 2;
  EXPECT_FALSE(tt::finish(harness, model->apply().askWriteConfirmation(other)));
  EXPECT_FALSE(center->approval());
  EXPECT_EQ(harness.dialogs.writePrompts, 0);
}

}  // namespace
}  // namespace tessaloom::agent
