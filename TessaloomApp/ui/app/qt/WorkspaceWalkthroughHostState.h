// What the walkthrough host decides: whether the welcome offer shows in this launch, the
// owner's "Do not show again" choice and whether the walkthrough was finished (both kept in
// the standard settings), the running practice session, and whether the walkthrough may
// start while an AI client waits for the owner's answer to a native prompt. It also tells
// the agent integration whether the walkthrough is open, so that guarded tools are refused
// meanwhile.
//
// The offer shows when the owner asked for it from the workspace, or it has been on screen
// in this launch; otherwise never once the walkthrough was finished, and else unless the
// owner ticked "Do not show again" or already answered it in this launch.
//
// Lives on the main thread, owned by a shared pointer (the agent integration's question
// holds it weakly).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "TessaloomApp/agent/AgentIntegrationModel.h"
#include "TessaloomApp/ui/app/qt/WorkspacePracticeSession.h"
#include "TessaloomApp/ui/window/WorkspacePreferencesStore.h"
#include "platform/exec/Published.h"

namespace tessaloom::ui::walkthrough {

class WorkspaceWalkthroughHostState final : public std::enable_shared_from_this<WorkspaceWalkthroughHostState> {
 public:
  static constexpr const char* doNotShowAgainKey = "com.tessaloom.walkthrough.doNotShowAgain";
  static constexpr const char* completedKey = "com.tessaloom.walkthrough.completed";

  // Makes a practice session; none when it cannot be made.
  using SessionFactory = std::function<std::shared_ptr<WorkspacePracticeSession>()>;

  // `preferencesStore` (the standard settings) must outlive the state. With an agent
  // integration, the state follows its prompt centre and answers its walkthrough question.
  static std::shared_ptr<WorkspaceWalkthroughHostState> make(
      window::WorkspacePreferencesStore& preferencesStore,
      const std::shared_ptr<agent::AgentIntegrationModel>& liveAgent, SessionFactory makeSession);
  ~WorkspaceWalkthroughHostState();
  WorkspaceWalkthroughHostState(const WorkspaceWalkthroughHostState&) = delete;
  WorkspaceWalkthroughHostState& operator=(const WorkspaceWalkthroughHostState&) = delete;

  // ---- Published state ----
  const exec::Published<bool>& doNotShowAgain() const { return doNotShowAgain_; }
  const exec::Published<bool>& hasCompletedWalkthrough() const { return hasCompletedWalkthrough_; }
  // The owner answered the launch offer (started or skipped).
  const exec::Published<bool>& resolvedOfferThisLaunch() const { return resolvedOfferThisLaunch_; }
  // The owner asked for the walkthrough again from the workspace.
  const exec::Published<bool>& requestedOfferThisLaunch() const { return requestedOfferThisLaunch_; }
  // The offer has been on screen in this launch.
  const exec::Published<bool>& offerWasPresentedThisLaunch() const { return offerWasPresentedThisLaunch_; }
  const exec::Published<std::shared_ptr<WorkspacePracticeSession>>& practiceSession() const { return practiceSession_; }
  // Counts the agent prompt centre's changes, so that views reading canStartWalkthrough
  // follow a prompt coming or going.
  const exec::Published<uint64_t>& promptChanges() const { return promptChanges_; }

  // ---- Derived answers ----
  bool shouldPresentOffer() const;
  // No agent integration, or its prompt centre has no pending operation.
  bool canStartWalkthrough() const;
  // The offer shows or a practice session runs.
  bool isWalkthroughOpen() const;

  // ---- Operations ----
  // Stores the owner's choice at once.
  void setDoNotShowAgain(bool value);
  // The host came on screen: an offer it shows now counts as presented.
  void hostAppeared();
  // Nothing while a prompt is pending or a session runs. Otherwise answers the offer and starts a practice
  // session (none when it cannot be made, leaving the owner in the live workspace).
  void startWalkthrough();
  // Nothing while a prompt is pending; otherwise brings the offer back.
  void requestWalkthroughOffer();
  void skipWalkthrough();
  // Ends the running session, first recording a finished walkthrough when its lessons stood
  // at the end; nothing without a session.
  void endPracticeSession();

 private:
  WorkspaceWalkthroughHostState(window::WorkspacePreferencesStore& preferencesStore,
                                const std::shared_ptr<agent::AgentIntegrationModel>& liveAgent,
                                SessionFactory makeSession);
  void followAgent();
  void notePromptChange();

  window::WorkspacePreferencesStore& preferencesStore_;
  exec::Published<bool> doNotShowAgain_;
  exec::Published<bool> hasCompletedWalkthrough_;
  exec::Published<bool> resolvedOfferThisLaunch_{false};
  exec::Published<bool> requestedOfferThisLaunch_{false};
  exec::Published<bool> offerWasPresentedThisLaunch_{false};
  exec::Published<std::shared_ptr<WorkspacePracticeSession>> practiceSession_;
  exec::Published<uint64_t> promptChanges_{0};
  std::weak_ptr<agent::AgentIntegrationModel> liveAgent_;
  SessionFactory makeSession_;
  bool followingPrompts_ = false;
  exec::Published<std::optional<workspace::AgentPromptOperation>>::Subscription agentPromptObservation_;
};

}  // namespace tessaloom::ui::walkthrough
