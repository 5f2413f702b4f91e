// A workspace model on a manual executor, with scripted neighbours: analytics that records
// what it is told, an agent integration with a scripted prompt centre, and dialogs that
// answer from queues (no answer queued: false).
#pragma once

#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "platform/exec/ManualExecutor.h"
#include "platform/exec/ThreadPool.h"
#include "test-support/TempDir.h"

namespace tessaloom::testing {

class FakeProductAnalytics final : public workspace::ProductAnalytics {
 public:
  bool consent = false;
  bool configured = false;
  int64_t generation = 1;
  int revocations = 0;
  // Every event the model handed over, whatever the consent (the real analytics gates), and
  // the signals of those that carry one.
  std::vector<workspace::ProductAnalyticsEvent> events;
  std::vector<workspace::ProductAnalyticsSignal> recorded;

  using workspace::ProductAnalytics::record;
  bool hasConsent() const override { return consent; }
  bool isConfigured() const override { return configured; }
  int64_t consentGeneration() const override { return generation; }
  void record(workspace::ProductAnalyticsEvent event,
              const std::optional<workspace::ProductAnalyticsSignal>& signal) override {
    events.push_back(event);
    if (signal) recorded.push_back(*signal);
  }
  void clearRecords() {
    events.clear();
    recorded.clear();
  }
  void revokeConsent() override {
    ++revocations;
    ++generation;
  }
  void setConsent(bool value) override {
    consent = value;
    if (!value) revokeConsent();
  }
};

class FakeAgentPromptCenter final : public workspace::AgentPromptCenter {
 public:
  exec::Published<std::optional<workspace::AgentPromptOperation>> published;
  std::vector<std::string> cancelledOperations;
  struct ReadAccepted {
    crypto::Uuid token;
    std::string sessionID;
    int64_t revision = 0;
  };
  std::vector<ReadAccepted> readsAccepted;
  // Acceptance tokens of Reads an AI client's read_iphone operation answers for.
  std::vector<crypto::Uuid> readReconstructionTokens;
  // Every native prompt presented, and the answers to give, in order; each answer runs
  // while its prompt is open (it may change the model first). No answer queued: cancel.
  std::vector<workspace::AgentNativePromptDescriptor> presented;
  std::vector<workspace::WorkspaceAgentPromptContent> presentedContents;
  std::deque<std::function<workspace::AgentNativePromptChoice()>> choices;

  // The approval consumeApproval checks against and clears.
  std::optional<workspace::AgentPromptApproval> storedApproval;
  struct Consumption {
    std::string operationID;
    std::string sessionID;
    int64_t revision = 0;
    std::string fingerprint;
  };
  std::vector<Consumption> consumptions;

  const exec::Published<std::optional<workspace::AgentPromptOperation>>& operation() const override {
    return published;
  }
  std::optional<workspace::AgentPromptApproval> approval() const override { return storedApproval; }
  workspace::AgentApprovalDecision consumeApproval(const std::string& operationID, const std::string& sessionID,
                                                   int64_t revision, const std::string& fingerprint) override;
  bool isOperationActive(const std::string& operationID) const override;
  bool isOperationCancelled(const std::string& operationID) const override {
    return std::find(cancelledOperations.begin(), cancelledOperations.end(), operationID) != cancelledOperations.end();
  }
  bool removeReadReconstructionToken(const crypto::Uuid& token) override {
    const auto found = std::find(readReconstructionTokens.begin(), readReconstructionTokens.end(), token);
    if (found == readReconstructionTokens.end()) return false;
    readReconstructionTokens.erase(found);
    return true;
  }
  bool noteReadAccepted(const crypto::Uuid& token, const std::string& sessionID, int64_t revision) override {
    readsAccepted.push_back({token, sessionID, revision});
    return true;
  }
  exec::Task<workspace::AgentNativePromptChoice> present(workspace::AgentNativePromptDescriptor descriptor,
                                                         workspace::WorkspaceAgentPromptContent content) override;
};

class FakeAgentIntegration final : public workspace::AgentIntegration {
 public:
  FakeAgentPromptCenter prompts;
  int tokenDeletions = 0;
  std::vector<std::string> removedDefaults;
  workspace::AgentPromptCenter& promptCenter() override { return prompts; }
  void deleteAccessToken() override { ++tokenDeletions; }
  void removeDefaultsValue(const std::string& key) override { removedDefaults.push_back(key); }
};

// Agent tools that count how often the model dropped their icon-page cursors.
class FakeAgentTools final : public workspace::WorkspaceAgentTools {
 public:
  explicit FakeAgentTools(std::shared_ptr<int> clears) : clears_(std::move(clears)) {}
  void clearIconPageCursors() override { ++*clears_; }

 private:
  std::shared_ptr<int> clears_;
};

// Records every prompt it is shown and answers from its queue.
struct ScriptedDialogs {
  // The device chooser: each showing records its labels and answers from the queue (none
  // queued: closed without a choice).
  std::deque<std::optional<size_t>> deviceChoices;
  std::vector<std::vector<std::string>> deviceChooserLabels;
  std::deque<bool> discardAnswers;
  std::vector<workspace::SnapshotDiscardAction> discardPrompts;
  std::deque<bool> inventoryAnswers;
  std::vector<workspace::WorkspaceInventoryPrompt> inventoryPrompts;
  std::deque<bool> writeAnswers;
  int writePrompts = 0;
  // The saved-Read chooser answers from its queue (nothing queued: cancelled).
  std::deque<std::optional<std::string>> recentReadAnswers;
  std::vector<std::vector<workspace::WorkspaceRestoreReadDialog::Row>> recentReadPrompts;

  // Closures over this object; it must outlive the model.
  workspace::WorkspaceDialogs dialogs();
};

// Everything a test model needs, in one place: a manual executor, a small pool, a private
// temporary folder with "Tessaloom" data and temporary folders inside it, and the scripted
// neighbours. `dependencies()` gives a model without stores or device access; tests add
// what they exercise before calling `make`.
class WorkspaceHarness {
 public:
  WorkspaceHarness();
  ~WorkspaceHarness();

  exec::ManualExecutor executor;
  exec::ThreadPool pool{2};
  TempDir folder;
  double now = 800'000'000;  // seconds since 2001
  std::shared_ptr<FakeProductAnalytics> analytics = std::make_shared<FakeProductAnalytics>();
  std::shared_ptr<FakeAgentIntegration> agent = std::make_shared<FakeAgentIntegration>();
  ScriptedDialogs dialogs;

  // <folder>/Tessaloom, created 0700.
  std::filesystem::path dataRoot() const;
  // <folder>/tmp, created 0700.
  std::filesystem::path temporaryBase() const;

  workspace::WorkspaceModelDependencies dependencies();
  std::shared_ptr<workspace::WorkspaceModel> make(workspace::WorkspaceModelDependencies dependencies);
  std::shared_ptr<workspace::WorkspaceModel> make() { return make(dependencies()); }
  // A makeAgentTools that counts the tools it makes in `agentToolsMade` and their cursor
  // drops in `cursorClears`.
  std::shared_ptr<int> agentToolsMade = std::make_shared<int>(0);
  std::shared_ptr<int> cursorClears = std::make_shared<int>(0);
  std::function<std::unique_ptr<workspace::WorkspaceAgentTools>(workspace::WorkspaceModel&)> countingAgentTools();

  // Runs what is queued on the executor, waiting in real time (at most 10 s) for pool work
  // to post back, until `done` holds; false when it never does.
  bool runUntil(const std::function<bool()>& done);
};

}  // namespace tessaloom::testing
