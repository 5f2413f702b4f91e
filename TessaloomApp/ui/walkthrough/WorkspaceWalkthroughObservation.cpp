/*
 * Turns published values of the practice model and the walkthrough coordinator into tasks on the
 * main executor. Coordinator values go to `publishLater`, which just raises a counter. Model
 * values go through `handleLater`, which notes the coordinator's epoch at the announcement,
 * compares it again in the task before calling the handler, and then raises the same counter. The
 * subscriptions live in a shared `State` that queued tasks hold weakly, so a task that runs after
 * the observation is gone leaves the counter alone.
 */
#include "TessaloomApp/ui/walkthrough/WorkspaceWalkthroughObservation.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TessaloomApp/workspace/WorkspaceAnalysis.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspacePractice.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"

namespace tessaloom::ui::walkthrough {

// The subscriptions capture `this` as a raw pointer, so they must not outlive the `State` that
// holds them; the queued tasks, which can outlive it, take a weak pointer instead.
struct WorkspaceWalkthroughObservation::State : std::enable_shared_from_this<State> {
  State(const std::shared_ptr<workspace::WorkspaceModel>& model,
        const std::shared_ptr<WorkspaceWalkthroughCoordinator>& coordinator, exec::MainExecutor& executor)
      : model(model), coordinator(coordinator), executor(executor) {}

  std::weak_ptr<workspace::WorkspaceModel> model;
  std::weak_ptr<WorkspaceWalkthroughCoordinator> coordinator;
  exec::MainExecutor& executor;
  exec::Published<uint64_t> changes{0};
  // Held as `void` because each `Subscription` type depends on its value type; the shared pointer
  // still runs the right destructor. Declared after `changes`, so the subscriptions are destroyed
  // first.
  std::vector<std::shared_ptr<void>> subscriptions;
  // Set while subscribing: the value handed over at once is not a change.
  bool subscribing = false;

  // Calls `onChange` with every later value of `published`.
  template <typename T>
  void follow(const exec::Published<T>& published, std::function<void(const T&)> onChange) {
    subscribing = true;
    subscriptions.push_back(std::make_shared<typename exec::Published<T>::Subscription>(
        published.subscribe([this, onChange = std::move(onChange)](const T& value) {
          if (!subscribing) onChange(value);
        })));
    subscribing = false;
  }

  void publishLater() {
    // The counter is read inside the task, not when posting: two changes announced in one turn
    // take it from 5 to 7, where reading early would store 6 twice.
    executor.post([weak = weak_from_this()] {
      if (std::shared_ptr<State> state = weak.lock()) state->changes.set(state->changes.get() + 1);
    });
  }

  // Hands `value` to `handler` on a later turn, if the lesson is still the one it was
  // announced in.
  template <typename V>
  void handleLater(V value, std::function<void(WorkspaceWalkthroughCoordinator&, const V&)> handler) {
    const std::shared_ptr<WorkspaceWalkthroughCoordinator> current = coordinator.lock();
    // Tested here as well as in the task: a change announced during an install must be dropped
    // even if the install would be over by the time the task ran. A change dropped here does not
    // raise the counter either.
    if (!current || current->isInstallingPreset() || current->hasEnded()) return;
    // The value and the epoch are copied into the task, so it works with what was announced. A
    // change announced at epoch 4 whose task runs at epoch 5 skips the handler.
    executor.post([weak = weak_from_this(), weakCoordinator = coordinator, epoch = current->epoch(),
                   value = std::move(value), handler = std::move(handler)] {
      const std::shared_ptr<WorkspaceWalkthroughCoordinator> coordinator = weakCoordinator.lock();
      if (coordinator && !coordinator->isInstallingPreset() && !coordinator->hasEnded() &&
          coordinator->epoch() == epoch) {
        handler(*coordinator, value);
      }
      // Raised after the handler, so whoever follows `changes` finds the coordinator already
      // updated. It is raised even when the tests above skipped the handler.
      if (std::shared_ptr<State> state = weak.lock()) state->changes.set(state->changes.get() + 1);
    });
  }

  void start(const workspace::WorkspaceModel& practice, const WorkspaceWalkthroughCoordinator& walkthrough);
};

void WorkspaceWalkthroughObservation::State::start(const workspace::WorkspaceModel& practice,
                                                   const WorkspaceWalkthroughCoordinator& walkthrough) {
  using Coordinator = WorkspaceWalkthroughCoordinator;
  // The coordinator already knows its own values, so these changes need no handler and no epoch,
  // just a rise of the counter. The generic parameter lets one lambda serve all five value types.
  const auto later = [this](const auto&) { publishLater(); };
  follow<int>(walkthrough.instructionIndex(), later);
  follow<bool>(walkthrough.isShowingSimulatedApply(), later);
  follow<std::optional<workspace::WorkspaceApplyChangeSummary>>(walkthrough.simulatedApplySummary(), later);
  follow<bool>(walkthrough.isPreparingSkippedComparison(), later);
  follow<std::optional<std::string>>(walkthrough.navigationError(), later);

  follow<crypto::Uuid>(practice.readSession().readAcceptanceToken, [this](const crypto::Uuid& token) {
    // The handler receives the coordinator as an argument instead of capturing it, so a queued
    // task does not keep it alive.
    handleLater<crypto::Uuid>(token, [](Coordinator& c, const crypto::Uuid& value) { c.handleReadAccepted(value); });
  });
  follow<std::optional<editor::ItemMoveSession>>(
      practice.draft().itemPickup, [this](const std::optional<editor::ItemMoveSession>& session) {
        using Carried = std::optional<model::Item>;
        // The item is copied out of the session at the announcement, since the session may have
        // ended when the task runs. A pickup that ends arrives as none.
        handleLater<Carried>(session ? Carried(session->item()) : std::nullopt,
                             [](Coordinator& c, const Carried& value) { c.handleItemPickup(value); });
      });
  follow<std::optional<editor::ItemGroupMoveSession>>(
      practice.draft().groupPickup, [this](const std::optional<editor::ItemGroupMoveSession>& session) {
        using Carried = std::optional<std::vector<model::Item>>;
        // None means that no group is carried, which stays distinct from a group with an empty
        // list.
        handleLater<Carried>(session ? Carried(session->items()) : std::nullopt,
                             [](Coordinator& c, const Carried& value) { c.handleGroupPickup(value); });
      });
  follow<std::optional<workspace::WorkspacePracticeActionEvent>>(
      practice.practice().successfulPracticeAction,
      [this](const std::optional<workspace::WorkspacePracticeActionEvent>& event) {
        // The draft and the added page are taken once the gesture has ended: a drop of a new
        // folder reports it before it ends the folder's creation, and until then the working
        // layout still shows the folder unplaced.
        using Event = std::optional<workspace::WorkspacePracticeActionEvent>;
        handleLater<Event>(event, [weakModel = model](Coordinator& c, const Event& value) {
          const std::shared_ptr<workspace::WorkspaceModel> current = weakModel.lock();
          // With the model gone there is no layout to judge the gesture by, so the event is
          // dropped; the counter still rises.
          if (!current) return;
          c.handlePracticeAction(value, current->draft().workingLayout(), current->draft().lastInsertedPageID.get());
        });
      });
  follow<std::optional<editor::FolderViewingSession>>(
      practice.draft().openFolder, [this](const std::optional<editor::FolderViewingSession>& session) {
        handleLater<std::optional<editor::FolderViewingSession>>(
            session, [](Coordinator& c, const std::optional<editor::FolderViewingSession>& value) {
              c.handleOpenFolder(value);
            });
      });
  follow<editor::OrganizationMode>(
      practice.analysis().organizationMode(), [this](const editor::OrganizationMode& mode) {
        handleLater<editor::OrganizationMode>(
            mode, [](Coordinator& c, const editor::OrganizationMode& value) { c.handleOrganizationMode(value); });
      });
  using Results = std::map<editor::OrganizationMode, workspace::WorkspacePracticeModeResult>;
  // The whole map is handed over at each change, not just the result that is new.
  follow<Results>(practice.practice().practiceModeResults, [this](const Results& results) {
    handleLater<Results>(results, [](Coordinator& c, const Results& value) { c.handlePracticeModeResults(value); });
  });
}

WorkspaceWalkthroughObservation::WorkspaceWalkthroughObservation(
    const std::shared_ptr<workspace::WorkspaceModel>& model,
    const std::shared_ptr<WorkspaceWalkthroughCoordinator>& coordinator, exec::MainExecutor& executor)
    : state_(std::make_shared<State>(model, coordinator, executor)) {
  // Subscribing waits until `make_shared` has returned, because `weak_from_this` gives an empty
  // pointer while `State` is under construction. With the model or the coordinator missing nothing
  // is subscribed and `changes` stays at 0.
  if (model && coordinator) state_->start(*model, *coordinator);
}

// Lets go of `State` and its subscriptions. A handler already queued still runs if the coordinator
// lives and its epoch is unchanged.
WorkspaceWalkthroughObservation::~WorkspaceWalkthroughObservation() = default;

std::shared_ptr<WorkspaceWalkthroughCoordinator> WorkspaceWalkthroughObservation::coordinator() const {
  return state_->coordinator.lock();
}

// The reference points into `State`, so it must not be used once the observation is gone.
const exec::Published<uint64_t>& WorkspaceWalkthroughObservation::changes() const { return state_->changes; }

}  // namespace tessaloom::ui::walkthrough
