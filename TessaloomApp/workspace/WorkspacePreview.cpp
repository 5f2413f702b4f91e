// The optimisation preview: what stands in the way of one, running the optimiser off the
// main executor and installing its proposal as one undoable change, whether a stored
// result still belongs to the screen, practice mode's results per organisation mode, and
// the page-swipe comparison between the Read and the draft.
#include <chrono>
#include <utility>

#include "TessaloomApp/workspace/WorkspaceAnalysisPrivate.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceDraft.h"
#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomApp/workspace/WorkspacePractice.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "TessaloomLayout/activity/CapturedAppCatalog.h"
#include "TessaloomLayout/optimizer/OptimizerDriver.h"
#include "TessaloomLayout/optimizer/PreviewValidation.h"
#include "platform/exec/Cancellation.h"

namespace tessaloom::workspace {

namespace {

// Used both for the validation in previewBlockers and for the search itself, so that a layout is
// checked under the same policy it is optimised with.
constexpr auto kPreviewVisibility = optimizer::OptimizationVisibilityPolicy::importedWorkingPages;
// The phone screen's width over its height, for the reach point.
constexpr double kScreenAspectRatio = 9.0 / 19.0;
// The pause between two looks at a running preview in practiceModeResultsTask.
constexpr auto kPracticePollInterval = std::chrono::milliseconds(10);

constexpr const char* kDraftChanged = "The draft changed. Run the preview again.";

// Puts one space between sentences and none in front: "A." and "B." give "A. B.", and an empty
// list gives an empty string.
std::string joined(const std::vector<std::string>& sentences) {
  std::string text;
  for (const auto& sentence : sentences) {
    if (!text.empty()) text += ' ';
    text += sentence;
  }
  return text;
}

}  // namespace

// Everything one preview works from, copied at the start and shared as const, so the search never
// reads the live model from a pool thread. The generation tells whether the run still owns the
// analysis state; the revision, layout and preferences tell whether the screen has moved on since
// the start.
struct WorkspaceAnalysis::Private::PreviewRun {
  crypto::Uuid generation;
  uint64_t revision = 0;
  model::Layout layout;  // the analysed layout: the editor's current one at the start
  AnalysisPreferences preferences;
  activity::OptimizationActivity activity;
  optimizer::OptimizationSearchLimits limits;
  std::optional<OperationConsent> consent;
  bool forSkippedLesson = false;
};

// ---- Blockers and availability ---------------------------------------------------------

std::vector<std::string> WorkspaceAnalysis::previewBlockers(editor::OrganizationMode mode) const {
  const auto& editor = model_.draft().editor().get();
  // With no editor there is no layout to check, so this sentence stands alone. The conditions
  // after it add up instead, and their order matters: runPreview shows only the first one.
  if (!editor) return {"Read your iPhone before preparing a preview."};

  std::vector<std::string> blockers;
  if (model_.updateSessionActive.get())
    blockers.emplace_back("Finish or cancel the app update before preparing a preview.");
  if (model_.readSession().isReading()) blockers.emplace_back("Wait for the current iPhone read to finish.");
  if (analyzing.get()) blockers.emplace_back("Wait for the current preview to finish.");
  if (activityImporting.get()) blockers.emplace_back("Wait for the activity read to finish.");
  if (model_.apply().isApplying.get() || model_.apply().confirmingWrite.get()) {
    blockers.emplace_back("Finish the current Apply before preparing a preview.");
  }
  if (model_.draft().pageRenameID().get() || model_.draft().folderNaming().get() || model_.draft().openFolder.get() ||
      model_.draft().folderCreation().get()) {
    blockers.emplace_back("Finish or cancel the current edit and close the folder before preparing a preview.");
  }
  if (!editor->current().bank->empty()) {
    blockers.emplace_back("Place every Bank item before preparing an automatic preview.");
  }
  if (model_.isPracticeSession_ && !model_.practice().practiceModeComparisonActive.get()) {
    blockers.emplace_back("Optimize Layout isn’t part of this lesson.");
  }
  if (!analysisActivity.get()) {
    blockers.emplace_back("Phone activity unavailable. Click Sync Phone Data and choose your phone source.");
  }
  // The optimiser's own objections to this layout and mode come last, so they reach the message
  // line only when nothing above applies.
  const auto validation =
      optimizer::OrganizationOptimizer::previewValidation(editor->current(), mode, kPreviewVisibility);
  for (auto& sentence : optimizationBlockerMessages(validation.blockers)) blockers.push_back(std::move(sentence));
  return blockers;
}

bool WorkspaceAnalysis::canPrepareAutomaticPreview() const {
  // Keeps ordinary previews out while results are prepared for a skipped lesson. The preparing
  // task is not stopped by this, because runPreview tests the blockers directly for it.
  if (model_.practice().preparingPracticeModeResultsForWalkthroughSkip.get()) return false;
  return previewBlockers(organizationMode_.get()).empty();
}

std::optional<std::string> WorkspaceAnalysis::optimizeUnavailableMessage() const {
  // An empty answer does not mean that a preview can start. Busy states and a missing editor also
  // give none; the hint is only for the two things cleared on the canvas, open folders and Bank
  // items.
  if (!model_.draft().editor().get() || model_.isDeviceBusy() || analyzing.get() || model_.apply().isApplying.get() ||
      model_.apply().confirmingWrite.get() || model_.confirmingDiscard_ || model_.updateSessionActive.get()) {
    return std::nullopt;
  }
  const bool folderOpen =
      model_.draft().openFolder.get().has_value() || model_.draft().folderCreation().get().has_value();
  const auto working = model_.draft().workingLayout();
  if (!working) {
    if (folderOpen) return "To optimize, close any open folders.";
    return std::nullopt;
  }
  const bool bankItems = !working->bank->empty();
  if (folderOpen && bankItems) {
    return "To optimize, close any open folders and place all App Bank items on your iPhone canvases.";
  }
  if (folderOpen) return "To optimize, close any open folders.";
  if (bankItems) return "To optimize, place all App Bank items on your iPhone canvases.";
  return std::nullopt;
}

bool WorkspaceDraft::draftDiffersFromRead() const {
  if (model_.apply().isApplying.get() || model_.apply().confirmingWrite.get()) return false;
  const auto& editor = editor_.get();
  if (!editor) return false;
  // Compares layouts by value, so a draft edited back to what was read counts as unchanged.
  return editor->current() != editor->original();
}

// ---- Running a preview -------------------------------------------------------------------

void WorkspaceAnalysis::optimize() { runPreview(false); }

// Starts a preview and returns without waiting; the outcome arrives through finishPreview. A
// refused start leaves the analysis generation as it was, and a caller can tell it from analyzing
// being false afterwards.
void WorkspaceAnalysis::runPreview(bool forSkippedLesson) {
  // A carry in progress refuses the preview without touching the message.
  if (model_.draft().itemPickup.get() || model_.draft().groupPickup.get() || model_.draft().pagePickup.get()) return;

  const auto blockers = previewBlockers(organizationMode_.get());
  const bool mayStart = forSkippedLesson ? model_.isPracticeSession_ && blockers.empty() : canPrepareAutomaticPreview();
  if (!mayStart || !model_.draft().editor().get() || !analysisActivity.get()) {
    // A running preview is itself a blocker, so a second request ends here and leaves the message
    // alone.
    if (analyzing.get()) return;
    // The list can be empty although the start was refused, for instance when only the skip
    // preparation stands in the way; the old message is then cleared.
    analysisMessage.set(blockers.empty() ? std::nullopt : std::optional<std::string>(blockers.front()));
    return;
  }

  if (d_->analysisTask_) d_->analysisTask_->cancel();
  d_->analysisTask_.reset();

  auto run = std::make_shared<Private::PreviewRun>();
  if (model_.productAnalytics_) {
    run->consent = captureOperationConsent(*model_.productAnalytics_, model_.isPracticeSession_);
  }
  run->revision = model_.sessionRevision_;
  // A fresh generation disowns every earlier run: one that still delivers a result after its
  // cancellation fails the first test in finishPreview.
  d_->analysisGeneration_ = crypto::Uuid::random();
  run->generation = d_->analysisGeneration_;
  run->preferences = model_.analysis().currentAnalysisPreferences();
  run->layout = model_.draft().editor().get()->current();
  run->activity = analysisActivity.get()->activity;
  run->limits.maximumEvaluatedAssignments = 50'000;
  run->limits.maximumCellCandidatesPerPage = 4'096;
  run->limits.maximumItemsForExhaustiveSearch = 8;
  // The page limit is computed from the run's own layout, so the layout has to be copied before
  // this.
  run->limits.maximumPageCount = activity::ReportedOptimizationLimits::maximumPageCount(run->layout);
  run->forSkippedLesson = forSkippedLesson;

  // Set before the task is spawned, since finishPreview is what clears it. Set afterwards, it
  // could stay on for a run that had already ended.
  analyzing.set(true);
  analysisMessage.set(std::nullopt);
  analysisCompletionMessage.set(std::nullopt);

  TaskHandle handle;
  // The stored handle is what cancelAnalysis stops later, so it is in place before the task
  // starts.
  d_->analysisTask_ = handle;
  exec::spawn(model_.executor_, Private::previewTask(model_.weak_from_this(), model_.pool_, std::move(run)),
              handle.stopToken(), [handle](exec::Result<void>) { handle.markEnded(); });
}

// Searches on the pool and then hands the result to finishPreview. The model is held weakly, so a
// long search does not keep a closed workspace alive and its result is simply dropped. The pool is
// taken by reference and must outlive its use here.
exec::Task<void> WorkspaceAnalysis::Private::previewTask(std::weak_ptr<WorkspaceModel> model, exec::ThreadPool& pool,
                                                         std::shared_ptr<const PreviewRun> run) {
  // The optimiser reads only the run's own copies and polls the run's stop token.
  auto work = [run](std::stop_token stop) {
    const auto& preferences = run->preferences;
    optimizer::PreferredReachConfiguration reach;
    reach.normalizedX = preferences.reachX;
    reach.normalizedY = preferences.reachY;
    reach.screenAspectRatio = kScreenAspectRatio;
    const std::function<bool()> isCancelled = [&stop] { return stop.stop_requested(); };
    // The preference says that page order should minimise swipes, while the optimiser's argument
    // has the opposite sense, hence the negation: true is passed as false.
    return optimizer::OrganizationOptimizer::optimize(run->layout, preferences.mode, run->activity,
                                                      preferences.keepDockAppsUnchanged,
                                                      !preferences.pageOrderMinimizesSwipes, preferences.placement,
                                                      kPreviewVisibility, reach, run->limits, isCancelled);
  };
  optimizer::OptimizationResult result = co_await exec::onPool(pool, work);
  if (auto strong = model.lock()) finishPreview(*strong, *run, std::move(result));
}

// Sorts a finished search into one outcome: disowned, stale, too little activity, no proposal, a
// proposal the editor refuses, or an installed one. Only the last changes the draft.
void WorkspaceAnalysis::Private::finishPreview(WorkspaceModel& model, const PreviewRun& run,
                                               optimizer::OptimizationResult result) {
  WorkspaceAnalysis& analysis = model.analysis();
  // A newer run, a cancellation or a preference change owns the state now.
  if (analysis.d_->analysisGeneration_ != run.generation) return;
  // The run is closed before the result is judged, so every outcome below leaves the analysis idle
  // and ready for another start.
  analysis.d_->analysisTask_.reset();
  analysis.analyzing.set(false);

  const auto& editor = model.draft().editor().get();
  // The layout and preferences are compared by value besides the revision. The test has to come
  // before setEditor below, because publishing an editor advances the revision and the run would
  // then look stale to itself.
  const bool stale = model.isDeviceBusy() || model.confirmingDiscard_ || model.sessionRevision_ != run.revision ||
                     !editor || editor->current() != run.layout ||
                     model.analysis().currentAnalysisPreferences() != run.preferences;
  if (stale) {
    analysis.analysisMessage.set(kDraftChanged);
    return;
  }

  // Uses the consent captured when the run started, not the one in force when it ends.
  const auto record = [&model, &run](const auto& eventOrSignal) {
    if (model.productAnalytics_) recordUnderConsent(*model.productAnalytics_, run.consent, eventOrSignal);
  };
  // Stores a result together with the layout and preferences it belongs to, which
  // currentAnalysisResult compares with the screen. Outcomes without a proposal are stamped with
  // the analysed layout, an installed one with the proposed layout.
  const auto keepResult = [&analysis, &run](optimizer::OptimizationResult value, model::Layout layout) {
    analysis.analysisResult.set(std::move(value));
    analysis.d_->analysisResultLayout_ = std::move(layout);
    analysis.d_->analysisResultPreferences_ = run.preferences;
  };

  const bool dockChanged = result.proposedLayout && result.proposedLayout->dock != run.layout.dock;
  // Too little activity means that a source is selected, no transition was mapped, the Dock stays
  // as it was and there are no blockers. A proposal that changes the Dock still goes ahead without
  // mapped transitions, and blockers are explained by the next branch instead.
  const bool insufficientActivity = analysis.selectedActivitySourceID.get().has_value() &&
                                    result.activityDiagnostics.mappedTransitionCount == 0 && !dockChanged &&
                                    result.blockers.empty();
  if (insufficientActivity) {
    keepResult(std::move(result), run.layout);
    record(ProductAnalyticsSignal::workflowFailed(AnalyticsOperation::optimization, AnalyticsFailureStage::analysis,
                                                  AnalyticsFailureCode::insufficientActivity));
    analysis.analysisMessage.set(
        "Insufficient ordered activity matches this Home Screen. Missing activity is unknown, not zero; the draft "
        "is unchanged.");
    return;
  }

  if (!result.proposedLayout) {
    bool infeasible = false;
    // One noFeasibleLayout among several blockers is enough to report the failure as infeasible.
    for (const auto& blocker : result.blockers) {
      infeasible = infeasible || blocker.kind == optimizer::OptimizationBlocker::Kind::noFeasibleLayout;
    }
    // The text and the flag above are read out first, because keepResult takes the result by move.
    const std::string message = joined(optimizationBlockerMessages(result.blockers));
    keepResult(std::move(result), run.layout);
    record(ProductAnalyticsSignal::workflowFailed(
        AnalyticsOperation::optimization, AnalyticsFailureStage::analysis,
        infeasible ? AnalyticsFailureCode::noFeasibleLayout : AnalyticsFailureCode::unsupported));
    analysis.analysisMessage.set(message);
    return;
  }

  // A separate copy, since the result is moved into keepResult below while the proposal is still
  // needed to choose the completion message.
  const model::Layout proposed = *result.proposedLayout;
  // The proposal is tried on a copy of the editor. If replaceCurrent throws, the published editor
  // and the draft stay as they were.
  editor::LayoutEditor changed = *editor;
  try {
    changed.replaceCurrent(proposed);
  } catch (const std::exception&) {
    record(ProductAnalyticsSignal::workflowFailed(AnalyticsOperation::optimization, AnalyticsFailureStage::validation,
                                                  AnalyticsFailureCode::invalidData));
    analysis.analysisMessage.set("The preview did not pass the layout checks.");
    return;
  }

  // The mark stands only while setEditor runs and is reset right after it, so that a later edit is
  // not taken for an optimisation.
  model.draft().draftAnalyticsMutation_ =
      DraftAnalyticsMutation{DraftAnalyticsMutation::Kind::optimization, run.preferences.mode};
  model.draft().setEditor(std::move(changed));
  model.draft().draftAnalyticsMutation_ = DraftAnalyticsMutation{};
  model.draft().editingGeneration.set(crypto::Uuid::random());

  // Filled before keepResult, because the costs and counts come from the result that is moved away
  // there.
  std::optional<WorkspacePracticeModeResult> practiceResult;
  if (model.isPracticeSession_ && model.practice().practiceModeComparisonActive.get()) {
    practiceResult.emplace();
    practiceResult->mode = run.preferences.mode;
    practiceResult->proposedLayout = proposed;
    practiceResult->beforeModeledSwipeCost = result.beforeModeledSwipeCost;
    practiceResult->afterModeledSwipeCost = result.afterModeledSwipeCost;
    practiceResult->mappedTransitionCount = static_cast<int>(result.activityDiagnostics.mappedTransitionCount);
    practiceResult->evaluatedAssignmentCount = static_cast<int>(result.evaluatedAssignmentCount);
    practiceResult->searchWasComplete = result.searchWasComplete;
    practiceResult->wasPreparedForSkippedLesson = run.forSkippedLesson;
  }
  keepResult(std::move(result), proposed);
  // A proposal equal to the analysed layout is installed and recorded like any other; only the
  // wording differs.
  analysis.analysisCompletionMessage.set(proposed == run.layout
                                             ? "Layout unchanged. No better preview found for these settings."
                                             : "Preview ready. Review your layout before Apply.");
  // Filed under the mode the run started with. A repeated preview of a mode replaces its earlier
  // entry, and the other mode's result is kept.
  if (practiceResult) {
    auto results = model.practice().practiceModeResults.get();
    results.insert_or_assign(practiceResult->mode, std::move(*practiceResult));
    model.practice().practiceModeResults.set(std::move(results));
  }
  record(ProductAnalyticsEvent::optimizationCompleted);
}

// ---- Practice mode ----------------------------------------------------------------------------

exec::Task<bool> WorkspaceAnalysis::preparePracticeModeResults(std::vector<editor::OrganizationMode> modes) {
  return Private::practiceModeResultsTask(model_.weak_from_this(), std::move(modes));
}

// Runs the missing previews one after another, since they share the organisation mode, the draft
// and the single analysis task. The model is locked afresh for each step and released before every
// wait, so the wait does not keep it alive. The modes are taken by value because the coroutine can
// outlast the caller's list.
exec::Task<bool> WorkspaceAnalysis::Private::practiceModeResultsTask(std::weak_ptr<WorkspaceModel> weak,
                                                                     std::vector<editor::OrganizationMode> modes) {
  {
    // A second preparation and a preview already running are both refused. These exits do not go
    // through finish, so they cannot clear a flag that another preparation has set.
    auto model = weak.lock();
    if (!model || !model->isPracticeSession_ || !model->practice().practiceModeComparisonActive.get() ||
        model->practice().preparingPracticeModeResultsForWalkthroughSkip.get() || model->analysis().analyzing.get()) {
      co_return false;
    }
    model->practice().preparingPracticeModeResultsForWalkthroughSkip.set(true);
  }
  // Every way out clears the flag, while the model is there.
  const auto finish = [&weak](bool prepared) {
    if (auto model = weak.lock()) model->practice().preparingPracticeModeResultsForWalkthroughSkip.set(false);
    return prepared;
  };

  for (const auto mode : modes) {
    crypto::Uuid noted;
    {
      auto model = weak.lock();
      if (!model) co_return false;
      // A result already there counts whoever asked for it. With two modes requested and one
      // already present, only the other is run.
      if (model->practice().practiceModeResults.get().contains(mode)) continue;
      // The mode has to be set before the start, because runPreview checks and copies the current
      // preferences.
      model->analysis().setOrganizationMode(mode);
      model->analysis().runPreview(true);
      // Remembered to tell the end of this run from a newer run or a cancellation, both of which
      // draw another generation.
      noted = model->analysis().d_->analysisGeneration_;
      // Still idle means that the start was refused, so there is no run to wait for and the whole
      // preparation fails.
      if (!model->analysis().analyzing.get()) co_return finish(false);
    }
    while (true) {
      {
        auto model = weak.lock();
        if (!model) co_return false;
        // Leaves the wait either when the preview has ended or when another generation has taken
        // over; the test after the loop tells the two apart.
        if (!model->analysis().analyzing.get() || model->analysis().d_->analysisGeneration_ != noted) break;
      }
      bool cancelled = false;
      try {
        co_await exec::sleepFor(kPracticePollInterval);
      } catch (const exec::Cancelled&) {
        cancelled = true;
      }
      // A cancelled wait still leaves through finish, so that the preparing flag does not stay on.
      if (cancelled) co_return finish(false);
    }
    auto model = weak.lock();
    if (!model) co_return false;
    const auto& results = model->practice().practiceModeResults.get();
    const auto found = results.find(mode);
    // An ended run is not yet a success: it may have produced no proposal, or the comparison may
    // have been closed meanwhile. The entry must also carry the skipped-lesson mark, so a result
    // from an ordinary preview is not accepted here.
    if (model->analysis().d_->analysisGeneration_ != noted || !model->practice().practiceModeComparisonActive.get() ||
        found == results.end() || !found->second.wasPreparedForSkippedLesson) {
      co_return finish(false);
    }
  }
  co_return finish(true);
}

// ---- Whether the stored result still belongs to the screen --------------------------------

void WorkspaceAnalysis::cancelAnalysis() {
  // The search may still deliver a result after the stop request. The new generation makes
  // finishPreview drop it, and because finishPreview then returns before clearing analyzing, that
  // has to happen here.
  if (d_->analysisTask_) d_->analysisTask_->cancel();
  d_->analysisTask_.reset();
  d_->analysisGeneration_ = crypto::Uuid::random();
  analyzing.set(false);
}

std::optional<model::Layout> WorkspaceDraft::workingLayout() const {
  // The first source that exists wins: the folder being created, then the draft, then the layout
  // as read. A folder in progress therefore hides the editor's layout from callers.
  if (const auto& creation = folderCreation_.get()) return creation->layout();
  if (const auto& editor = editor_.get()) return editor->current();
  if (const auto& loaded = model_.readSession().capture.get()) return loaded->layout;
  return std::nullopt;
}

std::optional<optimizer::OptimizationResult> WorkspaceAnalysis::currentAnalysisResult() const {
  const auto working = model_.draft().workingLayout();
  // Two absent layouts match and one absent layout does not. The dereference is reached only when
  // both are present.
  const bool layoutMatches = d_->analysisResultLayout_.has_value() == working.has_value() &&
                             (!working || *d_->analysisResultLayout_ == *working);
  if (!layoutMatches) return std::nullopt;
  // Both stamps are compared by value, so a hidden result can return: stamped with layout L, it
  // disappears when the draft becomes M and is current again once the draft is back at L with the
  // same preferences.
  if (!d_->analysisResultPreferences_ || *d_->analysisResultPreferences_ != currentAnalysisPreferences()) {
    return std::nullopt;
  }
  return analysisResult.get();
}

std::optional<std::string> WorkspaceAnalysis::analysisStatusMessage() const {
  // An explicit message comes first, even over a result that still matches the screen.
  if (analysisMessage.get()) return analysisMessage.get();
  // Stale means that a result is stored but no longer fits the screen. With nothing stored there
  // is nothing to warn about.
  const bool stale = analysisResult.get().has_value() && !currentAnalysisResult().has_value();
  if (stale) {
    if (model_.isPracticeSession_) return "Draft or preferences changed. Optimize again to update the preview.";
    return "Draft or preferences changed. Optimize again, or Undo to recover the preview.";
  }
  if (!currentAnalysisResult()) return std::nullopt;
  return analysisCompletionMessage.get();
}

// ---- Page-swipe comparison ---------------------------------------------------------------------

LayoutSwipeComparisonInput WorkspaceAnalysis::layoutSwipeComparisonInput() const {
  using State = LayoutSwipeComparison::State;
  using Unavailable = LayoutSwipeComparisonInput::Unavailable;
  // Asked first, so that a read or import in progress shows as loading and not as a missing layout
  // or missing activity.
  if (model_.isDeviceBusy() || activityImporting.get())
    return {Unavailable{LayoutSwipeComparison::clear(State::loading)}};
  const auto& loaded = model_.readSession().capture.get();
  if (!loaded) return {Unavailable{LayoutSwipeComparison::clear(State::missingLayout)}};
  const auto& editor = model_.draft().editor().get();
  // Without an editor both sides of the comparison are the layout as read.
  const model::Layout& current = editor ? editor->current() : loaded->layout;
  const auto& analysis = analysisActivity.get();
  if (!analysis) {
    auto missing = LayoutSwipeComparison::clear(State::missingActivity);
    const auto& snapshot = phoneActivitySnapshot.get();
    // Missing activity can still name the period it was looked for in, provided the selected
    // source is listed in the snapshot.
    if (snapshot && selectedActivitySourceID.get()) {
      for (const auto& source : snapshot->sources) {
        if (source.id == *selectedActivitySourceID.get()) {
          missing.activityWindow = ActivityWindowDescription::make(*snapshot, source);
          break;
        }
      }
    }
    return {Unavailable{std::move(missing)}};
  }
  return {LayoutSwipeComparisonInput::Ready{loaded->layout, current, *analysis}};
}

LayoutSwipeComparisonRenderKey WorkspaceAnalysis::swipeComparisonRenderKey() const {
  LayoutSwipeComparisonRenderKey key;
  key.sessionID = model_.sessionID();
  // Without a capture the read part keeps its default, so a token left from an earlier read does
  // not enter the key.
  if (model_.readSession().capture.get()) key.readID = model_.readSession().readAcceptanceToken.get();
  key.activityID = d_->activityImportGeneration_;
  key.revision = model_.sessionRevision_;
  key.loading = model_.isDeviceBusy();
  key.importing = activityImporting.get();
  return key;
}

LayoutSwipeComparison WorkspaceAnalysis::layoutSwipeComparison() {
  const bool busy = model_.isDeviceBusy();
  const bool importing = activityImporting.get();
  // Answered before the cache is consulted and never stored, so a cached entry cannot hold a
  // loading state.
  if (busy || importing) return LayoutSwipeComparison::clear(LayoutSwipeComparison::State::loading);
  // Both flags are false by now, so the revision decides: a comparison made at revision 7 is
  // served until the revision becomes 8. Whatever changes the comparison's input must therefore
  // advance the revision or drop this cache.
  if (model_.cachedLayoutSwipeComparison_ && model_.cachedLayoutSwipeComparison_->revision == model_.sessionRevision_ &&
      model_.cachedLayoutSwipeComparison_->activityImporting == importing &&
      model_.cachedLayoutSwipeComparison_->isLoading == busy) {
    return model_.cachedLayoutSwipeComparison_->value;
  }
  auto comparison = LayoutSwipeComparison::make(layoutSwipeComparisonInput());
  model_.cachedLayoutSwipeComparison_ =
      CachedLayoutSwipeComparison{model_.sessionRevision_, importing, busy, comparison};
  return comparison;
}

// ---- The stored result's stamps -----------------------------------------------------------------

const std::optional<model::Layout>& WorkspaceAnalysis::analysisResultLayout() const {
  return d_->analysisResultLayout_;
}

const std::optional<AnalysisPreferences>& WorkspaceAnalysis::analysisResultPreferences() const {
  return d_->analysisResultPreferences_;
}

const crypto::Uuid& WorkspaceAnalysis::analysisGeneration() const { return d_->analysisGeneration_; }

// Only the layout stamp goes; the result and its preferences stay. While a working layout exists,
// currentAnalysisResult then finds no match and the stored result is reported as out of date.
void WorkspaceAnalysis::forgetAnalysisResultLayout() { d_->analysisResultLayout_.reset(); }

}  // namespace tessaloom::workspace
