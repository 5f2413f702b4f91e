/*
 * Drives a practice walkthrough through a fixed sequence of cues, holding the workspace model
 * weakly and keeping one preset for each instruction reached. Changes in the model arrive through
 * the handle methods, which test them against the current cue and call advance when they complete
 * it. Skipping forward and going back instead install a preset into the model, so that its state
 * matches the instruction shown. Both ways draw a new epoch, which makes the outcome of a
 * comparison started earlier stale. Action ids and read tokens already seen are remembered, so one
 * event cannot complete two instructions.
 */
#include "TessaloomApp/ui/walkthrough/WorkspaceWalkthroughCoordinator.h"

#include <exception>
#include <functional>
#include <string>
#include <unordered_set>
#include <utility>

#include "TessaloomApp/ui/walkthrough/WorkspaceLessonCompletion.h"
#include "TessaloomApp/ui/walkthrough/WorkspacePracticePresetBuilder.h"
#include "TessaloomApp/workspace/WorkspaceAnalysis.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspacePractice.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "platform/exec/Task.h"

namespace tessaloom::ui::walkthrough {

namespace coordinator_detail {

using C = WorkspaceWalkthroughCue;

// The lesson whose instructions compare the two organisation modes, as a lesson index.
constexpr int kModeLessonIndex = 9;

// Does no range check of its own: installPreset and advance test an index against the cue count
// before it gets here or into instructionIndex_.
WorkspaceWalkthroughCue cueAt(int index) { return walkthroughSequence()[static_cast<size_t>(index)]; }

// Prepares the skipped optimise instruction's result on the model, holding both the
// coordinator and the model weakly, and reports back while the coordinator is there.
exec::Task<void> prepareSkippedComparison(std::weak_ptr<WorkspaceWalkthroughCoordinator> weakCoordinator,
                                          std::weak_ptr<workspace::WorkspaceModel> weakModel,
                                          editor::OrganizationMode mode, crypto::Uuid epoch,
                                          std::function<void(WorkspaceWalkthroughCoordinator&, bool)> finish) {
  // Declared outside the block so that the task outlives the two locked pointers. They are
  // released before the wait, so this coroutine keeps neither the coordinator nor the model alive
  // while the results are prepared.
  std::optional<exec::Task<bool>> preparing;
  {
    std::shared_ptr<WorkspaceWalkthroughCoordinator> coordinator = weakCoordinator.lock();
    std::shared_ptr<workspace::WorkspaceModel> model = weakModel.lock();
    if (!coordinator || !model) co_return;
    std::vector<editor::OrganizationMode> modes{mode};
    preparing.emplace(model->analysis().preparePracticeModeResults(std::move(modes)));
  }
  const bool prepared = co_await std::move(*preparing);
  std::shared_ptr<WorkspaceWalkthroughCoordinator> coordinator = weakCoordinator.lock();
  // The coordinator may have been destroyed, ended or moved to another instruction during the
  // wait. A differing epoch shows the latter two, and the outcome is then dropped.
  if (!coordinator || coordinator->epoch() != epoch) co_return;
  finish(*coordinator, prepared);
}

}  // namespace coordinator_detail

// Creates the object under a shared_ptr, which startSkippedComparison relies on when it calls
// weak_from_this.
std::shared_ptr<WorkspaceWalkthroughCoordinator> WorkspaceWalkthroughCoordinator::make(
    const std::shared_ptr<workspace::WorkspaceModel>& model, exec::MainExecutor& executor) {
  return std::make_shared<WorkspaceWalkthroughCoordinator>(Passkey{}, model, executor);
}

WorkspaceWalkthroughCoordinator::WorkspaceWalkthroughCoordinator(
    Passkey, const std::shared_ptr<workspace::WorkspaceModel>& model, exec::MainExecutor& executor)
    : model_(model), executor_(executor) {
  // The first instruction gets its preset even without a model, because advance and goBack do
  // nothing when the preset they look up is absent.
  presets_.emplace(0, blankPracticePreset());
  if (!model) return;
  // Nothing that happened before the walkthrough counts.
  noteSeen(model);
  if (model->isPracticeSession()) {
    workspace::WorkspaceButtonGuidance guidance = model->buttonGuidance.get();
    guidance.nextAction = workspace::WorkspaceButtonGuidance::Action::read;
    guidance.initialReadPromptToken.reset();
    model->buttonGuidance.set(guidance);
  }
}

WorkspaceWalkthroughCoordinator::~WorkspaceWalkthroughCoordinator() {
  // Only asks the task to stop and does not wait for it. The task holds the coordinator weakly, so
  // it can finish after this object is gone.
  if (skippedComparisonTask_) skippedComparisonTask_->request_stop();
}

// ---- Derived -------------------------------------------------------------------------------

WorkspaceWalkthroughCue WorkspaceWalkthroughCoordinator::currentCue() const {
  return coordinator_detail::cueAt(instructionIndex_.get());
}

// Shifts the one-based lesson number to a zero-based index, the form kModeLessonIndex uses;
// progress adds the one back, so index 9 is shown as "10 of" the lesson count.
int WorkspaceWalkthroughCoordinator::lessonIndex() const { return lesson(currentCue()) - 1; }

WorkspaceWalkthroughProgress WorkspaceWalkthroughCoordinator::progress() const {
  return {std::to_string(lessonIndex() + 1) + " of " + std::to_string(kWorkspaceWalkthroughLessonCount),
          instructionIndex_.get() == 0};
}

WorkspaceWalkthroughCoordinator::Step WorkspaceWalkthroughCoordinator::step() const {
  switch (currentCue()) {
    case WorkspaceWalkthroughCue::read: return Step::loadSample;
    case WorkspaceWalkthroughCue::complete: return Step::complete;
    default: return Step::editing;
  }
}

// May show an earlier cue than the one instructionIndex_ stands at. When the current cue needs
// something carried and the right thing is not in hand, for instance after it was put down, the
// matching pick-up cue is shown instead. The index itself does not change, so picking the item up
// again brings the current cue back.
WorkspaceWalkthroughCue WorkspaceWalkthroughCoordinator::displayedCue() const {
  using C = coordinator_detail::C;
  const C cue = currentCue();
  const std::optional<C> pick = pickUpCue(cue);
  if (!pick) return cue;
  const std::shared_ptr<workspace::WorkspaceModel> model = model_.lock();
  if (!model) return cue;
  if (cue == C::doubleClickToCreateFolder && model->draft().folderCreation().get()) return cue;
  // The instruction just carried out stays up until the coordinator has moved on.
  if (const std::optional<workspace::WorkspacePracticeActionEvent>& event =
          model->practice().successfulPracticeAction.get()) {
    // By now the drop has emptied the hand, so without this test the display would fall back to
    // the pick-up cue for a moment before advance runs.
    if (actionCompletes(cue, event->action, storedPreset(), model->draft().workingLayout(),
                        model->draft().folderCreation().get())) {
      return cue;
    }
  }
  const std::optional<editor::ItemMoveSession>& item = model->draft().itemPickup.get();
  const std::optional<editor::ItemGroupMoveSession>& group = model->draft().groupPickup.get();
  if (cue == C::placeGroupInBank || cue == C::placeBankGroupOnNewPage) {
    // A single carried item never satisfies a group cue, and neither does an empty hand.
    if (item || !group) return *pick;
    const workspace::WorkspacePracticePreset* preset = storedPreset();
    const std::vector<model::Item> none;
    const std::vector<model::Item>& held = preset && preset->heldGroup ? preset->heldGroup->items : none;
    const std::unordered_set<model::Item, model::ItemHash> carried(group->items().begin(), group->items().end());
    const std::unordered_set<model::Item, model::ItemHash> expected(held.begin(), held.end());
    // Compared as sets, so the order of picking does not matter: B, A matches a held group of A,
    // B, while A alone does not. With no held group in the preset the expected set is empty, and a
    // group that carries anything leads back to the pick-up cue.
    return carried == expected ? cue : *pick;
  }
  if (group || !item || item->item() != expectedCarriedItem(*pick)) return *pick;
  return cue;
}

std::optional<editor::OrganizationMode> WorkspaceWalkthroughCoordinator::expectedOptimizeMode() const {
  return optimizeModeOfCue(currentCue());
}

// ---- Navigation ------------------------------------------------------------------------------

bool WorkspaceWalkthroughCoordinator::canNavigate() const {
  const std::shared_ptr<workspace::WorkspaceModel> model = model_.lock();
  if (!model || ended_) return false;
  const workspace::PhoneSyncPhase phase = model->analysis().phoneSyncPhase.get();
  const bool syncing = phase == workspace::PhoneSyncPhase::discovering ||
                       phase == workspace::PhoneSyncPhase::choosingSource ||
                       phase == workspace::PhoneSyncPhase::loading;
  // Navigation replaces the model's practice state, so it waits until device work, import, sync,
  // analysis, a skipped comparison and the simulated Apply are all over.
  return !model->isDeviceBusy() && !model->analysis().activityImporting.get() && !syncing &&
         !model->analysis().analyzing.get() && !isPreparingSkippedComparison_.get() && !isShowingSimulatedApply_.get();
}

void WorkspaceWalkthroughCoordinator::goBack(const workspace::WorkspaceModel& model) {
  const int index = instructionIndex_.get();
  if (!model.isPracticeSession() || index <= 0 || !canNavigate()) return;
  // Presets of later instructions stay in the map when going back; they are replaced once advance
  // leaves the earlier instruction again.
  const auto found = presets_.find(index - 1);
  if (found == presets_.end()) return;
  // A copy: installing must not read a preset that a later change of the map replaced.
  const workspace::WorkspacePracticePreset preset = found->second;
  installPreset(index - 1, preset);
}

void WorkspaceWalkthroughCoordinator::goNext(const workspace::WorkspaceModel& model) {
  if (!model.isPracticeSession() || step() == Step::complete || !canNavigate()) return;
  // An optimise instruction can't be skipped with the stored preset alone, since the next one
  // needs the mode's results. They are prepared first, and finishSkippedComparison then advances.
  if (expectedOptimizeMode()) {
    startSkippedComparison();
    return;
  }
  advance(std::nullopt, std::nullopt, true);
}

// Puts the model into the state of instruction `index` and moves there. Returns false with the
// index unchanged when the model is gone, the index is out of range or the install throws; only
// the last sets a navigation error.
bool WorkspaceWalkthroughCoordinator::installPreset(int index, const workspace::WorkspacePracticePreset& preset) {
  const std::shared_ptr<workspace::WorkspaceModel> model = model_.lock();
  if (!model || index < 0 || index >= kWorkspaceWalkthroughCueCount) return false;
  // Drawn before the install is tried, so a comparison still running is stale even if the install
  // then fails.
  epoch_ = crypto::Uuid::random();
  installingPreset_ = true;
  bool installed = true;
  try {
    model->practice().installPracticePreset(preset, isModeLessonCue(coordinator_detail::cueAt(index)));
  } catch (const std::exception&) {
    installed = false;
  }
  if (installed) {
    // Whatever action or read token the model holds after the install counts as seen, so that a
    // later notification of it does not complete the instruction just installed.
    noteSeen(model);
    instructionIndex_.set(index);
    // Has to follow the index change, because the control is chosen from the current cue.
    syncPracticeDeviceControl();
    isShowingSimulatedApply_.set(false);
    simulatedApplySummary_.set(std::nullopt);
    navigationError_.set(std::nullopt);
  } else {
    navigationError_.set(std::string(kWalkthroughInstallFailure));
  }
  installingPreset_ = false;
  return installed;
}

// Completes the current instruction and moves to the next. With `installing` the user skipped the
// work, so the next preset is put into the model; without it the user's own action already brought
// the model there, and only the index and what hangs on it change. Nothing happens on the last
// cue, after end, outside a practice session or without a stored preset.
void WorkspaceWalkthroughCoordinator::advance(const std::optional<model::Layout>& layout,
                                              const std::optional<std::string>& addedPageID, bool installing) {
  const std::shared_ptr<workspace::WorkspaceModel> model = practiceModel();
  const int index = instructionIndex_.get();
  if (!model || ended_ || index + 1 >= kWorkspaceWalkthroughCueCount) return;
  const auto stored = presets_.find(index);
  if (stored == presets_.end()) return;

  const WorkspaceWalkthroughCue cue = currentCue();
  workspace::WorkspacePracticePreset next;
  try {
    next = afterCompleting(stored->second, cue, layout, addedPageID);
  } catch (const std::exception&) {
    navigationError_.set(std::string(kWalkthroughBuildFailure));
    return;
  }
  // Results, mode and layout of an optimise instruction come from the model's analysis, so they
  // are taken from there over what afterCompleting derived.
  if (optimizeModeOfCue(cue)) {
    next.results = model->practice().practiceModeResults.get();
    next.mode = model->analysis().organizationMode().get();
    next.layout = model->draft().workingLayout();
  }

  const int nextIndex = index + 1;
  if (installing) {
    // On failure the map is left as it was, and the error set by installPreset stays visible.
    if (!installPreset(nextIndex, next)) return;
  } else {
    // Read before the index moves, since lessonIndex follows it; the comparison is switched off
    // only on the step that leaves the mode lesson, not between two of its cues.
    const int lessonBefore = lessonIndex();
    epoch_ = crypto::Uuid::random();
    instructionIndex_.set(nextIndex);
    syncPracticeDeviceControl();
    if (lessonBefore == coordinator_detail::kModeLessonIndex && lessonIndex() != lessonBefore) {
      model->practice().practiceModeComparisonActive.set(false);
    }
    if (currentCue() == WorkspaceWalkthroughCue::choosePreserveMode) model->practice().beginPracticeModeComparison();
  }
  // Later presets were built on a course that has now changed, and emplace would not overwrite an
  // existing key. Going back from 6 to 4 and completing 4 removes 5 and 6, then stores a new 5.
  presets_.erase(presets_.lower_bound(nextIndex), presets_.end());
  presets_.emplace(nextIndex, std::move(next));
  navigationError_.set(std::nullopt);
}

// Reinstalls the current instruction's own preset first, so the comparison starts from the stored
// state and not from whatever the user has changed since.
void WorkspaceWalkthroughCoordinator::startSkippedComparison() {
  const auto stored = presets_.find(instructionIndex_.get());
  if (stored == presets_.end()) return;
  const workspace::WorkspacePracticePreset preset = stored->second;
  if (!installPreset(instructionIndex_.get(), preset)) return;

  // Must be copied after installPreset, which draws a new epoch; one taken earlier would never
  // match, and the outcome would be discarded.
  const crypto::Uuid epoch = epoch_;
  // Makes canNavigate refuse, so goBack and goNext cannot replace the preset while its results are
  // being prepared.
  isPreparingSkippedComparison_.set(true);
  // A task still running is left to end by itself; its epoch is no longer current.
  std::stop_source stop;
  // Copies of a stop_source share one stop state, so a request made through the member by end or
  // the destructor reaches the token passed to spawn.
  skippedComparisonTask_ = stop;
  exec::Task<void> task = coordinator_detail::prepareSkippedComparison(
      weak_from_this(), model_, preset.mode, epoch,
      [epoch](WorkspaceWalkthroughCoordinator& coordinator, bool prepared) {
        coordinator.finishSkippedComparison(epoch, prepared);
      });
  exec::spawn(executor_, std::move(task), stop.get_token(), [](exec::Result<void>) {});
}

// Runs when the preparation ends. On success the installing form of advance picks the fresh
// results up from the model; on failure the instruction stays and an error is shown, so the user
// can try again.
void WorkspaceWalkthroughCoordinator::finishSkippedComparison(const crypto::Uuid& epoch, bool prepared) {
  if (epoch != epoch_) return;
  skippedComparisonTask_.reset();
  isPreparingSkippedComparison_.set(false);
  if (prepared) {
    advance(std::nullopt, std::nullopt, true);
  } else {
    navigationError_.set(std::string(kWalkthroughComparisonFailure));
  }
}

// ---- The simulated Apply -------------------------------------------------------------------

bool WorkspaceWalkthroughCoordinator::prepareSimulatedApply(const workspace::WorkspaceModel& model) {
  // Refuses while the sheet is already showing, so a second request doesn't rebuild the summary.
  if (currentCue() != WorkspaceWalkthroughCue::simulatedApply || !model.isPracticeSession() ||
      isShowingSimulatedApply_.get()) {
    return false;
  }
  const std::optional<model::ImportedCustomization>& capture = model.readSession().capture.get();
  const std::optional<model::Layout> working = model.draft().workingLayout();
  if (!capture || !working) return false;
  // Sums up the step from the layout that was read to the working draft, and is set before the
  // flag so that it is there when the flag turns true.
  simulatedApplySummary_.set(workspace::WorkspaceApplyChangeSummary(capture->layout, *working));
  isShowingSimulatedApply_.set(true);
  return true;
}

void WorkspaceWalkthroughCoordinator::finishSimulatedApply() {
  // The check on the flag keeps a repeated finish from advancing twice.
  if (currentCue() != WorkspaceWalkthroughCue::simulatedApply || !isShowingSimulatedApply_.get()) return;
  isShowingSimulatedApply_.set(false);
  advance(std::nullopt, std::nullopt, false);
}

// Leaves the instruction where it is, unlike finishSimulatedApply, so the simulated Apply can be
// opened again.
void WorkspaceWalkthroughCoordinator::dismissSimulatedApply() { isShowingSimulatedApply_.set(false); }

void WorkspaceWalkthroughCoordinator::clearNavigationError() { navigationError_.set(std::nullopt); }

// Final: ended_ is not reset here or elsewhere in these methods, and both canNavigate and advance
// refuse once it is set. The new epoch discards a comparison that finishes despite the stop
// request.
void WorkspaceWalkthroughCoordinator::end() {
  ended_ = true;
  epoch_ = crypto::Uuid::random();
  if (skippedComparisonTask_) skippedComparisonTask_->request_stop();
  skippedComparisonTask_.reset();
  isPreparingSkippedComparison_.set(false);
}

// Keeps the practice device control in step with the cue: read and sync have one each, and other
// cues clear it. Call it after each change of instructionIndex_.
void WorkspaceWalkthroughCoordinator::syncPracticeDeviceControl() {
  const std::shared_ptr<workspace::WorkspaceModel> model = model_.lock();
  if (!model) return;
  switch (currentCue()) {
    case WorkspaceWalkthroughCue::read:
      model->practice().practiceDeviceControl.set(workspace::WorkspacePracticeDeviceControl::read);
      break;
    case WorkspaceWalkthroughCue::syncSampleActivity:
      model->practice().practiceDeviceControl.set(workspace::WorkspacePracticeDeviceControl::sync);
      break;
    default: model->practice().practiceDeviceControl.set(std::nullopt); break;
  }
}

// ---- The observed model's changes ----------------------------------------------------------

void WorkspaceWalkthroughCoordinator::handleReadAccepted(const crypto::Uuid& token) {
  // The token is recorded even when it completes nothing, so the same acceptance cannot count
  // later, once the cue has changed.
  if (!seenEvents_.insert(token).second) return;
  const std::shared_ptr<workspace::WorkspaceModel> model = model_.lock();
  if (!model) return;
  if (readAcceptanceCompletes(currentCue(), model->isPracticeSession(),
                              model->readSession().capture.get().has_value())) {
    advance(std::nullopt, std::nullopt, false);
  }
}

void WorkspaceWalkthroughCoordinator::handleItemPickup(const std::optional<model::Item>& carried) {
  if (itemPickupCompletes(currentCue(), carried)) advance(std::nullopt, std::nullopt, false);
}

void WorkspaceWalkthroughCoordinator::handleGroupPickup(const std::optional<std::vector<model::Item>>& carried) {
  if (groupPickupCompletes(currentCue(), carried)) advance(std::nullopt, std::nullopt, false);
}

void WorkspaceWalkthroughCoordinator::handlePracticeAction(
    const std::optional<workspace::WorkspacePracticeActionEvent>& event, const std::optional<model::Layout>& layout,
    const std::optional<std::string>& addedPageID) {
  if (!event) return;
  if (!seenEvents_.insert(event->id).second) return;
  const std::shared_ptr<workspace::WorkspaceModel> model = practiceModel();
  if (!model) return;
  // A layout handed in with the event takes precedence; the model's current draft stands in when
  // there is none. The same draft is tested and then passed to advance, so the next preset is
  // built from what was accepted.
  const std::optional<model::Layout> draft = layout ? layout : model->draft().workingLayout();
  if (!actionCompletes(currentCue(), event->action, storedPreset(), draft, model->draft().folderCreation().get()))
    return;
  advance(draft, addedPageID ? addedPageID : model->draft().lastInsertedPageID.get(), false);
}

void WorkspaceWalkthroughCoordinator::handleOpenFolder(const std::optional<editor::FolderViewingSession>& openFolder) {
  const std::shared_ptr<workspace::WorkspaceModel> model = model_.lock();
  if (!model) return;
  const std::optional<editor::ItemMoveSession>& item = model->draft().itemPickup.get();
  // The carried item is passed along because whether an opened folder completes the cue can depend
  // on what is in hand.
  const std::optional<model::Item> carried = item ? std::optional(item->item()) : std::nullopt;
  if (openFolderCompletes(currentCue(), openFolder, model->draft().folderCreation().get(), carried)) {
    advance(std::nullopt, std::nullopt, false);
  }
}

void WorkspaceWalkthroughCoordinator::handleOrganizationMode(editor::OrganizationMode mode) {
  if (organizationModeCompletes(currentCue(), mode)) advance(std::nullopt, std::nullopt, false);
}

void WorkspaceWalkthroughCoordinator::handlePracticeModeResults(
    const std::map<editor::OrganizationMode, workspace::WorkspacePracticeModeResult>& results) {
  const std::shared_ptr<workspace::WorkspaceModel> model = model_.lock();
  if (!model) return;
  // Results count only in relation to the mode the model is in now, so the current mode is passed
  // with them.
  if (practiceModeResultsComplete(currentCue(), results, model->analysis().organizationMode().get())) {
    advance(std::nullopt, std::nullopt, false);
  }
}

// ---- Private -------------------------------------------------------------------------------

std::shared_ptr<workspace::WorkspaceModel> WorkspaceWalkthroughCoordinator::practiceModel() const {
  std::shared_ptr<workspace::WorkspaceModel> model = model_.lock();
  return model && model->isPracticeSession() ? model : nullptr;
}

// The pointer refers into presets_, so it must not be kept across advance, which erases entries.
// Null when the current instruction has no preset.
const workspace::WorkspacePracticePreset* WorkspaceWalkthroughCoordinator::storedPreset() const {
  const auto found = presets_.find(instructionIndex_.get());
  return found == presets_.end() ? nullptr : &found->second;
}

// Action ids and read tokens share one set. Called at construction and after each successful
// install, the two points where the model may hold events that the user did not cause under the
// current instruction.
void WorkspaceWalkthroughCoordinator::noteSeen(const std::shared_ptr<workspace::WorkspaceModel>& model) {
  if (const std::optional<workspace::WorkspacePracticeActionEvent>& event =
          model->practice().successfulPracticeAction.get()) {
    seenEvents_.insert(event->id);
  }
  seenEvents_.insert(model->readSession().readAcceptanceToken.get());
}

}  // namespace tessaloom::ui::walkthrough
