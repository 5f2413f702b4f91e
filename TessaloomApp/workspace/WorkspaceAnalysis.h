// The analysis part of the workspace model: phone activity (Sync Phone Data, an AI client's
// snapshot, the source the analysis uses) and the optimisation preview made from it (its
// blockers, the optimiser run, the stored result, the page-swipe comparison). Owned by the
// WorkspaceModel it refers back to. The preview preferences live here too; their setters
// advance the model's session revision.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/workspace/LayoutSwipeComparison.h"
#include "TessaloomApp/workspace/PhoneActivityReadService.h"
#include "TessaloomApp/workspace/WorkspaceModelTypes.h"
#include "TessaloomApp/workspace/WorkspaceNeighbours.h"
#include "TessaloomLayout/activity/PhoneActivitySnapshot.h"
#include "TessaloomLayout/activity/UsageActivityAnalysis.h"
#include "TessaloomLayout/editor/LayoutIssue.h"
#include "TessaloomLayout/model/Layout.h"
#include "TessaloomLayout/optimizer/OptimizationTypes.h"
#include "platform/crypto/Uuid.h"
#include "platform/exec/Published.h"
#include "platform/exec/Task.h"

namespace tessaloom::workspace {

class WorkspaceModel;

class WorkspaceAnalysis {
 public:
  explicit WorkspaceAnalysis(WorkspaceModel& model);
  WorkspaceAnalysis(const WorkspaceAnalysis&) = delete;
  WorkspaceAnalysis& operator=(const WorkspaceAnalysis&) = delete;
  ~WorkspaceAnalysis();

  // ---- Phone activity ------------------------------------------------------------------------
  exec::Published<std::optional<activity::PhoneActivitySnapshot>> phoneActivitySnapshot;
  exec::Published<std::optional<std::string>> selectedActivitySourceID;
  exec::Published<bool> activityImporting{false};
  exec::Published<std::optional<std::string>> activityImportMessage;
  exec::Published<bool> activityIsSyncedSource{false};
  exec::Published<bool> activityReadNeedsAccess{false};
  exec::Published<PhoneSyncPhase> phoneSyncPhase{PhoneSyncPhase::idle};
  exec::Published<std::vector<activity::PhoneActivitySnapshot::Source>> phoneSyncSources;

  // ---- Optimisation preview ----------------------------------------------------------------
  exec::Published<std::optional<activity::UsageActivityAnalysis>> analysisActivity;
  exec::Published<std::optional<optimizer::OptimizationResult>> analysisResult;
  exec::Published<bool> analyzing{false};
  exec::Published<std::optional<std::string>> analysisMessage;
  exec::Published<std::optional<std::string>> analysisCompletionMessage;

  // ==== Phone activity ====

  // Whether Sync Phone Data may start: nothing busy, and in practice a loaded capture with
  // the sync control enabled.
  bool canSyncPhoneData() const;
  // Starts discovery of the phone sources (in practice, loads the sample source).
  void syncPhoneData();
  // Discovering, choosing a source or loading.
  bool isPhoneSyncActive() const;
  // The stamp of the current phone activity load, renewed by every start, cancellation
  // and clearing; AI clients know the sync by it.
  const crypto::Uuid& activityImportGeneration() const;
  // Loads a listed source while the owner is choosing one; anything else is ignored.
  void choosePhoneSyncSource(const std::string& sourceID);
  // Stops an active sync and drops what it had loaded.
  void cancelPhoneSync();
  // Drops all phone activity and the analysis made from it.
  void clearPhoneActivity();
  // The source of the loaded snapshot that is selected; null when there is none. Valid until
  // the snapshot or the selection changes.
  const activity::PhoneActivitySnapshot::Source* selectedActivitySource() const;
  // Chooses the source the analysis uses: a synced source is loaded again, a source of an
  // imported snapshot is analysed at once; none clears (or cancels) the activity.
  void selectActivitySource(std::optional<std::string> sourceID);
  // Takes a snapshot an AI client supplies. Throws PhoneActivitySnapshot::ValidationError
  // (invalidSnapshot in practice) and then changes nothing.
  void importActivitySnapshot(activity::PhoneActivitySnapshot snapshot);
  // Would open the system's settings for access to the activity store; this platform has
  // none, so nothing opens.
  void openFullDiskAccessSettings();
  // Starts a load: without a source id the sources are discovered, with one its activity is
  // read. The outcome arrives later on the main executor, unless a newer load or a
  // cancellation came first.
  void loadPhoneActivity(std::optional<std::string> sourceID);
  // Installs one source of a snapshot as the analysis activity, or says why it cannot be
  // used. `consent` is the analytics consent the load captured.
  void installPhoneActivity(activity::PhoneActivitySnapshot snapshot, const std::string& sourceID,
                            const std::optional<OperationConsent>& consent, bool recordPracticeAction);
  // Advances the session revision and drops the analysis activity and the preview result.
  void resetAnalysisForActivityChange();

  // ==== Preview ====

  // The sentences of what stands in the way of a preview in `mode`, in a fixed order;
  // empty when one may run.
  std::vector<std::string> previewBlockers(editor::OrganizationMode mode) const;
  bool canPrepareAutomaticPreview() const;
  // The sentence the analysis panel shows instead of starting Optimize; none when it may.
  std::optional<std::string> optimizeUnavailableMessage() const;
  // The agent tools' Optimize: the owner's preview run.
  void optimize();
  // Starts a preview run off the main executor, or says in analysisMessage why none starts.
  // `forSkippedLesson` only from preparePracticeModeResults.
  void runPreview(bool forSkippedLesson);
  // Makes sure practiceModeResults holds a result for each mode, running one preview per
  // missing mode; true when all are there.
  exec::Task<bool> preparePracticeModeResults(std::vector<editor::OrganizationMode> modes);
  // The stored result while it still belongs to the working layout and the preferences.
  std::optional<optimizer::OptimizationResult> currentAnalysisResult() const;
  std::optional<std::string> analysisStatusMessage() const;
  // Stops a running preview; a finishing run can no longer install its result. Keeps the
  // result and the messages.
  void cancelAnalysis();
  LayoutSwipeComparisonInput layoutSwipeComparisonInput() const;
  LayoutSwipeComparisonRenderKey swipeComparisonRenderKey() const;
  // Computed here on the main executor, at most once per revision and busy state.
  LayoutSwipeComparison layoutSwipeComparison();
  // The layout and preferences the stored result was made with.
  const std::optional<model::Layout>& analysisResultLayout() const;
  const std::optional<AnalysisPreferences>& analysisResultPreferences() const;
  const crypto::Uuid& analysisGeneration() const;

  // ---- Preview preferences -------------------------------------------------------------------
  // Every change of one advances the session revision and stops a running preview.
  const exec::Published<editor::OrganizationMode>& organizationMode() const { return organizationMode_; }
  void setOrganizationMode(editor::OrganizationMode mode);
  const exec::Published<bool>& keepDockAppsUnchanged() const { return keepDockAppsUnchanged_; }
  void setKeepDockAppsUnchanged(bool keep);
  const exec::Published<bool>& pageOrderMinimizesSwipes() const { return pageOrderMinimizesSwipes_; }
  void setPageOrderMinimizesSwipes(bool minimizes);
  const exec::Published<optimizer::PlacementPreference>& placementPreference() const { return placementPreference_; }
  void setPlacementPreference(optimizer::PlacementPreference preference);
  const exec::Published<double>& preferredReachX() const { return preferredReachX_; }
  void setPreferredReachX(double x);
  const exec::Published<double>& preferredReachY() const { return preferredReachY_; }
  void setPreferredReachY(double y);
  AnalysisPreferences currentAnalysisPreferences() const;

 private:
  friend class WorkspaceModel;
  friend class WorkspaceDraft;

  // Forgets the layout the stored result was made with (the model's draft reset).
  void forgetAnalysisResultLayout();

  // The part's own state and helpers, in WorkspaceAnalysisPrivate.h.
  // Stores a preview preference, then applies the preference rule when it changed.
  template <typename T>
  void setAnalysisPreference(exec::Published<T>& preference, T value);

  // The part's own state and helpers, in WorkspaceAnalysisPrivate.h.
  struct Private;
  WorkspaceModel& model_;
  std::unique_ptr<Private> d_;
  exec::Published<editor::OrganizationMode> organizationMode_{editor::OrganizationMode::totalEfficiency};
  exec::Published<bool> keepDockAppsUnchanged_{true};
  exec::Published<bool> pageOrderMinimizesSwipes_{true};
  exec::Published<optimizer::PlacementPreference> placementPreference_{optimizer::PlacementPreference::thumbReach};
  exec::Published<double> preferredReachX_{0.75};
  exec::Published<double> preferredReachY_{0.8};
};

}  // namespace tessaloom::workspace
