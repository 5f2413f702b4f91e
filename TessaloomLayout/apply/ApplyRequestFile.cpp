// The apply request: the one private property list that tells the apply worker what to
// write, and the write that sends it.
#include <algorithm>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "TessaloomLayout/apply/ApplyProfileRows.h"
#include "TessaloomLayout/apply/DedicatedModernApplyTransport.h"
#include "TessaloomLayout/model/ApplyRecoveryError.h"
#include "TessaloomLayout/reading/DedicatedApplyPreflightFailure.h"
#include "TessaloomLayout/reading/DedicatedLayoutBridgeError.h"
#include "platform/exec/Cancellation.h"
#include "platform/plist/PlistCodec.h"

namespace tessaloom::apply {

using model::ApplyRecoveryError;
using plist::Array;
using plist::Dictionary;
using plist::Value;
using reading::DedicatedLayoutBridgeError;
using BridgeCase = reading::DedicatedLayoutBridgeErrorCase;

namespace {

Value text(const std::string& value) { return Value(value); }
Value integer(int64_t value) { return Value::integer(value); }
Value data(const std::vector<uint8_t>& bytes) { return Value(plist::Data(bytes)); }

// Keeps the order of the input, so page lists reach the worker in the order the proposal holds
// them. An empty input becomes an empty array, not an absent value.
Value textList(const std::vector<std::string>& values) {
  Array list;
  list.reserve(values.size());
  for (const std::string& value : values) list.emplace_back(value);
  return Value(std::move(list));
}

// The kinds' names in ascending order (the set itself is ordered by declaration).
Value sortedOperations(const reading::ReturnedOrderDraftOperationSet& operations) {
  std::vector<std::string> names;
  names.reserve(operations.size());
  // The set holds enumerators, so their names are collected first and then sorted as strings. The
  // request text therefore does not depend on the order in which the kinds are declared.
  for (reading::ReturnedOrderDraftOperation operation : operations) names.emplace_back(reading::rawValue(operation));
  std::sort(names.begin(), names.end());
  return textList(names);
}

// Turns each pin into a small dictionary under its identifier: a pin for "a" on page "p1" at cell
// 3 becomes a = {pageID: p1, cellIndex: 3}. With no pins the result is an empty dictionary, so the
// key it is stored under is still present.
Value pinRecords(const ApplyPinMap& pins) {
  Dictionary records;
  for (const auto& [identifier, pin] : pins) {
    records.set(identifier, Value(Dictionary{{"pageID", text(pin.pageID)}, {"cellIndex", integer(pin.cellIndex)}}));
  }
  return Value(std::move(records));
}

// Each raw record travels as a data blob and is not parsed here. The records keep the order of the
// bindings.
Value folderBindings(const std::vector<encoders::RicherLayoutDraftSourceFolderRecordBinding>& bindings) {
  Array records;
  records.reserve(bindings.size());
  for (const auto& binding : bindings) {
    records.emplace_back(
        Dictionary{{"localFolderID", text(binding.localFolderID)}, {"rawRecord", data(binding.rawRecord)}});
  }
  return Value(std::move(records));
}

// The profile entry of the approval: its first row that applies; none for an app-only write.
std::optional<std::pair<std::string, Dictionary>> profileEntry(const Approval& approval) {
  // The order of the table is a priority: the first row that is requested and has its detail is
  // returned, and later rows are not looked at.
  for (const ApplyProfileRow& row : kApplyProfileRows) {
    // A row's own predicate takes precedence. Without one, the row must name a member of the
    // approval through the pointer `approved`, which is read as a yes or no.
    const bool requested = row.requested ? row.requested(approval) : approval.*row.approved;
    if (!requested) continue;
    // This test has to come before entries(), because the builders below dereference their
    // optional profile without checking it. When the detail is missing, the row itself decides
    // whether the search moves on or the whole request is refused.
    if (row.hasDetail && !row.hasDetail(approval)) {
      if (row.missingDetail == MissingDetail::nextRow) continue;
      throw ApplyRecoveryError::unsupportedTransport();
    }
    return std::pair{std::string(row.requestKey), row.entries(approval)};
  }
  // No row applied, so the worker would get no profile. That is accepted only when every operation
  // of the proposal is one of the app-only kinds; a single other kind, even beside app moves,
  // refuses the request.
  if (!reading::isSuperset(DedicatedModernApplyTransport::appOnlyOperations(), approval.proposal.operations)) {
    throw ApplyRecoveryError::unsupportedTransport();
  }
  return std::nullopt;
}

}  // namespace

namespace profile_entries {

// The four entries that the two folder removals, the folder intake and the dock transfer have in
// common. Those builders start from this dictionary and add their own keys, so a key added here
// shows up in all four.
Dictionary base(const Approval& approval) {
  const encoders::RicherLayoutDraftProposal& proposal = approval.proposal;
  Dictionary bindings;
  for (const auto& [page, uuid] : proposal.trialPageUUIDBindings) bindings.set(page, text(uuid));
  return Dictionary{{"operations", sortedOperations(proposal.operations)},
                    {"baselinePageIDs", textList(proposal.baselinePageIDs)},
                    {"draftPageIDs", textList(proposal.draftPageIDs)},
                    {"pageUUIDBindings", Value(std::move(bindings))}};
}

// Requires folderIntakeApplyProfile to be set, since it is dereferenced at once. The indexes are
// copied from the profile as they stand, with no range check at this point.
Dictionary folderIntake(const Approval& approval) {
  const projections::FolderIntakeOnlyProjection::Profile& profile = *approval.folderIntakeApplyProfile;
  Dictionary entries = base(approval);
  entries.set("direction", Value(projections::FolderIntakeOnlyProjection::rawValue(profile.direction)));
  entries.set("appBundleIdentifier", text(profile.appBundleIdentifier));
  entries.set("homePageID", text(profile.homePageID));
  entries.set("sourceRawIndex", integer(profile.sourceRawIndex));
  entries.set("folderRawIndex", integer(profile.folderRawIndex));
  entries.set("folderChildPageIndex", integer(profile.folderChildPageIndex));
  entries.set("folderChildSlotIndex", integer(profile.folderChildSlotIndex));
  entries.set("folderDisplayName", text(profile.folderDisplayName));
  return entries;
}

// Requires folderRemovalGeneralProfile to be set. Both lists keep the profile's order and are
// written even when empty, so the worker finds the two keys in each request of this kind.
Dictionary folderRemovalGeneral(const Approval& approval) {
  const projections::FolderRemovalGeneralProjection::Profile& profile = *approval.folderRemovalGeneralProfile;
  Dictionary entries = base(approval);
  Array removed;
  for (const auto& folder : profile.removedFolders) removed.emplace_back(removedFolderRequestRecord(folder));
  Array locations;
  for (const auto& location : profile.fixedAppLocations) {
    locations.emplace_back(Dictionary{{"appID", text(location.appID)},
                                      {"pageID", text(location.pageID)},
                                      {"cellIndex", integer(location.cellIndex)}});
  }
  entries.set("removedFolders", Value(std::move(removed)));
  entries.set("fixedAppLocations", Value(std::move(locations)));
  return entries;
}

// Requires folderRemovalProfile to be set and describes a single source folder. Unlike pinRecords,
// a child's pin is just its cell number, so an app pinned to cell 5 becomes app = 5, with no page
// beside it.
Dictionary folderRemoval(const Approval& approval) {
  const projections::FolderRemovalOnlyProjection::Profile& profile = *approval.folderRemovalProfile;
  Dictionary entries = base(approval);
  Dictionary pins;
  for (const auto& [app, cell] : profile.childTargetPins) pins.set(app, integer(cell));
  entries.set("homePageID", text(profile.homePageID));
  entries.set("sourceFolderRawIndex", integer(profile.sourceFolderRawIndex));
  entries.set("folderDisplayName", text(profile.folderDisplayName));
  entries.set("childBundleIdentifiers", textList(profile.childBundleIdentifiers));
  entries.set("childTargetPins", Value(std::move(pins)));
  return entries;
}

// Requires dockTransferProfile to be set. The two verified flags are sent as the profile holds
// them; a false one does not stop the request from being built.
Dictionary dockTransfer(const Approval& approval) {
  const DockTransferProfile& profile = *approval.dockTransferProfile;
  Dictionary entries = base(approval);
  entries.set("direction", text(profile.direction));
  entries.set("homePageID", text(profile.homePageID));
  entries.set("homeCellIndex", integer(profile.homeCellIndex));
  entries.set("dockIndex", integer(profile.dockIndex));
  entries.set("sourceHomePins", pinRecords(profile.sourceHomePins));
  entries.set("stationaryWidgetPins", pinRecords(profile.stationaryWidgetPins));
  entries.set("sourceHomePinsVerified", Value(profile.sourceHomePinsVerified));
  entries.set("stationaryWidgetPinsVerified", Value(profile.stationaryWidgetPinsVerified));
  return entries;
}

// The authored target has its own key set and no page UUID bindings; the captured Home
// icon state rides inside it, only when the proposal has one.
Dictionary authoredTarget(const Approval& approval) {
  const encoders::RicherLayoutDraftProposal& proposal = approval.proposal;
  Array folders;
  for (const auto& location : proposal.fixedFolderLocations) {
    folders.emplace_back(fixedFolderLocationRequestRecord(location));
  }
  // Both binding lists are optionals dereferenced here, so the proposal must carry the two of
  // them, though either may be empty.
  Dictionary entries{
      {"operations", sortedOperations(proposal.operations)},
      {"baselinePageIDs", textList(proposal.baselinePageIDs)},
      {"draftPageIDs", textList(proposal.draftPageIDs)},
      {"sourceFolderRecordBindings", folderBindings(*proposal.authoredTargetSourceFolderBindings)},
      {"capturedSourceFolderRecordBindings", folderBindings(*proposal.authoredTargetCapturedSourceFolderBindings)},
      {"fixedFolderLocations", Value(std::move(folders))}};
  if (proposal.librarySourceIconState) entries.set("capturedHomeIconState", data(*proposal.librarySourceIconState));
  return entries;
}

}  // namespace profile_entries

// Has its own function outside the unnamed namespace, so code elsewhere can build a record with
// exactly the same keys. The child identifiers keep their order.
plist::Dictionary removedFolderRequestRecord(const projections::FolderRemovalGeneralProjection::RemovedFolder& folder) {
  return Dictionary{{"homePageID", text(folder.homePageID)},
                    {"sourceFolderRawIndex", integer(folder.sourceFolderRawIndex)},
                    {"folderDisplayName", text(folder.folderDisplayName)},
                    {"childBundleIdentifiers", textList(folder.childBundleIdentifiers)}};
}

// Row, column and cell index are each passed on as stored; none is worked out from the others. The
// expected raw record goes along as unparsed data.
plist::Dictionary fixedFolderLocationRequestRecord(const encoders::RicherLayoutFixedFolderLocation& location) {
  return Dictionary{{"localFolderID", text(location.localFolderID)},
                    {"uniqueIdentifier", text(location.uniqueIdentifier)},
                    {"pageID", text(location.pageID)},
                    {"row", integer(location.row)},
                    {"column", integer(location.column)},
                    {"cellIndex", integer(location.cellIndex)},
                    {"expectedRawRecord", data(location.expectedRawRecord)}};
}

// Builds the whole request from the stored approval and inventory; only the device entry comes
// from the argument. It changes no state, so building a request does not spend the approval.
DedicatedModernApplyTransport::BridgeDictionary DedicatedModernApplyTransport::applyRequest(
    const model::DeviceLayoutIdentity& identity) const {
  // Both optionals are dereferenced below, so this check must stay first even though write() has
  // already made it.
  if (!state_.approval || !state_.inventoryRaw) throw ApplyRecoveryError::unsupportedTransport();
  const Approval& approval = *state_.approval;
  const encoders::RicherLayoutDraftProposal& proposal = approval.proposal;
  // checkWriteResponse later compares the reply's action with the one set here and expects schema
  // version 1 in the reply as well, so a change to either value has to be made on both sides.
  Dictionary request{{"schemaVersion", integer(1)},
                     {"action", Value("apply")},
                     {"confirmWrite", Value(true)},
                     {"acceptRecoveryLimitations", Value(true)},
                     {"device", Value(Dictionary{{"identifier", text(identity.identifier)},
                                                 {"model", text(identity.model)},
                                                 {"osVersion", text(identity.osVersion)},
                                                 {"osBuild", text(identity.osBuild)}})},
                     {"baselineIconState", data(approval.original.iconState.vector())},
                     {"metrics", data(approval.original.metrics.vector())},
                     {"installedApps", data(*state_.inventoryRaw)},
                     {"modernIconState", data(proposal.modernWirePayload)},
                     {"expectedReturnedOrder", data(proposal.expectedReturnedOrder)}};
  // At most one profile entry is added, under the key its table row names. If profileEntry throws,
  // no request exists and the worker has not been started.
  if (auto profile = profileEntry(approval)) request.set(profile->first, Value(std::move(profile->second)));
  return request;
}

// Checks the approval, marks it spent, runs the worker and judges its reply. On failure it then
// works out whether the phone was reached, because that decides if the approval can be used again.
// The payload is only compared: the bytes sent come from the approval.
exec::Task<void> DedicatedModernApplyTransport::write(IconStateBytes payload, model::DeviceLayoutIdentity identity) {
  // Three states matter here: empty means unknown, true means the setter was reached, false means
  // it was not. Clearing it keeps the answer of an earlier write from being taken for this one's.
  state_.confirmedWriteInvocation.reset();
  // runBridge sets this just before it calls the runner. If it is still false at the end, the
  // failure came before any launch.
  state_.helperLaunchAttempted = false;
  std::exception_ptr failure;
  // Tells this call's spending from an earlier one's. Say a first write succeeded and a second
  // call is refused because writeAttempted is true: no launch happened, so the second call records
  // false for the invocation, but spentHere is still false and the first write stays spent.
  bool spentHere = false;
  try {
    if (!configuration_.matches(identity)) throw ApplyRecoveryError::unsupportedTransport();
    // The request is built from the approval, so without this comparison a caller passing other
    // bytes would see the approved ones written instead.
    if (!state_.approval || state_.approval->proposal.modernWirePayload != payload) {
      throw ApplyRecoveryError::unsupportedTransport();
    }
    // At least two baseline reads are needed: a count of 1 is refused and 2 passes. An approval
    // that is already spent is refused here too.
    if (state_.baselineReadCount <= 1 || !state_.inventoryRaw || state_.writeAttempted) {
      throw ApplyRecoveryError::unsupportedTransport();
    }
    // From here on the approval is spent, whatever happens to this write.
    state_.writeAttempted = true;
    spentHere = true;
    state_.expectedPostWriteReadbackCount = 0;

    // Kept in its own variable and copied for encoding, because checkWriteResponse needs it again
    // once the reply is in.
    Dictionary request = applyRequest(identity);
    std::vector<uint8_t> bytes;
    try {
      bytes = plist::writeBinary(Value(request));
    } catch (const plist::PlistError&) {
      // Encoding fails before any launch, so the code at the end counts this as not having reached
      // the phone and gives the approval back.
      throw DedicatedLayoutBridgeError(BridgeCase::invalidResponse);
    }
    exec::Task<BridgeDictionary> run = runBridge(std::move(bytes));
    BridgeDictionary response = co_await std::move(run);
    // Read after the run so that a cancellation during it is seen. checkWriteResponse records a
    // dispatched setter before it throws for the cancellation, which keeps the approval spent.
    std::stop_token stop = co_await exec::currentStopToken();
    checkWriteResponse(response, request, stop);
  } catch (const DedicatedLayoutBridgeError& error) {
    // This error itself says the setter was called, so the answer is recorded before the code
    // below could leave it as unknown.
    if (error.errorCase() == BridgeCase::setterResultUncertainAfterInvocation) state_.confirmedWriteInvocation = true;
    failure = std::current_exception();
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return;

  // Whether the phone's setter was reached, when the error alone tells.
  if (!state_.confirmedWriteInvocation) {
    // The surrounding test asks whether there is an answer at all, not whether the answer is true.
    // With no launch the answer is certainly no.
    if (!state_.helperLaunchAttempted) {
      state_.confirmedWriteInvocation = false;
    } else {
      // Rethrown only to sort the failure by its type. Kinds not named here, such as
      // processFailed, leave the answer empty; unknown is not false, so the approval stays spent.
      try {
        std::rethrow_exception(failure);
      } catch (const reading::DedicatedApplyPreflightFailure&) {
        state_.confirmedWriteInvocation = false;
      } catch (const DedicatedLayoutBridgeError& error) {
        // The runner refuses these before it starts anything.
        if (error.errorCase() == BridgeCase::invalidSetup || error.errorCase() == BridgeCase::pinnedSourceChanged) {
          state_.confirmedWriteInvocation = false;
        }
      } catch (...) {
      }
    }
  }
  // Nothing of this approval reached the phone: this write did not spend it, and the owner
  // may choose Apply again as the failure's sentence says.
  if (spentHere && state_.confirmedWriteInvocation == std::optional<bool>(false)) state_.writeAttempted = false;
  // The caller gets the original failure, after the flags have been brought up to date.
  std::rethrow_exception(failure);
}

}  // namespace tessaloom::apply
