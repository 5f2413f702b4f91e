// The private half of WorkspaceApply, included only by its own sources and the model's
// construction: the handles of its long tasks and the bodies of those tasks.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceTaskHandle.h"
#include "TessaloomLayout/reading/LiveCustomizationCoordinator.h"

namespace tessaloom::workspace {

struct WorkspaceApply::Private {
  std::optional<TaskHandle> writeTask_;
  std::optional<TaskHandle> settleTask_;
  std::optional<TaskHandle> inventoryAugmentationTask_;

  // The rest of an Apply request once its prompt is open: the answer, the check that
  // nothing changed meanwhile, and the write.
  static exec::Task<void> confirmApply(std::shared_ptr<WorkspaceModel> model, WorkspaceApplyPreview preview,
                                       WorkspaceWritePrompt prompt, uint64_t revision,
                                       DraftAnalyticsProvenance provenance);
  // The write task's body; `analytics` is the write's analytics identity and the consent
  // captured at its start.
  static exec::Task<void> runWrite(std::shared_ptr<WorkspaceModel> model, DraftAnalyticsProvenance provenance,
                                   bool folderNameOnly, std::function<exec::Task<apply::ApplyRecoveryOutcome>()> write,
                                   WriteAnalyticsContext analytics, TaskHandle handle);
  static exec::Task<void> runSettle(std::shared_ptr<WorkspaceModel> model, std::function<void()> completion,
                                    TaskHandle handle);
  // Waits for the owner's answer, then starts the evidence read when nothing stands in
  // its way any more.
  static exec::Task<void> askInventoryAugmentation(std::weak_ptr<WorkspaceModel> weakModel, exec::Task<bool> asking,
                                                   WorkspaceInventoryPrompt prompt, bool agentRequested);
  static exec::Task<void> runInventoryAugmentation(std::weak_ptr<WorkspaceModel> weakModel,
                                                   std::shared_ptr<reading::LiveCustomizationCoordinator> coordinator,
                                                   uint64_t revision, model::Layout source, model::Layout draft,
                                                   bool agentRequested, TaskHandle handle);
};

}  // namespace tessaloom::workspace
