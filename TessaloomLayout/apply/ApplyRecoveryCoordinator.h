// The object behind every write to the phone. It holds the write transport and the
// recovery snapshot store, remembers across Reads and Applies what was last verified on
// the phone and which write is still uncertain, refuses a second long operation while one
// runs (nothing queues), and reports the progress of an Apply.
//
// Where each part lives:
//   ApplyRecoveryCoordinator.cpp   state, Read-facing operations, OS check, baselines
//   ApplySettle.cpp                the Apply entries and settling an uncertain write
//   ApplyPipeline.cpp              one Apply: checks, snapshot, write, read-back, late
//                                  confirmation, receipt (one operation object)
//   RicherWritePlan.cpp            the richer write plan and its preview
//   WriteScopeValidation.cpp       the returned-order plan, scope validations, the
//                                  raw-target check, the state check, capture inventory
//   WritePlanOperationSets.cpp     the fixed sets of change kinds, the richer-payload
//                                  preference and the canonical record lists
//
// Everything runs on the main executor. The asynchronous entries are tasks; they suspend
// only while the transport reads or writes and while they sleep, and a stop request on
// the task cancels them at the points named in ApplyPipeline.cpp. The coordinator must
// outlive every task it started. It keeps no state on disk of its own: everything durable
// goes through the store.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "TessaloomLayout/apply/ApplyRecoveryRecords.h"
#include "TessaloomLayout/apply/DeviceLayoutWriteTransport.h"
#include "TessaloomLayout/apply/LayoutWriteCheck.h"
#include "TessaloomLayout/encoders/ReturnedOrderDraftEncoder.h"
#include "TessaloomLayout/encoders/RicherLayoutDraftProposal.h"
#include "TessaloomLayout/model/DeviceLayoutState.h"
#include "TessaloomLayout/model/Layout.h"
#include "TessaloomLayout/reading/ReturnedOrderDraftOperations.h"
#include "TessaloomLayout/stores/RecoverySnapshotRecords.h"
#include "platform/crypto/Uuid.h"
#include "platform/exec/Task.h"

namespace tessaloom::apply {

// The inputs of the richer write plan; none is retained.
struct RicherWritePlanInputs {
  model::DeviceLayoutState original;                         // the phone state of the Read the draft was made from
  model::Layout source;                                      // that Read's layout
  model::Layout draft;                                       // the edited layout to write
  std::map<std::string, std::string> trialPageUUIDBindings;  // page id to list UUID
  std::set<std::string> fixedAppIDs;                         // apps whose cells the write pins
  std::map<std::string, std::string> folderUniqueIdentifierBindings;  // local folder id to UUID
};

// What the richer plan decided: the proposal, the state the write starts from, and the
// icon states (one or two) that count as a landed write, the expected order first.
struct RicherWritePlan {
  encoders::RicherLayoutDraftProposal proposal;
  model::DeviceLayoutState baseState;
  std::vector<model::Bytes> acceptableReadbackStates;
};

struct ReturnedOrderWritePlan {
  encoders::ReturnedOrderDraftProposal proposal;
  model::DeviceLayoutState baseState;
  std::vector<model::Bytes> acceptableReadbackStates;
};

// One app on a Home page: its id, the page, its cell and the cell's linear index
// (row × the layout's columns + column).
struct PageAppPosition {
  std::string appID;
  std::string pageID;
  int64_t row = 0;
  int64_t column = 0;
  int64_t cellIndex = 0;

  bool operator==(const PageAppPosition&) const = default;
};

// The coordinator's mutable state, in declaration order; a new coordinator starts with
// every field as shown.
struct ApplyRecoveryCoordinatorState {
  bool running = false;  // an Apply or a settle is in progress
  std::optional<VerifiedDraftBaseline> verifiedDraftBaseline;
  std::optional<UnverifiedApply> unverifiedApply;
  std::optional<model::DeviceLayoutState> lastVerifiedState;
  std::optional<LayoutWriteCheck> lastWriteCheck;
};

class ApplyRecoveryCoordinator {
 public:
  using State = ApplyRecoveryCoordinatorState;
  using ProgressCallback = std::function<void(LayoutWritePhase)>;
  using LandedBaselineBuilder = std::function<VerifiedDraftBaseline(const model::DeviceLayoutState&)>;
  // The current time as seconds since 2001-01-01T00:00:00Z (a snapshot's createdAt).
  using WallClock = std::function<double()>;
  // A new identifier for each before-Apply snapshot.
  using SnapshotIDSource = std::function<crypto::Uuid()>;

  static constexpr std::chrono::milliseconds kReadbackSpacing{200};
  static constexpr int64_t kReadbackAttempts = 3;

  ApplyRecoveryCoordinator(std::unique_ptr<DeviceLayoutWriteTransport> transport,
                           std::unique_ptr<stores::RecoverySnapshotStore> store, ProgressCallback onProgress = {});

  ApplyRecoveryCoordinator(const ApplyRecoveryCoordinator&) = delete;
  ApplyRecoveryCoordinator& operator=(const ApplyRecoveryCoordinator&) = delete;

  DeviceLayoutWriteTransport& transport() const { return *transport_; }
  stores::RecoverySnapshotStore& store() const { return *store_; }

  const ProgressCallback& onProgress() const { return onProgress_; }
  void setOnProgress(ProgressCallback onProgress) { onProgress_ = std::move(onProgress); }

  bool running() const { return state_.running; }
  const std::optional<VerifiedDraftBaseline>& verifiedDraftBaseline() const { return state_.verifiedDraftBaseline; }
  const std::optional<UnverifiedApply>& unverifiedApply() const { return state_.unverifiedApply; }
  const std::optional<model::DeviceLayoutState>& lastVerifiedState() const { return state_.lastVerifiedState; }
  const std::optional<LayoutWriteCheck>& lastWriteCheck() const { return state_.lastWriteCheck; }
  const State& state() const { return state_; }
  // Tests set up a given situation through this.
  State& stateForTesting() { return state_; }

  // The pause before the late confirmation read; 2 s.
  std::chrono::nanoseconds lateConfirmationDelay() const { return lateConfirmationDelay_; }
  void setLateConfirmationDelay(std::chrono::nanoseconds delay) { lateConfirmationDelay_ = delay; }

  // Tests fix the time and the identifiers of new snapshots.
  void setWallClockForTesting(WallClock clock) { wallClock_ = std::move(clock); }
  void setSnapshotIDSourceForTesting(SnapshotIDSource source) { snapshotIDSource_ = std::move(source); }

  // --- Read-facing operations ---

  // Records the Read as the session's initial Read and, only when that succeeds, forgets
  // the verified baseline, the uncertain write and the last verified state. busy while
  // running.
  stores::LayoutRecoverySnapshot resetForNewRead(const model::DeviceLayoutState& state, const model::Layout& read);
  // Checks that the state is what the Read captured (staleState, wrongDevice) and has the
  // store retain the initial-Read snapshot of its capture.
  stores::LayoutRecoverySnapshot recordInitialRead(const model::DeviceLayoutState& state, const model::Layout& read);
  std::optional<stores::LayoutRecoverySnapshot> initialReadSnapshot(const model::DeviceLayoutIdentity& identity,
                                                                    const std::string& captureID);
  // busy while running.
  void pruneInitialReads(const model::DeviceLayoutIdentity& identity, const std::set<std::string>& keptCaptureIDs);
  // Whether a recovery snapshot was taken at or after the session's initial Read.
  bool hasSnapshotSinceInitialRead(const model::Layout& source);
  // The initial Read must still be retained as given and no write of its session may be
  // unresolved: initialReadMissing, currentSessionUnresolved, recoveryNotDurable (store).
  void verifyInitialRead(const stores::LayoutRecoverySnapshot& snapshot);
  std::vector<stores::LayoutWriteOperationReceipt> pendingWriteReceipts();
  // A page is blank when it has neither placements nor unresolved items.
  static void rejectBlankHomePages(const model::Layout& layout);
  static bool hasNoBlankHomePages(const std::vector<model::Page>& pages);
  bool hasUnverifiedApply() const { return state_.unverifiedApply.has_value(); }
  // iOSVersionNotSupported, or untestedIOSNotAcknowledged unless the consent covers it.
  static void checkPhoneOSVersion(const model::DeviceLayoutState& phone, OrderRecoveryConsent consent);

  static VerifiedDraftBaseline makeVerifiedDraftBaseline(const PendingDraftContinuation& continuation,
                                                         const model::DeviceLayoutState& observed,
                                                         const WriteScope& scope);
  // Empty without a continuation.
  static LandedBaselineBuilder landedBaselineBuilder(const std::optional<PendingDraftContinuation>& continuation,
                                                     const WriteScope& scope);
  // The verified baseline when the session may continue from it; a baseline that no
  // longer matches is dropped.
  std::optional<VerifiedDraftBaseline> matchingVerifiedBaseline(const model::DeviceLayoutState& current,
                                                                const model::Layout& source);
  std::optional<model::Bytes> firstAcceptableReadback(const std::vector<model::Bytes>& iconStates,
                                                      const model::DeviceLayoutState& observed) const;
  bool readbackMatches(const model::DeviceLayoutState& observed, const model::Bytes& candidate) const;

  // --- Apply entries and settling ---

  // The head of the pipeline: checks, two fresh reads, the before-Apply snapshot, the
  // receipt, one write, read-back and the outcome.
  exec::Task<ApplyRecoveryOutcome> performApply(model::DeviceLayoutState original, model::Bytes targetPayload,
                                                WriteScope scope, OrderRecoveryConsent consent,
                                                std::optional<std::vector<model::Bytes>> acceptableReadbackStates,
                                                std::optional<PendingDraftContinuation> continuation);
  exec::Task<ApplyRecoveryOutcome> applyRicherDraft(RicherWritePlanInputs inputs, OrderRecoveryConsent consent);
  exec::Task<ApplyRecoveryOutcome> applyReturnedOrderDraft(model::DeviceLayoutState original, model::Layout source,
                                                           model::Layout draft, OrderRecoveryConsent consent);
  exec::Task<ApplyRecoveryOutcome> applyRawIconState(model::DeviceLayoutState original, model::Bytes targetIconState,
                                                     OrderRecoveryConsent consent);
  // True when the uncertain write landed, false when the phone still shows the state from
  // before it, none when nothing was uncertain.
  exec::Task<std::optional<bool>> settleUnverifiedApply();
  // Waits the late-confirmation delay and reads the phone twice; the confirmed state, or
  // none. Never throws.
  exec::Task<std::optional<model::DeviceLayoutState>> awaitLateConfirmation(
      model::DeviceLayoutState original, std::vector<model::Bytes> acceptableReadbackStates);

  // --- Write plans ---

  RicherWritePlan planRicherWrite(const RicherWritePlanInputs& inputs);
  encoders::RicherLayoutDraftProposal richerApplyProposal(const RicherWritePlanInputs& inputs);
  ReturnedOrderWritePlan planReturnedOrderWrite(const model::DeviceLayoutState& original, const model::Layout& source,
                                                const model::Layout& draft);
  encoders::ReturnedOrderDraftProposal returnedOrderApplyProposal(const model::DeviceLayoutState& original,
                                                                  const model::Layout& source,
                                                                  const model::Layout& draft);

  // --- Scope validation and state comparison ---

  std::vector<model::Bytes> validateReturnedOrderScope(const model::DeviceLayoutState& state,
                                                       const model::Bytes& targetIconState, const WriteScope& scope);
  std::vector<model::Bytes> validateRicherScope(const model::DeviceLayoutState& state,
                                                const encoders::RicherLayoutDraftProposal& proposal, bool authored,
                                                bool generalRemoval);
  // Every app and widget whose position the proposal changes is pinned by it: each
  // changed app among its fixed apps, each changed widget among its fixed widgets.
  static bool changedPositionsArePinned(const encoders::RicherLayoutDraftProposal& proposal);
  // A bare icon state may only rearrange what the phone already has.
  static void validateRawTarget(const model::DeviceLayoutState& state, const model::Bytes& targetIconState);
  // wrongDevice when the identities differ, staleState when the icon states or metrics do.
  void requireSameState(const model::DeviceLayoutState& expected, const model::DeviceLayoutState& observed) const;
  // Binds the Read's installed-app inventory to its retained initial-Read snapshot.
  stores::LayoutRecoverySnapshot deviceLayoutStateOfCapture(const model::Layout& read);

  // --- Operation sets and canonical record lists ---

  static const reading::ReturnedOrderDraftOperationSet& returnedDraftOperations();
  static const reading::ReturnedOrderDraftOperationSet& richerDraftOperations();
  static const reading::ReturnedOrderDraftOperationSet& nonInventoryOperations();
  // authored wins over generalRemoval.
  static reading::ReturnedOrderDraftOperationSet admittedRicherOperations(bool authored, bool generalRemoval);
  static bool prefersRicherPayload(const model::Layout& baseline, const model::Layout& draft,
                                   bool folderBindingsCoverDraft, bool installedAppRecordsAvailable);
  static std::vector<PageAppPosition> pageAppPositions(const model::Page& page, const model::Layout& layout);
  static std::vector<model::Bytes> canonicalRecordsOrderedByKey(const std::vector<model::App>& apps);
  static std::vector<model::Bytes> canonicalRecordsOrderedByBytes(const std::vector<model::PreservedItem>& items);
  static std::vector<model::Bytes> canonicalRecordsIgnoringDisplayName(const model::SharedList<model::Folder>& folders);

 private:
  friend class ApplyOperation;  // one running Apply (ApplyPipeline.cpp)

  // Where a write plan starts: the verified baseline it continues from, if any, the layout
  // the draft is compared with (that baseline's applied draft, else the Read) and the
  // phone state the write starts from (the state observed after that write, else the
  // Read's).
  struct WritePlanStart {
    std::optional<VerifiedDraftBaseline> baseline;
    model::Layout baseLayout;
    model::DeviceLayoutState baseState;
  };
  // The refusals every write plan makes first, in order (busy, currentSessionUnresolved,
  // iOSVersionNotSupported, unanchoredCapturedWidgets, blankHomePageTarget), then where
  // it starts. May drop a verified baseline that no longer matches.
  WritePlanStart beginWritePlan(const model::DeviceLayoutState& original, const model::Layout& source,
                                const model::Layout& draft);
  // wrongDevice unless the Read carries its capture facts and they name the phone of
  // `original`; an error of that check passes unchanged.
  static void requireCaptureOfDevice(const model::DeviceLayoutState& original, const model::Layout& source);

  std::unique_ptr<DeviceLayoutWriteTransport> transport_;
  std::unique_ptr<stores::RecoverySnapshotStore> store_;
  ProgressCallback onProgress_;
  State state_;
  std::chrono::nanoseconds lateConfirmationDelay_{std::chrono::seconds(2)};
  WallClock wallClock_;
  SnapshotIDSource snapshotIDSource_;
};

}  // namespace tessaloom::apply
