// The transport's fresh read of the phone, the read-back comparison of icon states and the
// states that count as a landed write.
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "TessaloomLayout/apply/ApplyProfileRows.h"
#include "TessaloomLayout/apply/ApplyReadEnvelope.h"
#include "TessaloomLayout/apply/DedicatedModernApplyTransport.h"
#include "TessaloomLayout/apply/InventorySignature.h"
#include "TessaloomLayout/model/ApplyRecoveryError.h"
#include "TessaloomLayout/model/CanonicalPropertyList.h"
#include "TessaloomLayout/model/IconStateRecordTransfers.h"
#include "TessaloomLayout/reading/DedicatedLayoutBridgeError.h"
#include "platform/exec/Cancellation.h"

namespace tessaloom::apply {

namespace {

using reading::ApplyStateMismatchReason;
using reading::DedicatedLayoutBridgeError;

// One line on standard error, in one write where the system allows it.
void writeMismatchLine(ApplyStateMismatchReason reason) {
  std::string line = "Tessaloom Apply state mismatch: ";
  line += reading::rawValue(reason);
  line += ".\n";
  const char* next = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t written = ::write(STDERR_FILENO, next, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    next += written;
    left -= static_cast<size_t>(written);
  }
}

[[noreturn]] void report(ApplyStateMismatchReason reason) {
  writeMismatchLine(reason);
  throw DedicatedLayoutBridgeError::stateMismatch(reason);
}

// Icon modification dates are left out of the comparison when the approved proposal
// travels under a narrow profile or moves only apps and pinned widgets, carries no native
// geometry witness, and its payload pins no modification date of its own.
bool ignoresIconModDates(const DedicatedModernApplyTransportState& state) {
  if (!state.approval) return false;
  const Approval& approval = *state.approval;
  const encoders::RicherLayoutDraftProposal& proposal = approval.proposal;
  if (proposal.nativeGeometryWitness) return false;
  bool profiled = approvesNarrowProfile(approval);
  bool appOnly = reading::isSuperset(DedicatedModernApplyTransport::appOnlyOperations(), proposal.operations);
  if (!profiled && !appOnly) return false;
  plist::Value payload = model::readCheckedPropertyList(proposal.modernWirePayload);
  return !model::propertyListContainsIconModDate(payload);
}

// The canonical form two icon states are compared in: widget selections removed, and the
// icon modification dates of app records when they do not count. The blob is read and
// checked once; the removals work on that value.
std::vector<uint8_t> comparisonForm(std::span<const uint8_t> iconState, bool ignoreIconModDates) {
  plist::Value state = model::readCheckedPropertyList(iconState);
  model::removeWidgetSelections(state);
  if (ignoreIconModDates) model::removeIconModDates(state);
  return model::canonicalizeCheckedPropertyList(state);
}

}  // namespace

bool DedicatedModernApplyTransport::iconStatesMatch(const IconStateBytes& first, const IconStateBytes& second) const {
  bool ignoreDates = ignoresIconModDates(state_);
  return comparisonForm(first, ignoreDates) == comparisonForm(second, ignoreDates);
}

std::vector<IconStateBytes> DedicatedModernApplyTransport::acceptableReadbackStates(
    const model::DeviceLayoutState& original, const encoders::RicherLayoutDraftProposal& proposal) const {
  if (state_.approval && state_.approval->original == original && state_.approval->proposal == proposal) {
    return {proposal.expectedReturnedOrder};
  }
  return {};
}

void DedicatedModernApplyTransport::clearLastVerifiedPins() {
  state_.lastVerifiedHomePins.reset();
  state_.lastVerifiedHomePinsCaptureID.reset();
  state_.lastVerifiedHomePinsState.reset();
  state_.lastVerifiedWidgetPins.reset();
  state_.lastVerifiedWidgetPinsCaptureID.reset();
  state_.lastVerifiedWidgetPinsState.reset();
}

exec::Task<model::DeviceLayoutState> DedicatedModernApplyTransport::freshRead(model::DeviceLayoutIdentity identity) {
  if (!configuration_.matches(identity) || !state_.approval || state_.approval->original.identity != identity) {
    throw model::ApplyRecoveryError::wrongDevice();
  }
  BridgeDictionary request;
  request.set("schemaVersion", plist::Value::integer(1));
  request.set("action", plist::Value("read"));
  exec::Task<BridgeDictionary> send = sendBridgeRequest(std::move(request));
  const BridgeDictionary envelope = co_await std::move(send);
  const std::stop_token stop = co_await exec::currentStopToken();
  co_return acceptFreshRead(envelope, identity, stop);
}

model::DeviceLayoutState DedicatedModernApplyTransport::acceptFreshRead(const BridgeDictionary& envelope,
                                                                        const model::DeviceLayoutIdentity& identity,
                                                                        const std::stop_token& stop) {
  AcceptedReadEnvelope read = acceptReadEnvelope(envelope, identity);
  // The read is judged against the approval in force when the worker has answered.
  if (!state_.approval) throw model::ApplyRecoveryError::wrongDevice();
  const Approval& approval = *state_.approval;
  const encoders::RicherLayoutDraftProposal& proposal = approval.proposal;

  // Each blob of the read is brought into its canonical form once.
  bool ignoreDates = ignoresIconModDates(state_);
  std::vector<uint8_t> fresh = comparisonForm(read.iconState, ignoreDates);
  bool matchesOriginal = fresh == comparisonForm(approval.original.iconState, ignoreDates);
  bool matchesExpected = fresh == comparisonForm(proposal.expectedReturnedOrder, ignoreDates);

  if (model::canonicalizePropertyListData(read.metrics) !=
      model::canonicalizePropertyListData(approval.original.metrics)) {
    report(ApplyStateMismatchReason::screenGeometry);
  }
  if (!matchesOriginal && !matchesExpected) report(ApplyStateMismatchReason::homeScreen);

  InventorySignature signature = makeInventorySignature(
      read.installedApps, read.metadata, read.unavailableBundleIdentifiers, proposal.librarySourceIconState);
  if (state_.inventorySignature) {
    if (!state_.inventorySignature->recordsAgree(signature)) report(ApplyStateMismatchReason::installedApps);
    if (!state_.inventorySignature->metadataAgrees(signature)) report(ApplyStateMismatchReason::inventoryEvidence);
  }
  // What the read reports of its Home Screen changes with the Home Screen (a write that takes
  // apps off it lowers the counts), so it is held against the earlier reads of the same one.
  HomeScreenEvidenceKey shown{std::move(fresh), proposal.librarySourceIconState};
  auto held = state_.homeScreenEvidence.find(shown);
  if (held != state_.homeScreenEvidence.end() && held->second != signature.homeScreen) {
    report(ApplyStateMismatchReason::inventoryEvidence);
  }
  if (held == state_.homeScreenEvidence.end())
    state_.homeScreenEvidence.emplace(std::move(shown), signature.homeScreen);
  if (!state_.inventorySignature) state_.inventorySignature = std::move(signature);
  state_.inventoryRaw = read.installedApps.vector();
  if (state_.inventorySignatureCaptureID != proposal.sourceCaptureID) report(ApplyStateMismatchReason::captureBinding);

  if (matchesOriginal) ++state_.baselineReadCount;
  if (state_.writeAttempted) {
    if (!matchesExpected) {
      state_.expectedPostWriteReadbackCount = 0;
    } else if (++state_.expectedPostWriteReadbackCount > 1) {
      // From the second consecutive read-back of the expected order on, the approved pins
      // are what the phone shows.
      if (state_.candidateHomePins && state_.candidateHomePinsCaptureID == proposal.sourceCaptureID) {
        state_.lastVerifiedHomePins = state_.candidateHomePins;
        state_.lastVerifiedHomePinsCaptureID = proposal.sourceCaptureID;
        state_.lastVerifiedHomePinsState = read.iconState.vector();
      }
      if (state_.candidateWidgetPins && state_.candidateWidgetPinsCaptureID == proposal.sourceCaptureID) {
        state_.lastVerifiedWidgetPins = state_.candidateWidgetPins;
        state_.lastVerifiedWidgetPinsCaptureID = proposal.sourceCaptureID;
        state_.lastVerifiedWidgetPinsState = read.iconState.vector();
      }
    }
  }
  // A read-back showing the phone unchanged invalidates the verified pins, also when this
  // same read promoted them. It is settled before a stop is honoured, so a cancelled read
  // never leaves pins that its own evidence contradicts.
  if (state_.writeAttempted && matchesOriginal) clearLastVerifiedPins();
  if (stop.stop_requested()) throw exec::Cancelled();

  model::DeviceLayoutState result;
  result.identity = identity;
  result.iconState = read.iconState;
  result.metrics = read.metrics;
  result.observedAt = read.observedAt;
  return result;
}

}  // namespace tessaloom::apply
