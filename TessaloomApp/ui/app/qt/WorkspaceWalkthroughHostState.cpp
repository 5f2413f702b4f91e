/*
 * Works out from three launch-only flags and two stored ones whether the welcome offer shows, and
 * starts and ends the single practice session. The launch flags begin false with each new state;
 * the stored ones are read from the preferences at construction and written back when set. Answers
 * are computed on demand from the published values, so no derived result can fall out of step with
 * them. The agent integration is held weakly: its pending prompt blocks a start, and it asks back
 * whether the walkthrough is open.
 */
#include "TessaloomApp/ui/app/qt/WorkspaceWalkthroughHostState.h"

#include <utility>

namespace tessaloom::ui::walkthrough {

std::shared_ptr<WorkspaceWalkthroughHostState> WorkspaceWalkthroughHostState::make(
    window::WorkspacePreferencesStore& preferencesStore, const std::shared_ptr<agent::AgentIntegrationModel>& liveAgent,
    SessionFactory makeSession) {
  std::shared_ptr<WorkspaceWalkthroughHostState> state(
      new WorkspaceWalkthroughHostState(preferencesStore, liveAgent, std::move(makeSession)));
  // Must wait until the shared pointer owns the state: weak_from_this in the constructor would be
  // empty, and the agent would be told for good that the walkthrough is closed.
  state->followAgent();
  return state;
}

WorkspaceWalkthroughHostState::WorkspaceWalkthroughHostState(
    window::WorkspacePreferencesStore& preferencesStore, const std::shared_ptr<agent::AgentIntegrationModel>& liveAgent,
    SessionFactory makeSession)
    : preferencesStore_(preferencesStore),
      doNotShowAgain_(preferencesStore.boolValue(doNotShowAgainKey, false)),
      hasCompletedWalkthrough_(preferencesStore.boolValue(completedKey, false)),
      liveAgent_(liveAgent),
      makeSession_(std::move(makeSession)) {}

WorkspaceWalkthroughHostState::~WorkspaceWalkthroughHostState() = default;

void WorkspaceWalkthroughHostState::followAgent() {
  const std::shared_ptr<agent::AgentIntegrationModel> agent = liveAgent_.lock();
  if (!agent) return;
  // The value handed over at once on subscribing is no change.
  agentPromptObservation_ =
      agent->nativePromptCenter().operation().subscribe([this](const std::optional<workspace::AgentPromptOperation>&) {
        if (followingPrompts_) notePromptChange();
      });
  followingPrompts_ = true;
  // Once this state is gone the walkthrough counts as closed.
  agent->walkthroughIsOpen = [weak = weak_from_this()] {
    const std::shared_ptr<WorkspaceWalkthroughHostState> state = weak.lock();
    return state && state->isWalkthroughOpen();
  };
}

void WorkspaceWalkthroughHostState::notePromptChange() { promptChanges_.set(promptChanges_.get() + 1); }

// The order of the tests matters. On a first launch all flags are false and the last line gives
// true; once hostAppeared has marked the offer as presented, ticking "Do not show again" no longer
// hides it under the owner's hand.
bool WorkspaceWalkthroughHostState::shouldPresentOffer() const {
  if (requestedOfferThisLaunch_.get()) return true;
  if (offerWasPresentedThisLaunch_.get()) return true;
  if (hasCompletedWalkthrough_.get()) return false;
  return !(doNotShowAgain_.get() || resolvedOfferThisLaunch_.get());
}

bool WorkspaceWalkthroughHostState::canStartWalkthrough() const {
  const std::shared_ptr<agent::AgentIntegrationModel> agent = liveAgent_.lock();
  return !agent || !agent->nativePromptCenter().operation().get().has_value();
}

bool WorkspaceWalkthroughHostState::isWalkthroughOpen() const {
  return shouldPresentOffer() || practiceSession_.get() != nullptr;
}

void WorkspaceWalkthroughHostState::setDoNotShowAgain(bool value) {
  doNotShowAgain_.set(value);
  preferencesStore_.setBool(doNotShowAgainKey, value);
}

void WorkspaceWalkthroughHostState::hostAppeared() {
  if (shouldPresentOffer()) offerWasPresentedThisLaunch_.set(true);
}

void WorkspaceWalkthroughHostState::startWalkthrough() {
  // One session at a time.
  if (!canStartWalkthrough() || practiceSession_.get()) return;
  // Answering the offer before the session is published means that whoever reacts to the new
  // session already finds shouldPresentOffer false.
  resolvedOfferThisLaunch_.set(true);
  requestedOfferThisLaunch_.set(false);
  offerWasPresentedThisLaunch_.set(false);
  practiceSession_.set(makeSession_ ? makeSession_() : nullptr);
}

void WorkspaceWalkthroughHostState::requestWalkthroughOffer() {
  if (!canStartWalkthrough()) return;
  requestedOfferThisLaunch_.set(true);
}

void WorkspaceWalkthroughHostState::skipWalkthrough() {
  requestedOfferThisLaunch_.set(false);
  resolvedOfferThisLaunch_.set(true);
  offerWasPresentedThisLaunch_.set(false);
}

void WorkspaceWalkthroughHostState::endPracticeSession() {
  const std::shared_ptr<WorkspacePracticeSession> session = practiceSession_.get();
  if (!session) return;
  // The step is read before the session ends; leaving at an earlier lesson records nothing, and an
  // earlier completion is never cleared.
  if (session->coordinator() && session->coordinator()->step() == WorkspaceWalkthroughCoordinator::Step::complete) {
    hasCompletedWalkthrough_.set(true);
    preferencesStore_.setBool(completedKey, true);
  }
  session->end();
  practiceSession_.set(nullptr);
}

}  // namespace tessaloom::ui::walkthrough
