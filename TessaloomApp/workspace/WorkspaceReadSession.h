// The Read part of the workspace model: the loaded capture and its artwork, the phone the
// Read goes to, the Read's start and cancel, the observation of the live-read coordinator,
// the acceptance of a capture as the new session, and the saved Reads. Owned by the
// WorkspaceModel it refers back to; its private state is in WorkspaceReadSessionPrivate.h.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "TessaloomApp/analytics/ProductAnalytics.h"
#include "TessaloomApp/workspace/WorkspaceArtwork.h"
#include "TessaloomApp/workspace/WorkspaceNeighbours.h"
#include "TessaloomApp/workspace/WorkspaceRestoreReadDialog.h"
#include "TessaloomLayout/editor/LayoutEditor.h"
#include "TessaloomLayout/model/CaptureImport.h"
#include "TessaloomLayout/model/DeviceLayoutState.h"
#include "TessaloomLayout/model/WidgetLabels.h"
#include "TessaloomLayout/reading/CustomerReaderProvisioning.h"
#include "TessaloomLayout/reading/LiveCustomizationCoordinator.h"
#include "TessaloomLayout/reading/LiveCustomizationReadError.h"
#include "TessaloomLayout/reading/LiveCustomizationReaderConfiguration.h"
#include "TessaloomLayout/stores/FileRecentReadStore.h"
#include "TessaloomLayout/stores/RecentReadRestore.h"
#include "platform/crypto/Uuid.h"
#include "platform/exec/Published.h"
#include "platform/exec/Task.h"

namespace tessaloom::workspace {

class WorkspaceModel;

class WorkspaceReadSession {
 public:
  explicit WorkspaceReadSession(WorkspaceModel& model);
  WorkspaceReadSession(const WorkspaceReadSession&) = delete;
  WorkspaceReadSession& operator=(const WorkspaceReadSession&) = delete;
  ~WorkspaceReadSession();

  // ---- The Read and its artwork ------------------------------------------------------------
  exec::Published<std::optional<model::ImportedCustomization>> capture;
  exec::Published<crypto::Uuid> readAcceptanceToken;
  exec::Published<std::map<std::string, std::shared_ptr<const IconImage>>> artwork;
  exec::Published<std::map<std::string, model::WidgetAppLabel>> widgetLabels;
  exec::Published<bool> preparingArtwork{false};
  const crypto::Uuid& artworkGeneration() const;
  void setArtworkGeneration(crypto::Uuid generation);

  // ---- The Read machinery --------------------------------------------------------------------
  exec::Published<bool> provisioningRead{false};
  exec::Published<bool> readCancelled{false};
  exec::Published<std::optional<reading::LiveCustomizationReadError>> provisioningFailure;
  exec::Published<bool> readFailureCanChooseIPhone{false};
  std::optional<std::string> readTargetOSVersion;

  // ==== Saved Reads ====

  // -- Saved Reads --
  // The saved Reads, newest first; empty without a recent-read store.
  std::vector<stores::RecentRead> recentReads() const;
  // Outside practice, with a recent-read store, idle, not applying, a Read and an editor.
  bool canRestoreSavedRead() const;
  // Lays the saved Read `id` over the current Read as the new draft (undoable), closing
  // every open edit; false, with the reason in editMessage, when it cannot.
  bool restoreSavedRead(const std::string& id);

  // -- Recent Reads --
  // Saves an accepted Read as a recent Read in the background, one save after another,
  // then forgets the initial-Read snapshots of Reads no longer kept.
  void saveRecentRead(const model::Layout& layout);
  // Ends when the newest recent-Read save has ended; at once when none is running.
  exec::Task<void> awaitRecentReadSave();
  // A recent-Read save was started (it may have ended since).
  bool hasRecentReadSave() const;
  // The window's "Restore…": false when no restore is possible now (nothing shown);
  // otherwise shows the chooser, restores the chosen Read, and answers true.
  exec::Task<bool> chooseSavedRead();
  // One chooser row for `read`, given the phone and the capture loaded now.
  static WorkspaceRestoreReadDialog::Row restoreReadDialogRow(const stores::RecentRead& read,
                                                              const std::optional<std::string>& phoneIdentifier,
                                                              const std::optional<std::string>& captureID);

  // ==== end ====

  // ==== Read start, device choice and the live read ====

  // The window's Read iPhone: does nothing while the model is busy; in practice only asks
  // the live coordinator to read; with reader provisioning starts the provisioned Read;
  // otherwise starts a live read, or records that no reader is set up.
  void readIPhone();
  // Starts the provisioned Read task unless the model is busy or has no provisioning or
  // runtime. `alwaysChooseDevice` offers the chooser even when a phone is remembered;
  // without `allowDeviceChoice` a Read that would have to ask fails with selectionRequired.
  void startProvisionedRead(bool alwaysChooseDevice, bool allowDeviceChoice);
  // Outside practice, while a provisioned Read task exists or the live coordinator reads:
  // marks the Read cancelled and stops both.
  void cancelRead();
  // The stamp of the Read started last, renewed by every start; AI clients know the Read
  // by it.
  const crypto::Uuid& readOperationID() const;
  // A provisioned Read task is running.
  bool hasCustomerReadTask() const;

  // The connected phones, for an AI client. Throws AgentActionError unsupported when no
  // device operation may start or there is no provisioning; selectionRequired when the
  // session changed meanwhile; the service's own errors unchanged.
  exec::Task<std::vector<reading::CustomerUSBDevice>> discoverDevices();
  // The phone selection the provisioning saved, read on the pool; none without one or
  // without provisioning. Throws the provisioning's unsafeStorage.
  exec::Task<std::optional<model::DeviceLayoutIdentity>> loadSelectedDevice();
  // Selects a phone for an AI client after the owner agreed to clear the snapshot; true
  // when the selection changed. The same gate as discoverDevices.
  exec::Task<bool> selectDevice(std::string identifier);
  // The model's part of selectDevice: asks before clearing, then selects; none when the
  // owner declined. The identifier must be well formed and among the phones connected
  // now before the question quotes it; otherwise invalidResponse. Throws selectionRequired
  // when the session changed during the selection (the service keeps the new selection).
  exec::Task<std::optional<model::DeviceLayoutIdentity>> switchSelectedDevice(
      std::string identifier, std::shared_ptr<reading::CustomerReaderProvisioning> provisioning);
  // Asks the owner to choose among the connected phones; the chosen identifier, or none
  // when the chooser was closed without a choice (or no chooser is installed).
  exec::Task<std::optional<std::string>> chooseReadDevice(std::vector<std::string> identifiers);
  // The chooser's labels: "Connected device • " and the last four characters, or the whole
  // identifier for every identifier whose short label is shared.
  static std::vector<std::string> readDeviceLabels(const std::vector<std::string>& identifiers);

  // The failure to show: the setup failure, else the provisioned Read's, else the live
  // coordinator's last error.
  std::optional<reading::LiveCustomizationReadError> readFailure() const;
  // The failure's sentence; for a worker-side failure on a phone whose iOS version is not
  // supported, the unsupported-version sentence instead.
  std::optional<std::string> readFailureDescription() const;
  // The whole failure text; empty without a failure.
  std::string readFailureMessage() const;
  // The title of the device status in the window.
  std::string deviceStatusTitle() const;
  // The name recorded in the loaded capture, else "iPhone".
  std::string deviceDisplayName() const;
  // The analytics failure code of a read error.
  static AnalyticsFailureCode readErrorFailureCodeIndex(const reading::LiveCustomizationReadError& error);

  // Makes the reader of a provisioned Read; the application's default is the live reader
  // with its 200-second limit. Tests install a scripted one.
  std::function<std::shared_ptr<reading::LiveCustomizationReading>(
      const reading::LiveCustomizationReaderConfiguration&)>
      makeLiveReader;

  // Makes `coordinator` the observed live-read coordinator (none drops the observation):
  // earlier subscriptions end, and its errors and captures reach the model from now on.
  void attachLiveCoordinator(std::shared_ptr<reading::LiveCustomizationCoordinator> coordinator);
  // Announces, before it takes effect, every change of the observed coordinator (capture,
  // reading flag, status, last error) and every replacement of it, so that views of the
  // model's read-side state refresh. The value only counts the announcements.
  exec::Published<uint64_t> liveReadChanges{0};
  // Anything on the Read side busy: a provisioned Read or device operation, a live read,
  // artwork being prepared or installed apps being read.
  bool isReading() const;
  // Works out whether the window may offer to choose another connected phone after a failed
  // Read; never fails.
  exec::Task<void> refreshDeviceChoiceAvailability();

  // ==== end ====

  // ==== Read acceptance and artwork ====

  // The decoder that turns a capture's icons into images: the one the model was given,
  // else the headless one (WorkspaceArtwork.h). Used off the main executor.
  const IconImageDecoding& iconImageDecoder() const;
  std::shared_ptr<const IconImageDecoding> iconImageDecoderPointer() const;

  // Whether a draft resumed at launch from an earlier run can be carried onto a new Read:
  // kept, with the carried draft and what carrying it changed, or refused, with the
  // sentence the discard question leads with.
  struct ResumedDraftDecision {
    struct Keep {
      model::Layout draft;
      stores::RecentReadRestoreReport report;
    };
    struct Refuse {
      std::string sentence;
    };
    std::variant<Keep, Refuse> value;

    const Keep* kept() const { return std::get_if<Keep>(&value); }
    const Refuse* refused() const { return std::get_if<Refuse>(&value); }
  };
  // None unless the draft came from an earlier run and holds unsaved work.
  std::optional<ResumedDraftDecision> resumedDraftDecision(const model::ImportedCustomization& capture) const;

  // The Read completion the capture handler starts for each capture, after it stamped
  // `generation` as the artwork generation and set `preparingArtwork`: prepares the
  // artwork on the pool, asks before unsaved work is replaced, keeps the Read as the
  // initial-Read recovery snapshot and installs the new session. A newer capture, a clear,
  // a refusal or a running Apply leave the previous session exactly as it was. Holds the
  // model weakly while the artwork is prepared; ends without effect once it is gone.
  static exec::Task<void> acceptRead(std::weak_ptr<WorkspaceModel> model, model::ImportedCustomization capture,
                                     editor::LayoutEditor editor, crypto::Uuid generation,
                                     std::optional<crypto::Uuid> analyticsOperation,
                                     std::optional<OperationConsent> analyticsConsent);

  // While an AI client's read_iphone operation waits: whether its Read may replace the
  // session. Always asks the owner through the prompt centre, with the replacement copy
  // when unsaved work would be lost and the plain Read copy otherwise.
  exec::Task<bool> confirmAgentReadReplacement(crypto::Uuid generation, bool keepsResumedDraft,
                                               std::optional<std::string> refusal);

  // ==== end ====

  // -- Status lines --
  // The read status line beside the Read control.
  std::string readStatusText() const;

 private:
  friend class WorkspaceModel;
  // The stamps, task handles, analytics and subscriptions of the Read, and the helpers
  // that run, observe and accept it.
  struct Private;

  WorkspaceModel& model_;
  std::unique_ptr<Private> d_;
};

}  // namespace tessaloom::workspace
