// The private half of WorkspaceReadSession, included only by its own sources and the
// model's construction: the stamps and task handles of the Read, the analytics of the
// running Read, the subscriptions to the live-read coordinator, and the helpers that run,
// observe and accept a Read and save it as a recent Read.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "TessaloomApp/analytics/ProductAnalytics.h"
#include "TessaloomApp/workspace/WorkspaceArtwork.h"
#include "TessaloomApp/workspace/WorkspaceReadSession.h"
#include "TessaloomApp/workspace/WorkspaceTaskHandle.h"
#include "TessaloomLayout/editor/LayoutEditor.h"
#include "TessaloomLayout/model/CaptureImport.h"
#include "TessaloomLayout/model/DeviceLayoutState.h"
#include "TessaloomLayout/model/Layout.h"
#include "TessaloomLayout/reading/CustomerReaderProvisioning.h"
#include "TessaloomLayout/reading/CustomerReaderRuntime.h"
#include "TessaloomLayout/reading/LiveCustomizationReadError.h"
#include "TessaloomLayout/stores/FileRecentReadStore.h"
#include "platform/crypto/Uuid.h"
#include "platform/exec/Task.h"

namespace tessaloom::workspace {

struct WorkspaceReadSession::Private {
  explicit Private(WorkspaceModel& model) : model_(model) {}

  WorkspaceModel& model_;

  // Stamps and task handles of long work.
  crypto::Uuid artworkGeneration_;
  crypto::Uuid readOperationID_;
  std::optional<TaskHandle> customerReadTask_;
  std::optional<TaskHandle> recentReadSave_;

  // Analytics of the running Read.
  std::optional<OperationConsent> readAnalyticsConsent_;
  std::optional<crypto::Uuid> readAnalyticsOperationID_;

  // Subscriptions to the live-read coordinator, each kept type-erased.
  std::vector<std::shared_ptr<void>> subscriptions_;

  // ---- Read start, device choice and the live read ----
  // The provisioned Read task's body and its device search (none: the chooser was closed).
  static exec::Task<void> runProvisionedRead(std::weak_ptr<WorkspaceModel> weakModel,
                                             std::shared_ptr<reading::CustomerReaderProvisioning> provisioning,
                                             std::shared_ptr<const reading::CustomerReaderRuntime> runtime,
                                             bool alwaysChooseDevice, bool allowDeviceChoice, TaskHandle handle);
  exec::Task<std::optional<model::DeviceLayoutIdentity>> findReadDevice(
      std::shared_ptr<reading::CustomerReaderProvisioning> provisioning, bool alwaysChooseDevice,
      bool allowDeviceChoice);
  // Whether a Read, provisioned or live, may start now.
  bool readEntryBlocked() const;
  void liveReadErrorDidChange(const std::optional<reading::LiveCustomizationReadError>& error);
  void liveCaptureDidChange(const std::optional<model::ImportedCustomization>& capture);
  void announceLiveReadChange();

  // ---- Read acceptance and artwork ----
  // An AI client's read_iphone operation waits for the owner.
  bool agentReadOperationWaits() const;
  // Whether the phone activity survives accepting `read`.
  bool activitySurvivesRead(const model::ImportedCustomization& read) const;
  // The initial Read could not be kept: reports it and leaves the session as it was.
  void failReadRetention(const std::optional<crypto::Uuid>& analyticsOperation,
                         const std::optional<OperationConsent>& analyticsConsent);
  // Steps from the cleared draft state to the new session, once the Read is accepted.
  void installAcceptedRead(model::ImportedCustomization read, editor::LayoutEditor newEditor, PreparedArtwork prepared,
                           const std::optional<ResumedDraftDecision>& decision,
                           const std::optional<crypto::Uuid>& analyticsOperation,
                           const std::optional<OperationConsent>& analyticsConsent);

  // ---- Recent Reads ----
  // The end of one recent-Read save, which the next save and local data deletion await.
  struct RecentReadSaveEnd;
  std::shared_ptr<RecentReadSaveEnd> recentReadSaveEnd_;
  static exec::Task<void> runRecentReadSave(std::weak_ptr<WorkspaceModel> weakModel,
                                            std::shared_ptr<RecentReadSaveEnd> previous,
                                            std::shared_ptr<stores::FileRecentReadStore> store, model::Layout layout);
};

}  // namespace tessaloom::workspace
