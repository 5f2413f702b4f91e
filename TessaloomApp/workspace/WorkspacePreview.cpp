// The optimisation preview: what stands in the way of one, running the optimiser off the
// main executor and installing its proposal as one undoable change, whether a stored
// result still belongs to the screen, practice mode's results per organisation mode, and
// the page-swipe comparison between the Read and the draft.
#include <chrono>
#include <utility>

#include "TessaloomApp/workspace/WorkspaceModel.h"
#include "TessaloomLayout/activity/CapturedAppCatalog.h"
#include "TessaloomLayout/optimizer/OptimizerDriver.h"
#include "TessaloomLayout/optimizer/PreviewValidation.h"
#include "platform/exec/Cancellation.h"

namespace tessaloom::workspace {

namespace {

constexpr auto kPreviewVisibility = optimizer::OptimizationVisibilityPolicy::importedWorkingPages;
// The phone screen's width over its height, for the reach point.
constexpr double kScreenAspectRatio = 9.0 / 19.0;
constexpr auto kPracticePollInterval = std::chrono::milliseconds(10);

constexpr const char* kDraftChanged = "The draft changed. Run the preview again.";

std::string joined(const std::vector<std::string>& sentences) {
  std::string text;
  for (const auto& sentence : sentences) {
    if (!text.empty()) text += ' ';
    text += sentence;
  }
  return text;
}

}  // namespace

struct WorkspaceModel::PreviewRun {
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

std::vector<std::string> WorkspaceModel::previewBlockers(editor::OrganizationMode mode) const {
  const auto& editor = editor_.get();
  if (!editor) return {"Read your iPhone before preparing a preview."};

  std::vector<std::string> blockers;
  if (updateSessionActive.get()) blockers.emplace_back("Finish or cancel the app update before preparing a preview.");
  if (isReading()) blockers.emplace_back("Wait for the current iPhone read to finish.");
  if (analyzing.get()) blockers.emplace_back("Wait for the current preview to finish.");
  if (activityImporting.get()) blockers.emplace_back("Wait for the activity read to finish.");
  if (isApplying.get() || confirmingWrite.get()) {
    blockers.emplace_back("Finish the current Apply before preparing a preview.");
  }
  if (pageRenameID_.get() || folderNaming_.get() || openFolder.get() || folderCreation_.get()) {
    blockers.emplace_back("Finish or cancel the current edit and close the folder before preparing a preview.");
  }
  if (!editor->current().bank->empty()) {
    blockers.emplace_back("Place every Bank item before preparing an automatic preview.");
  }
  if (isPracticeSession_ && !practiceModeComparisonActive.get()) {
    blockers.emplace_back("Optimize Layout isn’t part of this lesson.");
  }
  if (!analysisActivity.get()) {
    blockers.emplace_back("Phone activity unavailable. Click Sync Phone Data and choose your phone source.");
  }
  const auto validation =
      optimizer::OrganizationOptimizer::previewValidation(editor->current(), mode, kPreviewVisibility);
  for (auto& sentence : optimizationBlockerMessages(validation.blockers)) blockers.push_back(std::move(sentence));
  return blockers;
}

bool WorkspaceModel::canPrepareAutomaticPreview() const {
  if (preparingPracticeModeResultsForWalkthroughSkip.get()) return false;
  return previewBlockers(organizationMode_.get()).empty();
}

std::optional<std::string> WorkspaceModel::optimizeUnavailableMessage() const {
  if (!editor_.get() || isDeviceBusy() || analyzing.get() || isApplying.get() || confirmingWrite.get() ||
      confirmingDiscard_ || updateSessionActive.get()) {
    return std::nullopt;
  }
  const bool folderOpen = openFolder.get().has_value() || folderCreation_.get().has_value();
  const auto working = workingLayout();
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

bool WorkspaceModel::draftDiffersFromRead() const {
  if (isApplying.get() || confirmingWrite.get()) return false;
  const auto& editor = editor_.get();
  if (!editor) return false;
  return editor->current() != editor->original();
}

// ---- Running a preview -------------------------------------------------------------------

void WorkspaceModel::optimize() { runPreview(false); }

void WorkspaceModel::runPreview(bool forSkippedLesson) {
  if (itemPickup.get() || groupPickup.get() || pagePickup.get()) return;

  const auto blockers = previewBlockers(organizationMode_.get());
  const bool mayStart = forSkippedLesson ? isPracticeSession_ && blockers.empty() : canPrepareAutomaticPreview();
  if (!mayStart || !editor_.get() || !analysisActivity.get()) {
    if (analyzing.get()) return;
    analysisMessage.set(blockers.empty() ? std::nullopt : std::optional<std::string>(blockers.front()));
    return;
  }

  if (analysisTask_) analysisTask_->cancel();
  analysisTask_.reset();

  auto run = std::make_shared<PreviewRun>();
  if (productAnalytics_) run->consent = captureOperationConsent(*productAnalytics_, isPracticeSession_);
  run->revision = sessionRevision_;
  analysisGeneration_ = crypto::Uuid::random();
  run->generation = analysisGeneration_;
  run->preferences = currentAnalysisPreferences();
  run->layout = editor_.get()->current();
  run->activity = analysisActivity.get()->activity;
  run->limits.maximumEvaluatedAssignments = 50'000;
  run->limits.maximumCellCandidatesPerPage = 4'096;
  run->limits.maximumItemsForExhaustiveSearch = 8;
  run->limits.maximumPageCount = activity::ReportedOptimizationLimits::maximumPageCount(run->layout);
  run->forSkippedLesson = forSkippedLesson;

  analyzing.set(true);
  analysisMessage.set(std::nullopt);
  analysisCompletionMessage.set(std::nullopt);

  TaskHandle handle;
  analysisTask_ = handle;
  exec::spawn(executor_, previewTask(weak_from_this(), pool_, std::move(run)), handle.stopToken(),
              [handle](exec::Result<void>) { handle.markEnded(); });
}

exec::Task<void> WorkspaceModel::previewTask(std::weak_ptr<WorkspaceModel> model, exec::ThreadPool& pool,
                                             std::shared_ptr<const PreviewRun> run) {
  // The optimiser reads only the run's own copies and polls the run's stop token.
  auto work = [run](std::stop_token stop) {
    const auto& preferences = run->preferences;
    optimizer::PreferredReachConfiguration reach;
    reach.normalizedX = preferences.reachX;
    reach.normalizedY = preferences.reachY;
    reach.screenAspectRatio = kScreenAspectRatio;
    const std::function<bool()> isCancelled = [&stop] { return stop.stop_requested(); };
    return optimizer::OrganizationOptimizer::optimize(run->layout, preferences.mode, run->activity,
                                                      preferences.keepDockAppsUnchanged,
                                                      !preferences.pageOrderMinimizesSwipes, preferences.placement,
                                                      kPreviewVisibility, reach, run->limits, isCancelled);
  };
  optimizer::OptimizationResult result = co_await exec::onPool(pool, work);
  if (auto strong = model.lock()) strong->finishPreview(*run, std::move(result));
}

void WorkspaceModel::finishPreview(const PreviewRun& run, optimizer::OptimizationResult result) {
  // A newer run, a cancellation or a preference change owns the state now.
  if (analysisGeneration_ != run.generation) return;
  analysisTask_.reset();
  analyzing.set(false);

  const auto& editor = editor_.get();
  const bool stale = isDeviceBusy() || confirmingDiscard_ || sessionRevision_ != run.revision || !editor ||
                     editor->current() != run.layout || currentAnalysisPreferences() != run.preferences;
  if (stale) {
    analysisMessage.set(kDraftChanged);
    return;
  }

  const auto record = [this, &run](const auto& eventOrSignal) {
    if (productAnalytics_) recordUnderConsent(*productAnalytics_, run.consent, eventOrSignal);
  };
  const auto keepResult = [this, &run](optimizer::OptimizationResult value, model::Layout layout) {
    analysisResult.set(std::move(value));
    analysisResultLayout_ = std::move(layout);
    analysisResultPreferences_ = run.preferences;
  };

  const bool dockChanged = result.proposedLayout && result.proposedLayout->dock != run.layout.dock;
  const bool insufficientActivity = selectedActivitySourceID.get().has_value() &&
                                    result.activityDiagnostics.mappedTransitionCount == 0 && !dockChanged &&
                                    result.blockers.empty();
  if (insufficientActivity) {
    keepResult(std::move(result), run.layout);
    record(ProductAnalyticsSignal::workflowFailed(AnalyticsOperation::optimization, AnalyticsFailureStage::analysis,
                                                  AnalyticsFailureCode::insufficientActivity));
    analysisMessage.set(
        "Insufficient ordered activity matches this Home Screen. Missing activity is unknown, not zero; the draft "
        "is unchanged.");
    return;
  }

  if (!result.proposedLayout) {
    bool infeasible = false;
    for (const auto& blocker : result.blockers) {
      infeasible = infeasible || blocker.kind == optimizer::OptimizationBlocker::Kind::noFeasibleLayout;
    }
    const std::string message = joined(optimizationBlockerMessages(result.blockers));
    keepResult(std::move(result), run.layout);
    record(ProductAnalyticsSignal::workflowFailed(
        AnalyticsOperation::optimization, AnalyticsFailureStage::analysis,
        infeasible ? AnalyticsFailureCode::noFeasibleLayout : AnalyticsFailureCode::unsupported));
    analysisMessage.set(message);
    return;
  }

  const model::Layout proposed = *result.proposedLayout;
  editor::LayoutEditor changed = *editor;
  try {
    changed.replaceCurrent(proposed);
  } catch (const std::exception&) {
    record(ProductAnalyticsSignal::workflowFailed(AnalyticsOperation::optimization, AnalyticsFailureStage::validation,
                                                  AnalyticsFailureCode::invalidData));
    analysisMessage.set("The preview did not pass the layout checks.");
    return;
  }

  draftAnalyticsMutation_ = DraftAnalyticsMutation{DraftAnalyticsMutation::Kind::optimization, run.preferences.mode};
  setEditor(std::move(changed));
  draftAnalyticsMutation_ = DraftAnalyticsMutation{};
  editingGeneration.set(crypto::Uuid::random());

  std::optional<WorkspacePracticeModeResult> practice;
  if (isPracticeSession_ && practiceModeComparisonActive.get()) {
    practice.emplace();
    practice->mode = run.preferences.mode;
    practice->proposedLayout = proposed;
    practice->beforeModeledSwipeCost = result.beforeModeledSwipeCost;
    practice->afterModeledSwipeCost = result.afterModeledSwipeCost;
    practice->mappedTransitionCount = static_cast<int>(result.activityDiagnostics.mappedTransitionCount);
    practice->evaluatedAssignmentCount = static_cast<int>(result.evaluatedAssignmentCount);
    practice->searchWasComplete = result.searchWasComplete;
    practice->wasPreparedForSkippedLesson = run.forSkippedLesson;
  }
  keepResult(std::move(result), proposed);
  analysisCompletionMessage.set(proposed == run.layout ? "Layout unchanged. No better preview found for these settings."
                                                       : "Preview ready. Review your layout before Apply.");
  if (practice) {
    auto results = practiceModeResults.get();
    results.insert_or_assign(practice->mode, std::move(*practice));
    practiceModeResults.set(std::move(results));
  }
  record(ProductAnalyticsEvent::optimizationCompleted);
}

// ---- Practice mode ----------------------------------------------------------------------------

exec::Task<bool> WorkspaceModel::preparePracticeModeResults(std::vector<editor::OrganizationMode> modes) {
  return practiceModeResultsTask(weak_from_this(), std::move(modes));
}

exec::Task<bool> WorkspaceModel::practiceModeResultsTask(std::weak_ptr<WorkspaceModel> weak,
                                                         std::vector<editor::OrganizationMode> modes) {
  {
    auto model = weak.lock();
    if (!model || !model->isPracticeSession_ || !model->practiceModeComparisonActive.get() ||
        model->preparingPracticeModeResultsForWalkthroughSkip.get() || model->analyzing.get()) {
      co_return false;
    }
    model->preparingPracticeModeResultsForWalkthroughSkip.set(true);
  }
  // Every way out clears the flag, while the model is there.
  const auto finish = [&weak](bool prepared) {
    if (auto model = weak.lock()) model->preparingPracticeModeResultsForWalkthroughSkip.set(false);
    return prepared;
  };

  for (const auto mode : modes) {
    crypto::Uuid noted;
    {
      auto model = weak.lock();
      if (!model) co_return false;
      if (model->practiceModeResults.get().contains(mode)) continue;
      model->setOrganizationMode(mode);
      model->runPreview(true);
      noted = model->analysisGeneration_;
      if (!model->analyzing.get()) co_return finish(false);
    }
    while (true) {
      {
        auto model = weak.lock();
        if (!model) co_return false;
        if (!model->analyzing.get() || model->analysisGeneration_ != noted) break;
      }
      bool cancelled = false;
      try {
        co_await exec::sleepFor(kPracticePollInterval);
      } catch (const exec::Cancelled&) {
        cancelled = true;
      }
      if (cancelled) co_return finish(false);
    }
    auto model = weak.lock();
    if (!model) co_return false;
    const auto& results = model->practiceModeResults.get();
    const auto found = results.find(mode);
    if (model->analysisGeneration_ != noted || !model->practiceModeComparisonActive.get() || found == results.end() ||
        !found->second.wasPreparedForSkippedLesson) {
      co_return finish(false);
    }
  }
  co_return finish(true);
}

// ---- Whether the stored result still belongs to the screen --------------------------------

void WorkspaceModel::cancelAnalysis() {
  if (analysisTask_) analysisTask_->cancel();
  analysisTask_.reset();
  analysisGeneration_ = crypto::Uuid::random();
  analyzing.set(false);
}

std::optional<model::Layout> WorkspaceModel::workingLayout() const {
  if (const auto& creation = folderCreation_.get()) return creation->layout();
  if (const auto& editor = editor_.get()) return editor->current();
  if (const auto& loaded = capture.get()) return loaded->layout;
  return std::nullopt;
}

std::optional<optimizer::OptimizationResult> WorkspaceModel::currentAnalysisResult() const {
  const auto working = workingLayout();
  const bool layoutMatches =
      analysisResultLayout_.has_value() == working.has_value() && (!working || *analysisResultLayout_ == *working);
  if (!layoutMatches) return std::nullopt;
  if (!analysisResultPreferences_ || *analysisResultPreferences_ != currentAnalysisPreferences()) {
    return std::nullopt;
  }
  return analysisResult.get();
}

std::optional<std::string> WorkspaceModel::analysisStatusMessage() const {
  if (analysisMessage.get()) return analysisMessage.get();
  const bool stale = analysisResult.get().has_value() && !currentAnalysisResult().has_value();
  if (stale) {
    if (isPracticeSession_) return "Draft or preferences changed. Optimize again to update the preview.";
    return "Draft or preferences changed. Optimize again, or Undo to recover the preview.";
  }
  if (!currentAnalysisResult()) return std::nullopt;
  return analysisCompletionMessage.get();
}

// ---- Page-swipe comparison ---------------------------------------------------------------------

LayoutSwipeComparisonInput WorkspaceModel::layoutSwipeComparisonInput() const {
  using State = LayoutSwipeComparison::State;
  using Unavailable = LayoutSwipeComparisonInput::Unavailable;
  if (isDeviceBusy() || activityImporting.get()) return {Unavailable{LayoutSwipeComparison::clear(State::loading)}};
  const auto& loaded = capture.get();
  if (!loaded) return {Unavailable{LayoutSwipeComparison::clear(State::missingLayout)}};
  const auto& editor = editor_.get();
  const model::Layout& current = editor ? editor->current() : loaded->layout;
  const auto& analysis = analysisActivity.get();
  if (!analysis) {
    auto missing = LayoutSwipeComparison::clear(State::missingActivity);
    const auto& snapshot = phoneActivitySnapshot.get();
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

LayoutSwipeComparisonRenderKey WorkspaceModel::swipeComparisonRenderKey() const {
  LayoutSwipeComparisonRenderKey key;
  key.sessionID = sessionID();
  if (capture.get()) key.readID = readAcceptanceToken.get();
  key.activityID = activityImportGeneration_;
  key.revision = sessionRevision_;
  key.loading = isDeviceBusy();
  key.importing = activityImporting.get();
  return key;
}

LayoutSwipeComparison WorkspaceModel::layoutSwipeComparison() {
  const bool busy = isDeviceBusy();
  const bool importing = activityImporting.get();
  if (busy || importing) return LayoutSwipeComparison::clear(LayoutSwipeComparison::State::loading);
  if (cachedLayoutSwipeComparison_ && cachedLayoutSwipeComparison_->revision == sessionRevision_ &&
      cachedLayoutSwipeComparison_->activityImporting == importing && cachedLayoutSwipeComparison_->isLoading == busy) {
    return cachedLayoutSwipeComparison_->value;
  }
  auto comparison = LayoutSwipeComparison::make(layoutSwipeComparisonInput());
  cachedLayoutSwipeComparison_ = CachedLayoutSwipeComparison{sessionRevision_, importing, busy, comparison};
  return comparison;
}

}  // namespace tessaloom::workspace
