/*
 * Decides which results of earlier Reads and writes may still be relied on, and throws an
 * ApplyRecoveryError where they may not. A new Read is compared with the phone state in
 * recordInitialRead before the store keeps it, and only then does resetForNewRead clear what was
 * remembered of earlier writes. For a draft, landedBaselineBuilder holds the session context until
 * an observed state is known; matchingVerifiedBaseline later hands the resulting baseline out or
 * drops it. These paths share `state_`, whose `running` flag makes resetForNewRead and
 * pruneInitialReads refuse before they touch the store.
 */
#include "TessaloomLayout/apply/ApplyRecoveryCoordinator.h"

#include <chrono>
#include <new>
#include <utility>

#include "TessaloomLayout/model/ApplyRecoveryError.h"
#include "TessaloomLayout/model/CanonicalPropertyList.h"
#include "TessaloomLayout/model/CapturedDeviceLayoutState.h"
#include "TessaloomLayout/model/PlatformSupport.h"

namespace tessaloom::apply {

using model::ApplyRecoveryError;
using stores::LayoutRecoverySnapshot;
using stores::LayoutRecoverySnapshotPurpose;

namespace {

// Seconds from 1970-01-01 to 2001-01-01, both at 00:00:00Z.
constexpr double kReferenceDateOffset = 978307200.0;

// The system clock counts from 1970, so a reading of 978307260 s becomes 60. Converting to a
// double duration keeps fractions of a second.
double secondsSinceReferenceDate() {
  const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration<double>(sinceEpoch).count() - kReferenceDateOffset;
}

// An item that could not be resolved still counts as content, so a page holding just that is not
// blank.
bool isBlank(const model::Page& page) { return page.placements->empty() && page.unresolvedItems.empty(); }

// Works on its own copy, so the caller's layout keeps its acquisition. matchingVerifiedBaseline
// compares layouts this way and checks the capture id separately.
model::Layout withoutAcquisition(model::Layout layout) {
  layout.acquisition.reset();
  return layout;
}

std::optional<std::string> captureIDOf(const model::Layout& layout) {
  if (!layout.acquisition) return std::nullopt;
  return layout.acquisition->captureID;
}

}  // namespace

// Both pointers must be set, as later calls dereference them untested. The clock and the id source
// start with real time and random ids.
ApplyRecoveryCoordinator::ApplyRecoveryCoordinator(std::unique_ptr<DeviceLayoutWriteTransport> transport,
                                                   std::unique_ptr<stores::RecoverySnapshotStore> store,
                                                   ProgressCallback onProgress)
    : transport_(std::move(transport)),
      store_(std::move(store)),
      onProgress_(std::move(onProgress)),
      wallClock_(secondsSinceReferenceDate),
      snapshotIDSource_(crypto::Uuid::random) {}

// --- Read-facing operations ---

LayoutRecoverySnapshot ApplyRecoveryCoordinator::resetForNewRead(const model::DeviceLayoutState& state,
                                                                 const model::Layout& read) {
  if (state_.running) throw ApplyRecoveryError::busy();
  // Must come before the resets: if it throws, the baseline, the uncertain write and the last
  // verified state all survive. `lastWriteCheck` is not cleared here.
  LayoutRecoverySnapshot snapshot = recordInitialRead(state, read);
  state_.verifiedDraftBaseline.reset();
  state_.unverifiedApply.reset();
  state_.lastVerifiedState.reset();
  return snapshot;
}

LayoutRecoverySnapshot ApplyRecoveryCoordinator::recordInitialRead(const model::DeviceLayoutState& state,
                                                                   const model::Layout& read) {
  const auto& acquisition = read.acquisition;
  // The test for a missing acquisition comes first because the rest of the function dereferences
  // it.
  if (!acquisition || acquisition->source != model::kSpringBoardSource ||
      acquisition->formatVersion != model::kSpringBoardFormatVersion) {
    throw ApplyRecoveryError::staleState();
  }
  if (!model::canonicalPropertyListDataEqual(read.opaqueState, state.iconState)) throw ApplyRecoveryError::staleState();
  if (!model::canonicalPropertyListDataEqual(acquisition->reportedMetrics, state.metrics))
    throw ApplyRecoveryError::staleState();
  // The same phone with another osBuild, for instance after a system update, ends here as
  // staleState; wrongDevice is kept for the identifier check below.
  if (acquisition->deviceModel != state.identity.model || acquisition->osVersion != state.identity.osVersion ||
      acquisition->osBuild != state.identity.osBuild) {
    throw ApplyRecoveryError::staleState();
  }

  // The metadata must name this phone exactly; a parse failure ends the check as itself.
  const plist::Value metadata = model::readCheckedPropertyList(acquisition->captureMetadata);
  // Metadata that is not a dictionary, lacks the key or holds something other than a string there
  // leaves `text` null, so each case is refused as wrongDevice.
  const plist::Dictionary* entries = metadata.asDictionary();
  const plist::Value* identifier = entries ? entries->find("UniqueDeviceID") : nullptr;
  const std::string* text = identifier ? identifier->asString() : nullptr;
  if (!text || *text != state.identity.identifier) throw ApplyRecoveryError::wrongDevice();

  return store_->saveInitialRead(state, acquisition->captureID, acquisition->installedAppInventory);
}

std::optional<LayoutRecoverySnapshot> ApplyRecoveryCoordinator::initialReadSnapshot(
    const model::DeviceLayoutIdentity& identity, const std::string& captureID) {
  return store_->initialReadSnapshot(identity, captureID);
}

void ApplyRecoveryCoordinator::pruneInitialReads(const model::DeviceLayoutIdentity& identity,
                                                 const std::set<std::string>& keptCaptureIDs) {
  if (state_.running) throw ApplyRecoveryError::busy();
  store_->pruneInitialReads(identity, keptCaptureIDs);
}

bool ApplyRecoveryCoordinator::hasSnapshotSinceInitialRead(const model::Layout& source) {
  // The source must carry its acquisition, since its captureID selects the initial Read to compare
  // with.
  const model::DeviceLayoutState state = model::capturedDeviceLayoutState(source);
  const std::optional<LayoutRecoverySnapshot> initial =
      store_->initialReadSnapshot(state.identity, source.acquisition->captureID);
  if (!initial) return false;
  for (const LayoutRecoverySnapshot& snapshot : store_->snapshots(state.identity)) {
    if (snapshot.purpose == LayoutRecoverySnapshotPurpose::initialRead) continue;
    // With an initial Read at 100.0, a later-purpose snapshot at 100.0 counts and one at 99.5 does
    // not. Other initial Reads were skipped above, whatever their time.
    if (snapshot.createdAt >= initial->createdAt) return true;
  }
  return false;
}

void ApplyRecoveryCoordinator::verifyInitialRead(const LayoutRecoverySnapshot& snapshot) {
  if (snapshot.purpose != LayoutRecoverySnapshotPurpose::initialRead || !snapshot.captureID) {
    throw ApplyRecoveryError::initialReadMissing();
  }
  try {
    const std::optional<LayoutRecoverySnapshot> retained =
        store_->initialReadSnapshot(snapshot.original.identity, *snapshot.captureID);
    // The whole snapshot is compared, so a retained one with the same captureID but different
    // content is also refused.
    if (!retained || *retained != snapshot) throw ApplyRecoveryError::initialReadMissing();
    if (!store_->unsupersededWriteReceipts(snapshot).empty()) throw ApplyRecoveryError::currentSessionUnresolved();
  } catch (const ApplyRecoveryError&) {
    // Without this clause the catch-all below would turn the two specific refusals above into
    // recoveryNotDurable.
    throw;
  } catch (const std::bad_alloc&) {
    // Running out of memory says nothing about the store, so it is not reported as a recovery
    // failure.
    throw;
  } catch (...) {
    // Whatever keeps the store from proving the session recoverable.
    throw ApplyRecoveryError::recoveryNotDurable();
  }
}

// Not limited to one session, unlike the check in verifyInitialRead, and store errors pass through
// unconverted.
std::vector<stores::LayoutWriteOperationReceipt> ApplyRecoveryCoordinator::pendingWriteReceipts() {
  return store_->unresolvedWriteReceipts();
}

void ApplyRecoveryCoordinator::rejectBlankHomePages(const model::Layout& layout) {
  if (!hasNoBlankHomePages(*layout.pages)) throw ApplyRecoveryError::blankHomePageTarget();
}

// An empty page list passes.
bool ApplyRecoveryCoordinator::hasNoBlankHomePages(const std::vector<model::Page>& pages) {
  for (const model::Page& page : pages) {
    if (isBlank(page)) return false;
  }
  return true;
}

void ApplyRecoveryCoordinator::checkPhoneOSVersion(const model::DeviceLayoutState& phone,
                                                   OrderRecoveryConsent consent) {
  const std::string& version = phone.identity.osVersion;
  // Tested before the consent, so accepting the limitations never admits a version below the
  // minimum.
  if (model::PlatformSupport::applyMinimumOSMessage(version)) {
    throw ApplyRecoveryError::iOSVersionNotSupported(version);
  }
  if (consent == OrderRecoveryConsent::acceptedLimitationsOnUntestedIOS) return;
  if (model::PlatformSupport::untestedIOSMessage(version)) {
    throw ApplyRecoveryError::untestedIOSNotAcknowledged(version);
  }
}

// --- Baselines and read-back matching ---

VerifiedDraftBaseline ApplyRecoveryCoordinator::makeVerifiedDraftBaseline(const PendingDraftContinuation& continuation,
                                                                          const model::DeviceLayoutState& observed,
                                                                          const WriteScope& scope) {
  // Stays nullopt for returned-order and raw scopes, which have no proposal. Building the baseline
  // can throw invalidState, from folderUUIDBindings.
  std::optional<std::map<std::string, std::string>> pageBindings;
  if (const auto* proposal = scope.proposal()) pageBindings = proposal->trialPageUUIDBindings;
  return VerifiedDraftBaseline{.source = continuation.source,
                               .original = continuation.original,
                               .appliedDraft = continuation.appliedDraft,
                               .observedState = observed,
                               .fixedWidgetIDs = scope.fixedWidgetIDs(),
                               .richerPageUUIDBindings = std::move(pageBindings),
                               .richerFolderUUIDBindings = scope.folderUUIDBindings()};
}

ApplyRecoveryCoordinator::LandedBaselineBuilder ApplyRecoveryCoordinator::landedBaselineBuilder(
    const std::optional<PendingDraftContinuation>& continuation, const WriteScope& scope) {
  // The empty function must be tested before it is called; calling it would throw
  // std::bad_function_call.
  if (!continuation) return {};
  // Captures copies, so the builder stays usable after the caller's continuation and scope are
  // gone, as when an UnverifiedApply keeps it.
  return [continuation = *continuation, scope](const model::DeviceLayoutState& observed) {
    return makeVerifiedDraftBaseline(continuation, observed, scope);
  };
}

std::optional<VerifiedDraftBaseline> ApplyRecoveryCoordinator::matchingVerifiedBaseline(
    const model::DeviceLayoutState& current, const model::Layout& source) {
  // `current` is compared with the state the Read represents, not with `observedState`. Passing
  // the phone state seen after a write that changed the icons would therefore fail to match and
  // drop the baseline.
  if (!state_.verifiedDraftBaseline) return std::nullopt;
  const VerifiedDraftBaseline& baseline = *state_.verifiedDraftBaseline;
  // Every comparison runs before the baseline may be dropped, so that a property list
  // that cannot be read leaves it in place.
  const bool matches = captureIDOf(source) == captureIDOf(baseline.source) &&
                       withoutAcquisition(source) == withoutAcquisition(baseline.source) &&
                       current.identity == baseline.original.identity &&
                       model::canonicalPropertyListDataEqual(current.iconState, baseline.original.iconState) &&
                       model::canonicalPropertyListDataEqual(current.metrics, baseline.original.metrics);
  // Returns a copy; the `baseline` reference is dead once the reset below runs.
  if (matches) return baseline;
  state_.verifiedDraftBaseline.reset();
  return std::nullopt;
}

// Returns the matching candidate, not the observed bytes. List order decides when several match,
// and an empty list gives nullopt.
std::optional<model::Bytes> ApplyRecoveryCoordinator::firstAcceptableReadback(
    const std::vector<model::Bytes>& iconStates, const model::DeviceLayoutState& observed) const {
  for (const model::Bytes& candidate : iconStates) {
    if (readbackMatches(observed, candidate)) return candidate;
  }
  return std::nullopt;
}

// The transport decides what counts as equal. Only icon states are passed to it, so identity and
// metrics need their own check.
bool ApplyRecoveryCoordinator::readbackMatches(const model::DeviceLayoutState& observed,
                                               const model::Bytes& candidate) const {
  return transport_->iconStatesMatch(observed.iconState.vector(), candidate.vector());
}

}  // namespace tessaloom::apply
