// The smaller decisions around a write: the returned-order plan and its preview, the two
// scope validations that make the transport take a target and say which read-back states
// count as a landed write, the raw-target check, the comparison of a fresh read with the
// state it must equal, and the binding of a Read's installed-app inventory to its
// retained initial Read. Property lists are equal here exactly when their canonical forms
// are byte-equal; a list that cannot be brought into that form is an error, never a
// difference.
#include <exception>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "TessaloomLayout/apply/ApplyRecoveryCoordinator.h"
#include "TessaloomLayout/editor/LayoutValidator.h"
#include "TessaloomLayout/model/ApplyRecoveryError.h"
#include "TessaloomLayout/model/CanonicalPropertyList.h"
#include "TessaloomLayout/model/CapturedDeviceLayoutState.h"
#include "TessaloomLayout/model/SpringBoardImporter.h"
#include "TessaloomLayout/reading/DedicatedLayoutBridgeError.h"

namespace tessaloom::apply {

namespace {

using encoders::RicherLayoutDraftProposal;
using model::ApplyRecoveryError;
using model::DeviceLayoutState;
using model::Layout;
using reading::ReturnedOrderDraftOperation;
using reading::ReturnedOrderDraftOperationSet;

// Returns an owned vector, so == on two results compares bytes. The call throws for data it cannot
// bring into canonical form, and callers here let that pass upward.
std::vector<uint8_t> canonical(std::span<const uint8_t> data) { return model::canonicalizePropertyListData(data); }

// The transport's read-back states: one or two, each canonical, the first equal to
// `first`, and none equal to the starting state unless `mayEqualStart`. Returns them as
// received.
std::vector<model::Bytes> checkedReadbackStates(const std::vector<IconStateBytes>& states,
                                                const std::vector<uint8_t>& canonicalFirst,
                                                const std::vector<uint8_t>& canonicalStart, bool mayEqualStart) {
  // Without a state there would be nothing to recognise a landed write by, and more than two are
  // refused as well.
  if (states.empty() || states.size() > 2) throw ApplyRecoveryError::invalidState();
  std::vector<std::vector<uint8_t>> forms;
  forms.reserve(states.size());
  // The canonical forms serve the comparisons only; the caller gets the transport's own bytes
  // back.
  for (const IconStateBytes& state : states) forms.push_back(canonical(state));
  if (forms.front() != canonicalFirst) throw ApplyRecoveryError::invalidState();
  for (const auto& form : forms) {
    // Checks the second state as well as the first. If a state equal to the start were accepted, a
    // phone that never took the write would read back as changed.
    if (!mayEqualStart && form == canonicalStart) throw ApplyRecoveryError::invalidState();
  }
  return std::vector<model::Bytes>(states.begin(), states.end());
}

// Whether a proposal whose expected order equals the phone's still moves something by
// its pins.
bool movesByPin(const RicherLayoutDraftProposal& p, bool authored) {
  using enum ReturnedOrderDraftOperation;
  // The kind of change alone is not enough: each case below also needs a list of affected items
  // that is not empty. A proposal naming appPlacement with no changed app IDs moves nothing here.
  const ReturnedOrderDraftOperationSet& ops = p.operations;
  if (ops.contains(appPlacement) && !p.changedPositionAppIDs.empty()) return true;
  if (ops.contains(widgetPlacement) && !p.changedPositionWidgetIDs.empty()) return true;
  // A folder move counts only for an authored proposal that carries a geometry witness or
  // source-folder bindings, has at least one fixed folder location, and names
  // existingFolderPlacement.
  return authored && (p.nativeGeometryWitness || p.authoredTargetSourceFolderBindings) &&
         !p.fixedFolderLocations.empty() && ops.contains(existingFolderPlacement);
}

// The layout the importer makes of an icon state with the phone's metrics, checked as a
// finished proposal. Every refusal is invalidState.
Layout importedForValidation(std::span<const uint8_t> iconState, std::span<const uint8_t> metrics) {
  model::SpringBoardImportContext context;  // no capture facts beyond its ID
  context.captureID = "apply-validation";
  Layout layout;
  // Context validation and import share one handler, so whatever standard exception the importer
  // raises reaches the caller as invalidState.
  try {
    context.validate();
    layout = model::SpringBoardImporter::importLayout(iconState, metrics, context, false);
  } catch (const std::exception&) {
    throw ApplyRecoveryError::invalidState();
  }
  // Any finding at all refuses the layout; the findings themselves are not passed on.
  if (!editor::LayoutValidator::validateStructure(layout, editor::ValidationStage::completeProposal).empty()) {
    throw ApplyRecoveryError::invalidState();
  }
  // One unresolved item on any page is enough to refuse. validateRawTarget compares apps, widgets,
  // unknown items and folders, and an item left unresolved is in none of the lists it builds.
  for (const model::Page& page : layout.pages) {
    if (!page.unresolvedItems.empty()) throw ApplyRecoveryError::invalidState();
  }
  return layout;
}

}  // namespace

// The check runs one way: each changed item needs a pin, but a pinned item need not have changed.
// Changed {a} with pins {a, b} passes, changed {a, c} fails on c, and a proposal without changed
// items passes.
bool ApplyRecoveryCoordinator::changedPositionsArePinned(const RicherLayoutDraftProposal& proposal) {
  // Widget pins are location records, so their IDs are gathered into a set first; app pins can be
  // looked up directly in fixedAppIDs.
  std::set<std::string> pinnedWidgets;
  for (const auto& location : proposal.fixedWidgetLocations) pinnedWidgets.insert(location.widgetID);
  for (const std::string& app : proposal.changedPositionAppIDs) {
    if (!proposal.fixedAppIDs.contains(app)) return false;
  }
  for (const std::string& widget : proposal.changedPositionWidgetIDs) {
    if (!pinnedWidgets.contains(widget)) return false;
  }
  return true;
}

ReturnedOrderWritePlan ApplyRecoveryCoordinator::planReturnedOrderWrite(const DeviceLayoutState& original,
                                                                        const Layout& source, const Layout& draft) {
  // Yields the base layout and base state that the encoding, the scope validation and the returned
  // plan all use, so the three refer to the same starting point.
  WritePlanStart start = beginWritePlan(original, source, draft);
  requireCaptureOfDevice(original, source);

  // The encoder is given the base state's icon bytes as the current state and is told to reject a
  // result that leaves them unchanged. validateReturnedOrderScope checks for that again on
  // canonical forms.
  encoders::ReturnedOrderDraftProposal proposal =
      encoders::ReturnedOrderDraftEncoder::encode(original, source, draft, start.baseLayout,
                                                  {.currentIconState = start.baseState.iconState.vector(),
                                                   .requiresExactGeometry = true,
                                                   .rejectsUnchangedIconState = true});
  // This is a reference into `proposal`, so the proposal must not be moved from until the scope
  // has been validated.
  const ReturnedOrderDraftOperationSet& ops = proposal.profile.operations;
  if (ops.empty() || !reading::isSuperset(returnedDraftOperations(), ops)) {
    throw ApplyRecoveryError::unsupportedDraftOperation();
  }
  // Validation reads both the base state and the proposal, which is why it comes before the moves
  // in the return statement. Any refusal leaves the function with no plan made.
  std::vector<model::Bytes> acceptable =
      validateReturnedOrderScope(start.baseState, proposal.iconState, WriteScope::returnedDraft(ops));
  return {std::move(proposal), std::move(start.baseState), std::move(acceptable)};
}

// Runs the whole plan and keeps just the proposal. The preview thus meets the same refusals as a
// write, including those that depend on the transport.
encoders::ReturnedOrderDraftProposal ApplyRecoveryCoordinator::returnedOrderApplyProposal(
    const DeviceLayoutState& original, const Layout& source, const Layout& draft) {
  return planReturnedOrderWrite(original, source, draft).proposal;
}

std::vector<model::Bytes> ApplyRecoveryCoordinator::validateReturnedOrderScope(const DeviceLayoutState& state,
                                                                               const model::Bytes& targetIconState,
                                                                               const WriteScope& scope) {
  const IconStateBytes& target = targetIconState.vector();
  // Stays empty for a raw write. The transport gets this optional as it is and can tell a raw
  // write from one with known kinds of change.
  std::optional<ReturnedOrderDraftOperationSet> operations;
  switch (scope.kind()) {
    case WriteScope::Kind::returnedDraft:
      operations = *scope.operations();
      // Repeats the planner's check, because a scope can reach this method without having passed
      // through planReturnedOrderWrite.
      if (operations->empty() || !reading::isSuperset(returnedDraftOperations(), *operations)) {
        throw ApplyRecoveryError::unsupportedDraftOperation();
      }
      if (!transport_->supportsReturnedOrderWrite(state, target, *operations)) {
        throw ApplyRecoveryError::unsupportedTransport();
      }
      break;
    // A richer draft has pins and a payload that this method never sees; validateRicherScope
    // handles it.
    case WriteScope::Kind::richerDraft: throw ApplyRecoveryError::unsupportedDraftOperation();
    case WriteScope::Kind::raw:
      if (!transport_->supportsRawWrite(state, target)) throw ApplyRecoveryError::unsupportedTransport();
      break;
  }

  const std::vector<uint8_t> canonicalTarget = canonical(target);
  const std::vector<uint8_t> canonicalStart = canonical(state.iconState);
  // The comparison is between canonical forms, so a target that merely encodes the starting list
  // differently counts as no change.
  if (canonicalTarget == canonicalStart) throw ApplyRecoveryError::noChanges();
  // The first read-back state must be the target itself, and neither the first nor a second may
  // equal the start, since `mayEqualStart` is false.
  return checkedReadbackStates(transport_->expectedReturnedStates(state, target, operations), canonicalTarget,
                               canonicalStart, false);
}

std::vector<model::Bytes> ApplyRecoveryCoordinator::validateRicherScope(const DeviceLayoutState& state,
                                                                        const RicherLayoutDraftProposal& proposal,
                                                                        bool authored, bool generalRemoval) {
  const ReturnedOrderDraftOperationSet& ops = proposal.operations;
  // The two flags choose the admitted set. folderCreationOrRemoval, for example, is refused for a
  // draft that is neither authored nor a general removal.
  if (ops.empty() || !reading::isSuperset(admittedRicherOperations(authored, generalRemoval), ops)) {
    throw ApplyRecoveryError::unsupportedDraftOperation();
  }
  // A changed position without a pin is refused before the transport is asked, with the same error
  // as a kind that is not admitted.
  if (!changedPositionsArePinned(proposal)) throw ApplyRecoveryError::unsupportedDraftOperation();

  // The result is dropped on purpose. The call is there to throw if the wire payload is not a
  // property list that can be made canonical.
  static_cast<void>(canonical(proposal.modernWirePayload));
  const std::vector<uint8_t> canonicalExpected = canonical(proposal.expectedReturnedOrder);
  const std::vector<uint8_t> canonicalStart = canonical(state.iconState);
  // The expected order can equal the start when a draft moves items without changing their
  // sequence. Such a draft goes on only if movesByPin finds a real move.
  const bool unchangedOrder = canonicalExpected == canonicalStart;
  if (unchangedOrder && !movesByPin(proposal, authored)) throw ApplyRecoveryError::noChanges();

  // Comes after the checks above because a successful approval may change what the transport
  // holds; a draft that fails them never reaches it.
  if (!transport_->approve(state, proposal)) {
    // A refusal by the replay guard is not a refusal of the draft: it is the write already
    // sent, which only a new Read may send again.
    if (transport_->approvalAlreadySpent(state, proposal)) {
      throw reading::DedicatedLayoutBridgeError(reading::DedicatedLayoutBridgeErrorCase::approvalAlreadySpent);
    }
    throw ApplyRecoveryError::unsupportedTransport();
  }
  // With an unchanged order, the first state must equal the expected order and so also the start.
  // Passing `unchangedOrder` permits that; with false, each write that moves items by pins alone
  // would be refused.
  return checkedReadbackStates(transport_->acceptableReadbackStates(state, proposal), canonicalExpected, canonicalStart,
                               unchangedOrder);
}

void ApplyRecoveryCoordinator::validateRawTarget(const DeviceLayoutState& state, const model::Bytes& targetIconState) {
  const model::DeviceLayoutIdentity& id = state.identity;
  // All four identity fields must be filled. One empty field is refused as the wrong device,
  // before either icon state is imported.
  if (id.identifier.empty() || id.model.empty() || id.osVersion.empty() || id.osBuild.empty()) {
    throw ApplyRecoveryError::wrongDevice();
  }
  const Layout current = importedForValidation(state.iconState, state.metrics);
  // The target is imported with the phone's own metrics, so both layouts are judged on the same
  // grid. What follows compares records and not positions: moving an app passes, while adding or
  // losing one makes the lists differ.
  const Layout target = importedForValidation(targetIconState, state.metrics);

  // Folders may be renamed; every record must otherwise stay as the phone has it.
  if (canonicalRecordsOrderedByKey(current.apps) != canonicalRecordsOrderedByKey(target.apps) ||
      canonicalRecordsOrderedByBytes(current.widgets) != canonicalRecordsOrderedByBytes(target.widgets) ||
      canonicalRecordsOrderedByBytes(current.unknownItems) != canonicalRecordsOrderedByBytes(target.unknownItems) ||
      canonicalRecordsIgnoringDisplayName(current.folders) != canonicalRecordsIgnoringDisplayName(target.folders)) {
    throw ApplyRecoveryError::contentChanged();
  }
}

void ApplyRecoveryCoordinator::requireSameState(const DeviceLayoutState& expected,
                                                const DeviceLayoutState& observed) const {
  const model::DeviceLayoutIdentity& e = expected.identity;
  const model::DeviceLayoutIdentity& o = observed.identity;
  // Identity is compared before content, so a read from another phone is reported as wrongDevice
  // even if its layout differs too.
  if (e.identifier != o.identifier || e.model != o.model || e.osVersion != o.osVersion || e.osBuild != o.osBuild) {
    throw ApplyRecoveryError::wrongDevice();
  }
  // Whether two icon states match is left to the transport, which may apply a rule of its own.
  // Metrics get the strict canonical comparison.
  if (!transport_->iconStatesMatch(expected.iconState.vector(), observed.iconState.vector()) ||
      canonical(expected.metrics) != canonical(observed.metrics)) {
    throw ApplyRecoveryError::staleState();
  }
}

stores::LayoutRecoverySnapshot ApplyRecoveryCoordinator::deviceLayoutStateOfCapture(const Layout& read) {
  const std::optional<model::AcquisitionProvenance>& capture = read.acquisition;
  // A missing capture, an empty capture ID and a missing inventory all give the same error.
  // Passing this test is what permits the dereferences of `capture` and of its inventory further
  // down.
  if (!capture || capture->captureID.empty() || !capture->installedAppInventory) {
    throw ApplyRecoveryError::initialReadInventoryUnavailable();
  }
  const DeviceLayoutState state = model::capturedDeviceLayoutState(read);

  const model::DeviceLayoutIdentity& id = state.identity;
  // Checks that the capture's own record agrees with the state derived from it: source, format
  // version, metrics, model, OS version and build. The device identifier is not among them and is
  // taken from the metadata below.
  const bool sameCapture =
      capture->source == model::kSpringBoardSource && capture->formatVersion == model::kSpringBoardFormatVersion &&
      canonical(capture->reportedMetrics) == canonical(state.metrics) && capture->deviceModel == id.model &&
      capture->osVersion == id.osVersion && capture->osBuild == id.osBuild;
  // Must outlive the pointers that follow, since `facts`, `deviceID` and `identifier` all point
  // into it. Metadata that cannot be read throws here, even if `sameCapture` is already false.
  const plist::Value metadata = model::readCheckedPropertyList(capture->captureMetadata);
  const plist::Dictionary* facts = metadata.asDictionary();
  // Null carries through the chain: metadata that is not a dictionary, a missing key or a value
  // that is not a string each leave `identifier` null, which the test below refuses.
  const plist::Value* deviceID = facts ? facts->find("UniqueDeviceID") : nullptr;
  const std::string* identifier = deviceID ? deviceID->asString() : nullptr;
  if (!sameCapture || !identifier || *identifier != id.identifier) throw ApplyRecoveryError::wrongDevice();

  // The inventory goes to the store under the capture ID, and only after that capture has been
  // tied to this device.
  return store_->augmentInitialRead(state, capture->captureID, *capture->installedAppInventory);
}

}  // namespace tessaloom::apply
