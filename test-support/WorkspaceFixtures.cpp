/*
 * Implements the scripted neighbours and the harness that builds a model around them. A prompt
 * from the model is recorded first and then answered from the front of a queue the test filled; an
 * empty queue gives cancel, false or no choice, so an unplanned prompt is declined. The dialog
 * closures, the clock, the executor and the pool point into the harness, so it has to outlive the
 * models it makes.
 */
#include "test-support/WorkspaceFixtures.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>

namespace tessaloom::testing {

// Cancelling leaves `published` as it is, so both have to be checked: with "op-1" published and
// also listed in `cancelledOperations`, the answer is false.
bool FakeAgentPromptCenter::isOperationActive(const std::string& operationID) const {
  const auto& current = published.get();
  return current && current->id == operationID &&
         std::find(cancelledOperations.begin(), cancelledOperations.end(), operationID) == cancelledOperations.end();
}

workspace::AgentApprovalDecision FakeAgentPromptCenter::consumeApproval(const std::string& operationID,
                                                                        const std::string& sessionID, int64_t revision,
                                                                        const std::string& fingerprint) {
  // Logged before the checks, so failed attempts appear in `consumptions` as well.
  consumptions.push_back({operationID, sessionID, revision, fingerprint});
  if (!isOperationActive(operationID)) return workspace::AgentApprovalDecision::noAgentOperation;
  // A mismatch in one field is enough to refuse, and it keeps the approval: with revision 3
  // stored, a call with 4 is refused and a later one with 3 still succeeds.
  if (!storedApproval || storedApproval->operationID != operationID || storedApproval->sessionID != sessionID ||
      storedApproval->revision != revision || storedApproval->fingerprint != fingerprint) {
    return workspace::AgentApprovalDecision::refused;
  }
  // An approval serves once; an identical second call finds nothing stored and is refused.
  storedApproval.reset();
  return workspace::AgentApprovalDecision::approved;
}

exec::Task<workspace::AgentNativePromptChoice> FakeAgentPromptCenter::present(
    workspace::AgentNativePromptDescriptor descriptor, workspace::WorkspaceAgentPromptContent content) {
  presented.push_back(std::move(descriptor));
  presentedContents.push_back(std::move(content));
  if (choices.empty()) co_return workspace::AgentNativePromptChoice::cancel;
  // Taken off the queue before it runs, so an answer that queues further answers or leads to
  // another prompt cannot meet itself again.
  const std::function<workspace::AgentNativePromptChoice()> answer = std::move(choices.front());
  choices.pop_front();
  co_return answer();
}

namespace {

template <typename T>
exec::Task<T> answerFrom(std::deque<T>* answers) {
  // The coroutine keeps only the pointer, so the queue must outlive the task.
  if (answers->empty()) co_return T{};
  T answer = std::move(answers->front());
  answers->pop_front();
  co_return answer;
}

exec::Task<std::optional<size_t>> chooseFrom(std::deque<std::optional<size_t>>* choices) {
  if (choices->empty()) co_return std::nullopt;
  const std::optional<size_t> choice = choices->front();
  choices->pop_front();
  co_return choice;
}

}  // namespace

workspace::WorkspaceDialogs ScriptedDialogs::dialogs() {
  workspace::WorkspaceDialogs result;
  // These closures record the prompt themselves and leave only the answer to the coroutine, so a
  // prompt is on record even if its task is not run.
  result.chooseReadDevice = [this](std::vector<std::string> labels) {
    deviceChooserLabels.push_back(std::move(labels));
    return chooseFrom(&deviceChoices);
  };
  result.confirmDiscard = [this](workspace::SnapshotDiscardAction action) {
    discardPrompts.push_back(action);
    return answerFrom(&discardAnswers);
  };
  result.confirmInventoryAugmentation = [this](workspace::WorkspaceInventoryPrompt prompt) {
    inventoryPrompts.push_back(prompt);
    return answerFrom(&inventoryAnswers);
  };
  result.confirmWrite = [this](const workspace::WorkspaceWritePrompt&) {
    ++writePrompts;
    return answerFrom(&writeAnswers);
  };
  result.chooseRecentRead = [this](std::vector<workspace::WorkspaceRestoreReadDialog::Row> rows) {
    recentReadPrompts.push_back(std::move(rows));
    return answerFrom(&recentReadAnswers);
  };
  return result;
}

WorkspaceHarness::WorkspaceHarness() {
  std::filesystem::create_directories(dataRoot());
  std::filesystem::create_directories(temporaryBase());
  ::chmod(dataRoot().c_str(), 0700);
  ::chmod(temporaryBase().c_str(), 0700);
}

WorkspaceHarness::~WorkspaceHarness() = default;

std::filesystem::path WorkspaceHarness::dataRoot() const { return folder / "Tessaloom"; }
std::filesystem::path WorkspaceHarness::temporaryBase() const { return folder / "tmp"; }

workspace::WorkspaceModelDependencies WorkspaceHarness::dependencies() {
  workspace::WorkspaceModelDependencies result;
  result.executor = &executor;
  result.pool = &pool;
  // Reads `now` at each call, so a test moves the model's clock by assigning to it.
  result.wallClock = [this] { return now; };
  result.productAnalytics = analytics;
  result.agentIntegration = agent;
  result.dialogs = dialogs.dialogs();
  result.temporaryBase = temporaryBase();
  return result;
}

std::shared_ptr<workspace::WorkspaceModel> WorkspaceHarness::make(workspace::WorkspaceModelDependencies dependencies) {
  auto model = workspace::WorkspaceModel::make(std::move(dependencies));
  executor.runUntilIdle();
  return model;
}

std::function<std::unique_ptr<workspace::WorkspaceAgentTools>(workspace::WorkspaceModel&)>
WorkspaceHarness::countingAgentTools() {
  // Captures the shared counters rather than the harness; tools made by one closure add to the
  // same count.
  return [made = agentToolsMade, clears = cursorClears](workspace::WorkspaceModel&) {
    ++*made;
    return std::make_unique<FakeAgentTools>(clears);
  };
}

bool WorkspaceHarness::runUntil(const std::function<bool()>& done) {
  return executor.runUntil(done, std::chrono::seconds(10));
}

}  // namespace tessaloom::testing
