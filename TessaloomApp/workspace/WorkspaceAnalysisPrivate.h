// The private state of WorkspaceAnalysis: the stamps and tasks of the activity load and the
// preview run, the stored result's layout and preferences, the activity read service, and
// the helpers that finish a load or a run. Included only by the part's own sources and the
// model's construction.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TessaloomApp/workspace/PhoneActivityReadService.h"
#include "TessaloomApp/workspace/WorkspaceAnalysis.h"
#include "TessaloomApp/workspace/WorkspaceModelTypes.h"
#include "TessaloomApp/workspace/WorkspaceTaskHandle.h"
#include "TessaloomLayout/editor/LayoutIssue.h"
#include "TessaloomLayout/model/Layout.h"
#include "TessaloomLayout/optimizer/OptimizationTypes.h"
#include "platform/crypto/Uuid.h"
#include "platform/exec/Task.h"
#include "platform/exec/ThreadPool.h"

namespace tessaloom::workspace {

struct WorkspaceAnalysis::Private {
  // Stamps and task handles of the activity load and the preview run.
  crypto::Uuid activityImportGeneration_;
  crypto::Uuid analysisGeneration_;
  std::optional<TaskHandle> phoneSyncTask_;
  std::optional<TaskHandle> analysisTask_;
  std::optional<AnalysisPreferences> analysisResultPreferences_;
  std::optional<model::Layout> analysisResultLayout_;

  // Made with the model, for its whole life: the sample reader in practice, the given reader
  // otherwise.
  std::shared_ptr<PhoneActivityReadService> phoneActivityReadService_;

  // ---- Phone activity ----
  static std::shared_ptr<PhoneActivityReadService> makePhoneActivityReadService(const WorkspaceModel& model);
  // Ends the load of `generation` with the read's result.
  static void finishPhoneActivityLoad(WorkspaceModel& model, const crypto::Uuid& generation,
                                      const std::optional<std::string>& sourceID,
                                      const std::optional<OperationConsent>& consent,
                                      exec::Result<activity::PhoneActivitySnapshot> result);
  // The iOS version the current Read's iPhone reported.
  static std::optional<std::string> currentReadOSVersion(const WorkspaceModel& model);

  // ---- Preview ----
  // What a preview run captured when it started.
  struct PreviewRun;
  static void finishPreview(WorkspaceModel& model, const PreviewRun& run, optimizer::OptimizationResult result);
  static exec::Task<void> previewTask(std::weak_ptr<WorkspaceModel> model, exec::ThreadPool& pool,
                                      std::shared_ptr<const PreviewRun> run);
  static exec::Task<bool> practiceModeResultsTask(std::weak_ptr<WorkspaceModel> model,
                                                  std::vector<editor::OrganizationMode> modes);
};

}  // namespace tessaloom::workspace
