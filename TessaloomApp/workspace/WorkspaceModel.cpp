/*
 * Builds the central model in two stages and checks at start for phone writes that were never
 * confirmed. The constructor creates the parts and stores the adjusted dependencies; initialize
 * then copies the collaborators into the model, connects callbacks and resumes the saved draft.
 * The stages are separate because the callbacks need weak_from_this, which is empty until a
 * shared_ptr owns the object. Unresolved or unreadable write receipts become a message and a
 * demand for a fresh Read.
 */
#include "TessaloomApp/workspace/WorkspaceModel.h"

#include <chrono>
#include <utility>

#include "TessaloomApp/workspace/DraftSnapshotPersistenceCoordinator.h"
#include "TessaloomApp/workspace/WorkspaceAgentBridge.h"
#include "TessaloomApp/workspace/WorkspaceAnalysisPrivate.h"
#include "TessaloomApp/workspace/WorkspaceApply.h"
#include "TessaloomApp/workspace/WorkspaceDraftPrivate.h"
#include "TessaloomApp/workspace/WorkspacePractice.h"
#include "TessaloomApp/workspace/WorkspaceReadSessionPrivate.h"
#include "platform/time/Iso8601.h"

namespace tessaloom::workspace {

namespace {

// The dependencies as the model keeps them: a wall clock always, and in a practice session
// none of the phone's write and read machinery and none of the owner's stores.
WorkspaceModelDependencies completed(WorkspaceModelDependencies dependencies) {
  if (!dependencies.wallClock) dependencies.wallClock = WorkspaceModel::currentDate;
  // Clearing these here lets ordinary null checks keep a practice model off the phone:
  // checkUnresolvedWrites returns at once and no draft persistence is made. The live coordinator
  // is kept, so a practice session can still have a Read source.
  if (dependencies.isPracticeSession) {
    dependencies.applyCoordinator.reset();
    dependencies.operationRecoveryStore.reset();
    dependencies.customerProvisioning.reset();
    dependencies.customerRuntime.reset();
    dependencies.recentReadStore.reset();
    dependencies.draftStore.reset();
  }
  return dependencies;
}

}  // namespace

// Shifts the Unix time to the 2001 epoch and keeps fractions of a second. Midnight UTC on 2
// January 2001 gives 86400, and earlier moments than the epoch give negative values.
double WorkspaceModel::currentDate() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count() - iso8601::kSecondsFrom1970To2001;
}

// The private constructor rules out make_shared, hence the plain new. initialize must run after
// the shared_ptr exists, or the weak pointers it hands out would be empty.
std::shared_ptr<WorkspaceModel> WorkspaceModel::make(WorkspaceModelDependencies dependencies) {
  std::shared_ptr<WorkspaceModel> model(new WorkspaceModel(std::move(dependencies)));
  model->initialize();
  return model;
}

// Members are initialised in declaration order, so the parts receive a reference to a model whose
// dependencies are not there yet; their constructors must not read through it. dependencies_
// precedes executor_ and pool_, which are bound from it and need both pointers to be non-null.
WorkspaceModel::WorkspaceModel(WorkspaceModelDependencies dependencies)
    : practice_(std::make_unique<WorkspacePractice>(*this)),
      analysis_(std::make_unique<WorkspaceAnalysis>(*this)),
      apply_(std::make_unique<WorkspaceApply>(*this)),
      agentBridge_(std::make_unique<WorkspaceAgentBridge>(*this)),
      readSession_(std::make_unique<WorkspaceReadSession>(*this)),
      draft_(std::make_unique<WorkspaceDraft>(*this)),
      dependencies_(completed(std::move(dependencies))),
      executor_(*dependencies_.executor),
      pool_(*dependencies_.pool) {
  // Made once the dependencies are in place, for the model's whole life.
  analysis_->d_->phoneActivityReadService_ = WorkspaceAnalysis::Private::makePhoneActivityReadService(*this);
}

// Defined here because the header only forward-declares the parts, and unique_ptr needs their
// complete types to destroy them.
WorkspaceModel::~WorkspaceModel() = default;

void WorkspaceModel::initialize() {
  // The agent integration the application gave, and this model's own identity.
  agentBridge_->agentIntegration_ = dependencies_.agentIntegration;
  // Stands in as the session identifier while no capture is loaded.
  agentBridge_->agentInstanceID = crypto::Uuid::random().text();

  // The stamps start new.
  agentBridge_->agentWriteOperationID = crypto::Uuid::random();
  buttonGuidance.set(WorkspaceButtonGuidance{std::nullopt, false, crypto::Uuid::random()});
  readSession().readAcceptanceToken.set(crypto::Uuid::random());
  draft().editingGeneration.set(crypto::Uuid::random());
  analysis_->d_->activityImportGeneration_ = crypto::Uuid::random();
  analysis_->d_->analysisGeneration_ = crypto::Uuid::random();
  readSession_->d_->readOperationID_ = crypto::Uuid::random();
  readSession_->d_->artworkGeneration_ = crypto::Uuid::random();

  // The collaborators (a practice model was given none of the phone's write machinery).
  isPracticeSession_ = dependencies_.isPracticeSession;
  operationRecoveryStore_ = dependencies_.operationRecoveryStore;
  dedicatedReaderConfiguration_ = dependencies_.dedicatedReaderConfiguration;
  customerProvisioning_ = dependencies_.customerProvisioning;
  customerRuntime_ = dependencies_.customerRuntime;
  productAnalytics_ = dependencies_.productAnalytics ? dependencies_.productAnalytics
                                                     : std::make_shared<UnconfiguredProductAnalytics>();
  // Moved because the model is the sole owner; later code has to use applyCoordinator_, not the
  // emptied entry in dependencies_.
  applyCoordinator_ = std::move(dependencies_.applyCoordinator);
  applySetupFailureMessage_ = dependencies_.applySetupFailureMessage;
  apply().enablesCaptureBoundRicherApply = dependencies_.enablesCaptureBoundRicherApply;
  dialogs_ = dependencies_.dialogs;
  recentReadStore_ = dependencies_.recentReadStore;
  localDataRoot_ = dependencies_.localDataRoot;

  if (dependencies_.draftStore) {
    // The model owns the persistence coordinator, so a strong pointer in its callback would form a
    // cycle and neither would be freed.
    const std::weak_ptr<WorkspaceModel> weak = weak_from_this();
    draftPersistence_ = std::make_unique<DraftSnapshotPersistenceCoordinator>(
        dependencies_.draftStore, executor_, [weak](bool succeeded) {
          if (const auto model = weak.lock()) model->draft().draftPersistenceDidReport(succeeded);
        });
  }

  // Needs applyCoordinator_ to be set already, as it does nothing without one.
  observeApplyCoordinator();
  // Either way of reading is enough. A practice model has lost its provisioning, so for it the
  // live coordinator alone decides.
  setupFailed.set(dependencies_.coordinator == nullptr && customerProvisioning_ == nullptr);
  checkUnresolvedWrites();
  // Attaching delivers the coordinator's current values at once, and a capture it already holds
  // begins its acceptance here. The stamps and collaborators above must therefore be in place
  // first.
  readSession().attachLiveCoordinator(dependencies_.coordinator);
  draft().resumeSavedDraft();
}

// A later successful save removes the message left by an earlier failure.
void WorkspaceDraft::draftPersistenceDidReport(bool succeeded) {
  if (succeeded) {
    draftPersistenceMessage.set(std::nullopt);
  } else {
    draftPersistenceMessage.set("Your draft is still in memory, but could not be saved for relaunch.");
  }
}

// The recovery store's presence decides, not its content: when it has no receipts, the coordinator
// is not asked as well.
std::vector<stores::LayoutWriteOperationReceipt> WorkspaceModel::pendingWriteReceipts() const {
  if (operationRecoveryStore_) return operationRecoveryStore_->unresolvedWriteReceipts();
  if (applyCoordinator_) return applyCoordinator_->pendingWriteReceipts();
  return {};
}

// Only ever raises the write flags; finding no receipts leaves them untouched.
void WorkspaceModel::checkUnresolvedWrites() {
  if (!operationRecoveryStore_ && !applyCoordinator_) return;
  bool pending = false;
  try {
    pending = !pendingWriteReceipts().empty();
  } catch (...) {
    // Not knowing is handled like a pending write, with the store also marked unavailable. The
    // exception stops here, so construction goes on.
    apply().unresolvedWriteMessage.set(
        "Tessaloom couldn\u2019t check the result of an earlier change to your iPhone. Read iPhone to see its "
        "current layout before doing anything else.");
    apply().requiresFreshReadAfterWrite.set(true);
    apply().recoveryStoreUnavailable.set(true);
    return;
  }
  if (pending) {
    apply().unresolvedWriteMessage.set(
        "Tessaloom couldn\u2019t confirm the result of an earlier change to your iPhone. Read iPhone to see its "
        "current layout before doing anything else. Nothing was retried or restored.");
    apply().requiresFreshReadAfterWrite.set(true);
  }
}

WorkspaceSnapshotPromptCopy WorkspaceModel::defaultDiscardPromptCopy(const SnapshotDiscardAction& action) {
  const std::string_view operation =
      action.kind == SnapshotDiscardAction::Kind::clear ? kClearSessionOperation : kReadIPhoneOperation;
  return workspaceSnapshotPromptCopy(action, true, operation, std::nullopt);
}

// The callback is held by a coordinator the model owns, so it captures the model weakly to avoid a
// cycle.
void WorkspaceModel::observeApplyCoordinator() {
  if (!applyCoordinator_) return;
  const std::weak_ptr<WorkspaceModel> weak = weak_from_this();
  applyCoordinator_->setOnProgress([weak](apply::LayoutWritePhase phase) {
    if (const auto model = weak.lock()) model->applyProgressDidChange(phase);
  });
}

}  // namespace tessaloom::workspace
