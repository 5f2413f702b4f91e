// The apply transport: approves a richer proposal against the phone state it was planned
// on, reads the phone afresh through the apply worker `gridcommit`, writes the approved
// state once, and answers questions about read-backs. It lives on the main executor; each
// worker run goes through its runner, which works on a thread of its own and resumes the
// awaiting task on the main executor.
//
// One write cycle: approve (a new approval restarts the counters), at least two fresh reads
// equal to the approved original, one write, then fresh reads that count the read-backs
// equal to the expected order and promote the approved pins once two of them agree.
// Nothing of this state is written to disk.
//
// Where each part lives:
//   DedicatedModernApplyTransport.cpp   construction: the packaged runtime's pinned modules
//                                       or a development worker folder's digests
//   ApplyApproval.cpp                   approve: the narrow profile flags, the route, the proof
//   ApplyProfileRows.h                  the narrow profiles as rows: request key, order, detail
//   ApplyRequestFile.cpp                the apply request (at most one profile entry) and write
//   ApplyWorkerRuns.cpp                 one worker run and the judging of its response
//   ApplyFreshRead.cpp                  fresh reads and the read-back comparison
//   ApplyReadEnvelope.h                 the read envelope's acceptance, free of the transport
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "TessaloomLayout/apply/ApplyIconStateReading.h"
#include "TessaloomLayout/apply/DeviceLayoutWriteTransport.h"
#include "TessaloomLayout/apply/DockTransferProfile.h"
#include "TessaloomLayout/apply/InventorySignature.h"
#include "TessaloomLayout/encoders/RicherLayoutDraftProposal.h"
#include "TessaloomLayout/model/DeviceLayoutState.h"
#include "TessaloomLayout/projections/FolderIntakeOnlyProjection.h"
#include "TessaloomLayout/projections/FolderRemovalGeneralProjection.h"
#include "TessaloomLayout/projections/FolderRemovalOnlyProjection.h"
#include "TessaloomLayout/reading/CustomerRuntimeRecords.h"
#include "TessaloomLayout/reading/DedicatedModernApplyBridgeRunner.h"
#include "TessaloomLayout/reading/LiveCustomizationReaderConfiguration.h"
#include "platform/exec/Task.h"
#include "platform/plist/PlistValue.h"

namespace tessaloom::apply {

// Item identifier (an app, or a small widget's display identifier) to its Home cell.
using ApplyPinMap = NormalizedPinMap;

// The proposal approved last, and the narrow profile it qualified for. Several flags may be
// true together; the request takes the first that applies in the order of kApplyProfileRows
// (ApplyProfileRows.h).
struct Approval {
  model::DeviceLayoutState original;
  encoders::RicherLayoutDraftProposal proposal;
  bool ordinaryAuthoredTargetApply = false;
  bool ordinaryDockOrder = false;
  bool ordinaryDockExchange = false;
  bool ordinaryDockTransfer = false;
  std::optional<DockTransferProfile> dockTransferProfile;
  bool ordinaryFolderNameApply = false;
  bool ordinaryFolderIntakeApply = false;
  std::optional<projections::FolderIntakeOnlyProjection::Profile> folderIntakeApplyProfile;
  bool ordinaryFolderRemovalApply = false;
  std::optional<projections::FolderRemovalOnlyProjection::Profile> folderRemovalProfile;
  std::optional<projections::FolderRemovalGeneralProjection::Profile> folderRemovalGeneralProfile;

  bool operator==(const Approval&) const = default;
};

// What one transport keeps across a write cycle, in the order it is declared; every field
// starts as shown whenever a transport is built.
struct DedicatedModernApplyTransportState {
  bool running = false;  // a worker request is in flight
  std::optional<Approval> approval;
  std::optional<std::vector<uint8_t>> inventoryRaw;      // installed apps of the last accepted fresh read
  std::optional<InventorySignature> inventorySignature;  // stored by the capture's first fresh read
  std::optional<std::string> inventorySignatureCaptureID;
  // What the fresh reads reported of each Home Screen they showed, stored by the first read
  // of it; bound to the signature's capture and dropped with the signature.
  std::map<HomeScreenEvidenceKey, HomeScreenInventoryEvidence> homeScreenEvidence;
  int64_t baselineReadCount = 0;  // fresh reads equal to the approved original
  bool writeAttempted = false;    // the approval has been spent on a write
  std::optional<bool> confirmedWriteInvocation;
  bool helperLaunchAttempted = false;  // the worker of the current write was started
  std::optional<ApplyPinMap> lastVerifiedHomePins;
  std::optional<std::string> lastVerifiedHomePinsCaptureID;
  std::optional<std::vector<uint8_t>> lastVerifiedHomePinsState;
  std::optional<ApplyPinMap> lastVerifiedWidgetPins;
  std::optional<std::string> lastVerifiedWidgetPinsCaptureID;
  std::optional<std::vector<uint8_t>> lastVerifiedWidgetPinsState;
  std::optional<ApplyPinMap> candidateHomePins;
  std::optional<std::string> candidateHomePinsCaptureID;
  std::optional<ApplyPinMap> candidateWidgetPins;
  std::optional<std::string> candidateWidgetPinsCaptureID;
  int64_t expectedPostWriteReadbackCount = 0;  // consecutive read-backs equal to the expected order

  bool operator==(const DedicatedModernApplyTransportState&) const = default;
};

// The largest request and response of a worker run (32 MiB).
inline constexpr size_t kBridgeFileMaxBytes = 33554432;

class DedicatedModernApplyTransport final : public DeviceLayoutWriteTransport {
 public:
  using State = DedicatedModernApplyTransportState;
  // A response or request dictionary.
  using BridgeDictionary = plist::Dictionary;

  // Builds the transport for the worker script `scriptURL` (the apply worker's module file;
  // its folder is the worker directory). In the packaged runtime the three pinned modules
  // and their digests come from the runtime's receipt; otherwise the pins are the files
  // helperModuleURL names in the worker directory, and `developmentDigests` (file name to
  // lowercase hexadecimal SHA-256; developmentWorkerDigests() for this build's workers) says
  // what they must hold. Throws reading::DedicatedLayoutBridgeError invalidSetup for every
  // refusal (pinnedSourceChanged for a pinned file with another digest), and passes on the
  // private-file reader's errors for a pinned file.
  DedicatedModernApplyTransport(const std::filesystem::path& scriptURL,
                                const reading::LiveCustomizationReaderConfiguration& configuration,
                                bool authoredTargetApplyProfile, const reading::DigestMap& developmentDigests);

  // A transport over a runner of the caller's (tests): no construction checks.
  DedicatedModernApplyTransport(std::unique_ptr<reading::DedicatedLayoutBridgeRunning> runner,
                                const reading::LiveCustomizationReaderConfiguration& configuration,
                                bool authoredTargetApplyProfile);

  DedicatedModernApplyTransport(const DedicatedModernApplyTransport&) = delete;
  DedicatedModernApplyTransport& operator=(const DedicatedModernApplyTransport&) = delete;

  // The kinds of change a write without a profile may make: appPlacement,
  // withinPageAppOrder, crossPageAppMove, widgetPlacement.
  static const reading::ReturnedOrderDraftOperationSet& appOnlyOperations();

  // --- DeviceLayoutWriteTransport ---

  // Always false: only approved richer proposals reach the phone.
  bool supportsRawWrite(const model::DeviceLayoutState& original, const IconStateBytes& targetIconState) const override;
  // Always false.
  bool supportsReturnedOrderWrite(const model::DeviceLayoutState& original, const IconStateBytes& targetIconState,
                                  const reading::ReturnedOrderDraftOperationSet& operations) const override;
  // Chooses the narrow profile and records the approval; never throws, and a refusal
  // changes nothing.
  bool approve(const model::DeviceLayoutState& original, const encoders::RicherLayoutDraftProposal& proposal) override;
  // True when the stored approval is of exactly this original and proposal and was spent
  // on a write (the replay guard's refusal).
  bool approvalAlreadySpent(const model::DeviceLayoutState& original,
                            const encoders::RicherLayoutDraftProposal& proposal) const override;
  // Always the empty list.
  std::vector<IconStateBytes> expectedReturnedStates(
      const model::DeviceLayoutState& original, const IconStateBytes& targetIconState,
      const std::optional<reading::ReturnedOrderDraftOperationSet>& operations) const override;
  // The proposal's expected returned order when exactly this original and proposal are
  // approved; otherwise empty.
  std::vector<IconStateBytes> acceptableReadbackStates(
      const model::DeviceLayoutState& original, const encoders::RicherLayoutDraftProposal& proposal) const override;
  // Runs a read request and accepts its envelope, or ends with the mismatch it found.
  exec::Task<model::DeviceLayoutState> freshRead(model::DeviceLayoutIdentity identity) override;
  bool iconStatesMatch(const IconStateBytes& first, const IconStateBytes& second) const override;
  // Builds the request for the approved proposal and runs the worker once. Refusals before
  // the run are model::ApplyRecoveryError unsupportedTransport. A write that certainly never
  // reached the phone's setter (the worker was never started, or said it stopped before
  // the setter) leaves the approval unspent, so the same proposal may be approved again.
  exec::Task<void> write(IconStateBytes payload, model::DeviceLayoutIdentity identity) override;
  std::optional<bool> confirmedWriteInvocation() const override { return state_.confirmedWriteInvocation; }

  // --- Worker runs ---

  // One worker run: refuses a second run while one is in flight (busy) and a request of
  // more than 32 MiB (invalidSetup), hands the bytes to the runner and reads its answer as
  // a dictionary with text keys (invalidResponse otherwise). Runner errors pass unchanged.
  exec::Task<BridgeDictionary> runBridge(std::vector<uint8_t> request);
  // Writes `request` as a binary property list and runs it.
  exec::Task<BridgeDictionary> sendBridgeRequest(BridgeDictionary request);
  // Whether an apply response confirms the write; sets confirmedWriteInvocation. Returns
  // normally for a dispatched write whose setter answered 0; throws processFailed
  // otherwise, or exec::Cancelled when a stop was requested meanwhile.
  void checkWriteResponse(const BridgeDictionary& response, const BridgeDictionary& request,
                          const std::stop_token& stop);

  // The request dictionary of a write of the stored approval (schemaVersion to
  // expectedReturnedOrder, and at most one profile entry). Throws unsupportedTransport when
  // the approval's profile cannot be sent.
  BridgeDictionary applyRequest(const model::DeviceLayoutIdentity& identity) const;

  // --- State ---

  const reading::LiveCustomizationReaderConfiguration& configuration() const noexcept { return configuration_; }
  bool authoredTargetApplyProfile() const noexcept { return authoredTargetApplyProfile_; }
  const State& state() const noexcept { return state_; }
  // The state to arrange for a test.
  State& stateForTesting() noexcept { return state_; }
  // The runner the transport was built with.
  const reading::DedicatedLayoutBridgeRunning& runner() const noexcept { return *runner_; }

 private:
  // Part of freshRead: checks the envelope and keeps the bookkeeping of the read.
  model::DeviceLayoutState acceptFreshRead(const BridgeDictionary& envelope,
                                           const model::DeviceLayoutIdentity& identity, const std::stop_token& stop);
  void clearLastVerifiedPins();

  std::unique_ptr<reading::DedicatedLayoutBridgeRunning> runner_;
  reading::LiveCustomizationReaderConfiguration configuration_;
  bool authoredTargetApplyProfile_ = false;
  State state_;
};

// The request dictionaries of two nested records of an apply request.
plist::Dictionary removedFolderRequestRecord(const projections::FolderRemovalGeneralProjection::RemovedFolder& folder);
plist::Dictionary fixedFolderLocationRequestRecord(const encoders::RicherLayoutFixedFolderLocation& location);

}  // namespace tessaloom::apply
