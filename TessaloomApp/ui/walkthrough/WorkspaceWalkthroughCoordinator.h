// Walks the lesson sequence over a practice workspace model: holds the current instruction,
// remembers the starting state of every instruction reached, puts one back into the model
// on Back and Next, moves on by itself when the model reports that the learner carried out
// the instruction, prepares the mode comparison when an optimise instruction is skipped,
// shows the simulated Apply summary at the end, and stops everything when the walkthrough
// ends.
//
// It lives on the main executor and holds the model weakly: once the model is gone every
// operation does nothing. It changes the model only through the model's practice preset,
// its mode comparison and three of its published values. Every change of instruction, every
// preset installed and the end take a new `epoch`; work started earlier acts only while the
// epoch it noted is current.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "TessaloomApp/ui/walkthrough/WorkspaceWalkthroughCue.h"
#include "TessaloomApp/ui/walkthrough/WorkspaceWalkthroughNavigationHitRegion.h"
#include "TessaloomApp/workspace/WorkspaceApplyPresentation.h"
#include "TessaloomApp/workspace/WorkspaceModelTypes.h"
#include "TessaloomApp/workspace/WorkspacePracticePreset.h"
#include "TessaloomLayout/editor/FolderViewing.h"
#include "TessaloomLayout/editor/LayoutIssue.h"
#include "TessaloomLayout/model/Layout.h"
#include "platform/crypto/Uuid.h"
#include "platform/exec/MainExecutor.h"
#include "platform/exec/Published.h"

namespace tessaloom::workspace {
class WorkspaceModel;
}

namespace tessaloom::ui::walkthrough {

// What the callout card shows of the learner's progress: "4 of 11", and whether this is the
// very first instruction.
struct WorkspaceWalkthroughProgress {
  std::string label;
  bool isFirstLesson = false;
  bool operator==(const WorkspaceWalkthroughProgress&) const = default;
};

// Why a navigation could not be followed; shown in a message titled "Sample walkthrough".
inline constexpr const char* kWalkthroughInstallFailure = "The sample instruction could not be prepared. Try again.";
inline constexpr const char* kWalkthroughBuildFailure =
    "The sample instruction could not be prepared. Use Back and try again.";
inline constexpr const char* kWalkthroughComparisonFailure =
    "The sample comparison could not be prepared. Try Next again.";

class WorkspaceWalkthroughCoordinator final : public std::enable_shared_from_this<WorkspaceWalkthroughCoordinator> {
  struct Passkey {};

 public:
  enum class Step { loadSample, editing, complete };

  // Starts at the first instruction over `model`, which it holds weakly. Nothing the model
  // did before counts. In a practice session the model's next-step guidance becomes Read.
  // `executor` is the model's main executor; it must outlive the coordinator.
  static std::shared_ptr<WorkspaceWalkthroughCoordinator> make(const std::shared_ptr<workspace::WorkspaceModel>& model,
                                                               exec::MainExecutor& executor);
  WorkspaceWalkthroughCoordinator(Passkey, const std::shared_ptr<workspace::WorkspaceModel>& model,
                                  exec::MainExecutor& executor);
  WorkspaceWalkthroughCoordinator(const WorkspaceWalkthroughCoordinator&) = delete;
  WorkspaceWalkthroughCoordinator& operator=(const WorkspaceWalkthroughCoordinator&) = delete;
  ~WorkspaceWalkthroughCoordinator();

  // ---- Published state -----------------------------------------------------------------------
  // Where clicks reach the workspace while the callout is shown.
  WorkspaceWalkthroughNavigationHitRegion& navigationHitRegion() { return navigationHitRegion_; }
  const WorkspaceWalkthroughNavigationHitRegion& navigationHitRegion() const { return navigationHitRegion_; }
  // 0 to 36, an index into the lesson sequence.
  const exec::Published<int>& instructionIndex() const { return instructionIndex_; }
  const exec::Published<bool>& isShowingSimulatedApply() const { return isShowingSimulatedApply_; }
  const exec::Published<std::optional<workspace::WorkspaceApplyChangeSummary>>& simulatedApplySummary() const {
    return simulatedApplySummary_;
  }
  const exec::Published<bool>& isPreparingSkippedComparison() const { return isPreparingSkippedComparison_; }
  const exec::Published<std::optional<std::string>>& navigationError() const { return navigationError_; }

  // ---- Derived --------------------------------------------------------------------------------
  WorkspaceWalkthroughCue currentCue() const;
  // The lesson of the current instruction, 0 to 10.
  int lessonIndex() const;
  WorkspaceWalkthroughProgress progress() const;
  Step step() const;
  // The cue whose sentence and anchor the callout shows now: the current one, or, when a drop
  // instruction has lost what it needs in hand, the pick-up instruction before it.
  WorkspaceWalkthroughCue displayedCue() const;
  // The mode an optimise instruction runs; none at every other one.
  std::optional<editor::OrganizationMode> expectedOptimizeMode() const;

  // ---- Navigation -----------------------------------------------------------------------------
  // The model is there and not busy (device, activity, sync, analysis), nothing is being
  // prepared, no summary is shown and the walkthrough has not ended.
  bool canNavigate() const;
  // Back and Next of the callout for the window showing `model`: only for a practice model.
  void goBack(const workspace::WorkspaceModel& model);
  void goNext(const workspace::WorkspaceModel& model);
  // Makes the model show `preset` and moves to `index`; false, with the navigation message,
  // when the model refuses the preset.
  bool installPreset(int index, const workspace::WorkspacePracticePreset& preset);
  // Completes the current instruction and moves to the next one, building its preset from
  // the stored one and, when the learner completed it, from `layout` and `addedPageID`
  // captured then. With `installing` the new preset is put into the model.
  void advance(const std::optional<model::Layout>& layout, const std::optional<std::string>& addedPageID,
               bool installing);

  // ---- The simulated Apply --------------------------------------------------------------------
  // Simulate Apply in the practice window: at its instruction, with a Read and a draft,
  // summarises the draft against the Read and shows the summary; false otherwise.
  bool prepareSimulatedApply(const workspace::WorkspaceModel& model);
  // "Finish walkthrough": hides the summary and moves to the closing instruction.
  void finishSimulatedApply();
  // "Back to walkthrough": only hides the summary.
  void dismissSimulatedApply();
  // The message's dialog was dismissed.
  void clearNavigationError();

  // The practice session ends: nothing acts any more and a running preparation stops.
  void end();
  bool hasEnded() const { return ended_; }

  // Read at the practice model's sync and read controls: Read at the first instruction,
  // Sync at the second, neither later.
  void syncPracticeDeviceControl();

  // ---- The observed model's changes -----------------------------------------------------------
  // Each acts only on the current instruction and moves on when its completion test passes.
  void handleReadAccepted(const crypto::Uuid& token);
  void handleItemPickup(const std::optional<model::Item>& carried);
  void handleGroupPickup(const std::optional<std::vector<model::Item>>& carried);
  void handlePracticeAction(const std::optional<workspace::WorkspacePracticeActionEvent>& event,
                            const std::optional<model::Layout>& layout, const std::optional<std::string>& addedPageID);
  void handleOpenFolder(const std::optional<editor::FolderViewingSession>& openFolder);
  void handleOrganizationMode(editor::OrganizationMode mode);
  void handlePracticeModeResults(
      const std::map<editor::OrganizationMode, workspace::WorkspacePracticeModeResult>& results);

  // ---- Bookkeeping the observation reads ------------------------------------------------------
  bool isInstallingPreset() const { return installingPreset_; }
  const crypto::Uuid& epoch() const { return epoch_; }
  // The starting state of every instruction index reached.
  const std::map<int, workspace::WorkspacePracticePreset>& presets() const { return presets_; }

 private:
  // The live practice model, or null.
  std::shared_ptr<workspace::WorkspaceModel> practiceModel() const;
  const workspace::WorkspacePracticePreset* storedPreset() const;
  void noteSeen(const std::shared_ptr<workspace::WorkspaceModel>& model);
  void startSkippedComparison();
  void finishSkippedComparison(const crypto::Uuid& epoch, bool prepared);

  WorkspaceWalkthroughNavigationHitRegion navigationHitRegion_;
  exec::Published<int> instructionIndex_{0};
  exec::Published<bool> isShowingSimulatedApply_{false};
  exec::Published<std::optional<workspace::WorkspaceApplyChangeSummary>> simulatedApplySummary_;
  exec::Published<bool> isPreparingSkippedComparison_{false};
  exec::Published<std::optional<std::string>> navigationError_;
  std::map<int, workspace::WorkspacePracticePreset> presets_;
  std::weak_ptr<workspace::WorkspaceModel> model_;
  std::set<crypto::Uuid> seenEvents_;
  bool installingPreset_ = false;
  bool ended_ = false;
  crypto::Uuid epoch_ = crypto::Uuid::random();
  // Stops the running skipped-comparison preparation.
  std::optional<std::stop_source> skippedComparisonTask_;
  exec::MainExecutor& executor_;
};

}  // namespace tessaloom::ui::walkthrough
