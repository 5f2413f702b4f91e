// The approval: which one narrow profile of the apply worker may carry a proposal, proved
// against the phone state it was planned on. It never throws, and a refusal changes nothing.
#include "TessaloomLayout/apply/ApplyApproval.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "TessaloomLayout/apply/DedicatedModernApplyTransport.h"
#include "TessaloomLayout/apply/DockExchangeProfile.h"
#include "TessaloomLayout/apply/DockOrderProfile.h"
#include "TessaloomLayout/apply/DockTransferProfile.h"
#include "TessaloomLayout/apply/NarrowApplyProfileChecks.h"
#include "TessaloomLayout/model/CanonicalPropertyList.h"
#include "TessaloomLayout/projections/FolderIntakeOnlyProjection.h"
#include "TessaloomLayout/projections/FolderRemovalGeneralProjection.h"
#include "TessaloomLayout/projections/FolderRemovalOnlyProjection.h"
#include "TessaloomLayout/projections/ModernStructuralApplyProjection.h"
#include "TessaloomLayout/projections/NativeGeometryProjection.h"

namespace tessaloom::apply {

namespace {

using encoders::RicherLayoutDraftProposal;
using reading::ReturnedOrderDraftOperation;
using reading::ReturnedOrderDraftOperationSet;
namespace Structural = projections::ModernStructuralApplyProjection;
namespace Intake = projections::FolderIntakeOnlyProjection;
namespace RemovalOnly = projections::FolderRemovalOnlyProjection;
namespace RemovalGeneral = projections::FolderRemovalGeneralProjection;
namespace NativeGeometry = projections::RicherNativeGeometryValidation;
using enum ReturnedOrderDraftOperation;

// Both sets have to run in the same sorted order for the difference to be right. The result comes
// out ascending, so inserting at the end keeps it sorted: {a, b, c} without {b} gives {a, c}.
ReturnedOrderDraftOperationSet without(const ReturnedOrderDraftOperationSet& set,
                                       const ReturnedOrderDraftOperationSet& removed) {
  ReturnedOrderDraftOperationSet rest;
  std::ranges::set_difference(set, removed, std::inserter(rest, rest.end()));
  return rest;
}

// An empty set on either side shares nothing and gives false.
bool sharesAny(const ReturnedOrderDraftOperationSet& first, const ReturnedOrderDraftOperationSet& second) {
  return std::ranges::any_of(first, [&](ReturnedOrderDraftOperation op) { return second.contains(op); });
}

// A check that answers, or throws: a throw is a refusal.
template <class Check>
bool holds(Check&& check) {
  try {
    return check();
  } catch (...) {
    // The catch takes in every exception, a failed allocation included, so a check that could not
    // finish counts the same as one that said no.
    return false;
  }
}

// Wraps whatever the computation returns in one more optional. A computation that itself returns
// an optional therefore yields a nested one, which the caller has to flatten.
template <class Compute>
auto attempt(Compute&& compute) -> std::optional<decltype(compute())> {
  try {
    return compute();
  } catch (...) {
    return std::nullopt;
  }
}

// The verified pins of `captureID` on `original`'s icon state, if they are still these.
std::optional<NormalizedPinMap> verifiedPins(const std::optional<NormalizedPinMap>& pins,
                                             const std::optional<std::string>& pinsCaptureID,
                                             const std::optional<std::vector<uint8_t>>& pinsState,
                                             const std::string& captureID, const model::DeviceLayoutState& original) {
  // A missing capture ID compares unequal to every string, so pins without a recorded capture are
  // turned down here too.
  if (!pins || pinsCaptureID != captureID || !pinsState) return std::nullopt;
  // The two states are compared in canonical form, so a different encoding of the same property
  // list still matches. If either one cannot be canonicalized, the pins are withheld rather than
  // assumed current.
  auto pinned = model::tryCanonicalizePropertyListData(*pinsState);
  auto current = model::tryCanonicalizePropertyListData(original.iconState);
  if (!pinned || !current || *pinned != *current) return std::nullopt;
  return pins;
}

// Being a set, this holds an identifier once even when several fixed locations name it.
std::set<std::string> widgetDisplayIdentifiers(const RicherLayoutDraftProposal& proposal) {
  std::set<std::string> identifiers;
  for (const auto& location : proposal.fixedWidgetLocations) identifiers.insert(location.displayIdentifier);
  return identifiers;
}

// Everything the approval found, before it is recorded.
struct Findings {
  // Several of these may be set at once, for example a transfer together with an exchange, or the
  // authored target together with a Dock order. The order of the branches in approve and
  // profileProven then decides which one counts.
  bool authored = false;
  bool dockOrder = false;
  bool exchange = false;
  // The transfer keeps its whole profile because the approval records it, while the exchange is a
  // plain yes or no.
  std::optional<DockTransferProfile> transfer;
  bool folderName = false;
  std::optional<Intake::Profile> intake;
  std::optional<RemovalOnly::Profile> removalOnly;
  // Tried only when removalOnly found nothing, so at most one of the two removal profiles is set.
  std::optional<RemovalGeneral::Profile> removalGeneral;

  bool removalFound() const { return removalOnly || removalGeneral; }
};

// The proof of step order: the same profile the request names.
bool profileProven(const model::DeviceLayoutState& original, const RicherLayoutDraftProposal& proposal,
                   const ReturnedOrderDraftOperationSet& ops, const ReturnedOrderDraftOperationSet& nonApp,
                   const Findings& found) {
  // Each narrow route below refuses a proposal with a native geometry witness. The branches follow
  // the same order as the route choice in approve, so a proposal is proved under the route it was
  // admitted by; changing one order means changing the other.
  bool witness = proposal.nativeGeometryWitness.has_value();
  if (found.folderName) {
    if (witness) return false;
    // Both calls object by throwing, which holds turns into a refusal. The true is reached only
    // when neither threw.
    return holds([&] {
      Structural::checkNoCollateralChange(original.iconState, proposal.expectedReturnedOrder, proposal.baselinePageIDs,
                                          proposal.draftPageIDs, ops);
      verifyFolderNameApply(original, proposal);
      return true;
    });
  }
  if (found.removalFound()) {
    if (witness) return false;
    if (found.removalOnly) {
      // The profile is derived a second time from the same inputs and must equal the one found
      // during classification. A throw leaves the optional empty and refuses.
      auto again = attempt([&] { return RemovalOnly::profile(original, proposal); });
      return again && *again == *found.removalOnly;
    }
    auto again = attempt([&] { return RemovalGeneral::profile(original, proposal); });
    // For the general removal the agreement is judged on the removed folders and the fixed app
    // locations.
    return again && again->removedFolders == found.removalGeneral->removedFolders &&
           again->fixedAppLocations == found.removalGeneral->fixedAppLocations;
  }
  if (found.intake) {
    if (witness) return false;
    auto again = attempt([&] { return Intake::profile(original, proposal); });
    return again && *again == *found.intake;
  }
  // The qualifying checks for these routes already ran in approve, so the absence of a witness is
  // all that is left to ask.
  if (found.exchange || found.transfer) return !witness;
  if (found.dockOrder) return !witness;
  if (found.authored) {
    // The order matters here: the native projection supplies the folder record targets and
    // preserved folder records that the projection of the expected state takes as input. A throw
    // from any of the three steps refuses the proposal.
    return holds([&] {
      verifyAuthoredTargetLibraryMembership(original, proposal);
      projections::NativeGeometryProjection native =
          NativeGeometry::projectNativeState(original, proposal, Structural::structuralOperations(), true, true, true);
      Structural::projectExpectedState(original.iconState, proposal.expectedReturnedOrder, proposal.baselinePageIDs,
                                       proposal.draftPageIDs, ops, true, native.folderRecordTargets,
                                       native.preservedFolderRecords, true, true);
      return true;
    });
  }
  // App-only: apps and pinned widgets move, nothing else.
  if (!nonApp.empty() || !proposal.removedPageIDs.empty()) return false;
  // A proposal that pins neither an app nor a widget gives this route nothing to prove and is
  // refused.
  if (proposal.fixedLocations.empty() && proposal.fixedWidgetLocations.empty()) return false;
  // The comparison covers order as well as membership, so swapping two pages is enough to fail it.
  if (proposal.baselinePageIDs != proposal.draftPageIDs) return false;
  return holds([&] {
    return appOnlyExpectationConsistent(original.iconState, proposal.expectedReturnedOrder,
                                        widgetDisplayIdentifiers(proposal));
  });
}

}  // namespace

// The checks run from the widest to the narrowest, and approve calls this twice: once to classify
// the proposal and once to confirm its route.
bool authoredTargetOperationsQualify(const RicherLayoutDraftProposal& proposal) {
  const ReturnedOrderDraftOperationSet& ops = proposal.operations;
  if (ops.empty()) return false;
  ReturnedOrderDraftOperationSet allowed = Structural::structuralOperations();
  allowed.insert(Structural::appOrderOperations().begin(), Structural::appOrderOperations().end());
  if (!reading::isSuperset(allowed, ops)) return false;
  // With a library source state, containment in the allowed kinds is enough. The structural tests
  // below are then skipped, so a set of app-order kinds alone passes.
  if (proposal.librarySourceIconState) return true;
  if (!sharesAny(ops, Structural::structuralOperations())) return false;
  // Any one of these kinds is sufficient by itself. The two folder kinds missing from the list
  // count only as the pair tested below: folderMembership without folderCreationOrRemoval ends in
  // false.
  static const ReturnedOrderDraftOperationSet kProvenAlone{
      dockOrder,    dockMembership,  folderChildOrder,       appLibraryMembership,
      pageTopology, widgetPlacement, existingFolderPlacement};
  if (sharesAny(ops, kProvenAlone)) return true;
  return ops.contains(folderCreationOrRemoval) && ops.contains(folderMembership);
}

// Works in stages: classify the proposal into Findings, apply the gates common to the routes,
// check that the chosen route fits the kinds of change, prove the profile, and only then write to
// state_. New checks belong before the first assignment to state_, so that a refusal leaves the
// previous approval in place.
bool DedicatedModernApplyTransport::approve(const model::DeviceLayoutState& original,
                                            const RicherLayoutDraftProposal& proposal) {
  try {
    const ReturnedOrderDraftOperationSet& ops = proposal.operations;
    // Routes that compare nonApp let app moves travel along with their own change. Routes that
    // compare ops, such as the folder name and the intake, must be the proposal's only kind of
    // change.
    const ReturnedOrderDraftOperationSet nonApp = without(ops, appOnlyOperations());
    const bool witness = proposal.nativeGeometryWitness.has_value();
    Findings found;

    found.authored =
        authoredTargetApplyProfile_ && proposal.authoredTargetSourceFolderBindings &&
        proposal.authoredTargetProposalProfile == encoders::RicherAuthoredTargetProposalProfile::ordinaryApply &&
        !witness && authoredTargetOperationsQualify(proposal);
    // A proposal that carries source folder bindings but fails the authored test is refused here
    // and does not fall through to a narrower route.
    if (proposal.authoredTargetSourceFolderBindings && !found.authored) return false;
    if (ops.contains(pageTopology) && !found.authored) return false;

    const ReturnedOrderDraftOperationSet onlyDockOrder{dockOrder};
    const ReturnedOrderDraftOperationSet onlyDockMembership{dockMembership};
    const ReturnedOrderDraftOperationSet onlyFolderName{folderName};
    const ReturnedOrderDraftOperationSet onlyFolderMembership{folderMembership};
    const ReturnedOrderDraftOperationSet removalKinds{folderCreationOrRemoval, folderMembership};

    found.dockOrder = nonApp == onlyDockOrder && holds([&] { return dockOrderQualifies(original, proposal); });

    if (nonApp == onlyDockMembership) {
      // Pins from an earlier verified cycle are passed on only if they belong to this capture and
      // to an equal icon state. Otherwise the transfer profile is worked out with empty optionals
      // in their place.
      auto homePins = verifiedPins(state_.lastVerifiedHomePins, state_.lastVerifiedHomePinsCaptureID,
                                   state_.lastVerifiedHomePinsState, proposal.sourceCaptureID, original);
      auto widgetPins = verifiedPins(state_.lastVerifiedWidgetPins, state_.lastVerifiedWidgetPinsCaptureID,
                                     state_.lastVerifiedWidgetPinsState, proposal.sourceCaptureID, original);
      // dockTransferProfile returns an optional of its own, so attempt yields a nested one. The
      // value_or folds "threw" and "found no profile" into the same empty result.
      found.transfer =
          attempt([&] { return dockTransferProfile(original, proposal, homePins, widgetPins); }).value_or(std::nullopt);
      found.exchange = holds([&] { return dockExchangeQualifies(original, proposal); });
    }

    found.folderName = ops == onlyFolderName;

    if (nonApp == onlyFolderMembership && ops == onlyFolderMembership) {
      found.intake = attempt([&] { return Intake::profile(original, proposal); });
    }

    if (nonApp == removalKinds) {
      // The narrow removal needs exactly its permitted set of kinds. The general one accepts a
      // range, at least the required kinds and at most the permitted ones, and is tried when the
      // narrow one gave no profile.
      if (ops == RemovalOnly::permittedOperations()) {
        found.removalOnly = attempt([&] { return RemovalOnly::profile(original, proposal); });
      }
      if (!found.removalOnly && reading::isSuperset(ops, RemovalGeneral::requiredOperations()) &&
          reading::isSuperset(RemovalGeneral::permittedOperations(), ops)) {
        found.removalGeneral = attempt([&] { return RemovalGeneral::profile(original, proposal); });
      }
    }

    // The authored target is exempt from these two widget checks; every other route has to pass
    // them.
    if (!found.authored) {
      if (proposal.widgetPlacementScope == encoders::RicherWidgetPlacementScope::hostOnlyLargerWidgets) return false;
      if (!holds([&] { return !hasUnverifiableFixedWidgets(original.iconState, proposal); })) return false;
    }

    if (witness && !holds([&] {
          NativeGeometry::validateWitness(original, proposal, false, false);
          return true;
        })) {
      return false;
    }

    if (!configuration_.matches(original.identity)) return false;

    // Tells the baseline check whether more than app moves is involved. An authored proposal
    // counts as structural even when nonApp is empty.
    bool structural = !nonApp.empty() || found.authored;
    if (!holds([&] { return proposalMatchesBaseline(original, proposal, structural, found.authored); })) return false;

    if (ops.empty()) return false;

    // The route decides which kinds of change the proposal may carry.
    bool routeFits = false;
    // The first match wins, so a proposal that is both authored and a Dock order takes the
    // authored route. Non-app changes that no route recognised end in the last branch and are
    // refused, since nonApp is not empty and dockOrder is false.
    if (found.folderName) {
      routeFits = nonApp == onlyFolderName;
    } else if (found.intake) {
      routeFits = nonApp == onlyFolderMembership;
    } else if (found.removalFound()) {
      routeFits = nonApp == removalKinds;
    } else if (found.transfer || found.exchange) {
      routeFits = nonApp == onlyDockMembership;
    } else if (found.authored) {
      routeFits = authoredTargetOperationsQualify(proposal);
    } else {
      routeFits = nonApp.empty() || found.dockOrder;
    }
    if (!routeFits) return false;

    // std::ranges::includes needs both ranges sorted alike. Every app whose position changed must
    // also be fixed; an empty list of changed apps passes.
    if (!std::ranges::includes(proposal.fixedAppIDs, proposal.changedPositionAppIDs)) return false;
    if (!proposal.changedPositionAppIDs.empty() && !ops.contains(appPlacement)) return false;

    if (!profileProven(original, proposal, ops, nonApp, found)) return false;

    Approval approval;
    approval.original = original;
    approval.proposal = proposal;
    approval.ordinaryAuthoredTargetApply = found.authored;
    approval.ordinaryDockOrder = found.dockOrder;
    approval.ordinaryDockExchange = found.exchange;
    approval.ordinaryDockTransfer = found.transfer.has_value();
    approval.dockTransferProfile = found.transfer;
    approval.ordinaryFolderNameApply = found.folderName;
    approval.ordinaryFolderIntakeApply = found.intake.has_value();
    approval.folderIntakeApplyProfile = found.intake;
    approval.ordinaryFolderRemovalApply = found.removalFound();
    approval.folderRemovalProfile = found.removalOnly;
    approval.folderRemovalGeneralProfile = found.removalGeneral;

    // An approval already spent on a write is not given again.
    if (state_.approval && *state_.approval == approval && state_.writeAttempted) return false;

    // Everything the new cycle needs is computed before the first field changes.
    std::optional<NormalizedPinMap> homePins;
    std::optional<NormalizedPinMap> widgetPins;
    // With a witness no candidate pins are stored, so the read-backs of this cycle have none to
    // promote to verified pins.
    if (!witness) {
      homePins = normalizedHomePins(proposal.fixedLocations);
      widgetPins = normalizedWidgetPins(proposal.fixedWidgetLocations);
    }
    // Refers to the caller's proposal, not to the copy inside approval, so it stays valid after
    // approval is moved from.
    const std::string& captureID = proposal.sourceCaptureID;

    state_.approval = std::move(approval);
    state_.expectedPostWriteReadbackCount = 0;
    state_.candidateHomePinsCaptureID = homePins ? std::optional<std::string>(captureID) : std::nullopt;
    state_.candidateWidgetPinsCaptureID = widgetPins ? std::optional<std::string>(captureID) : std::nullopt;
    state_.candidateHomePins = std::move(homePins);
    state_.candidateWidgetPins = std::move(widgetPins);
    state_.inventoryRaw.reset();
    // A further approval of the same capture keeps the inventory signature and Home Screen
    // evidence, so its reads are still held against the earlier ones. A new capture starts empty,
    // and the ID set here is the one acceptFreshRead later compares with the proposal's.
    if (state_.inventorySignatureCaptureID != captureID) {
      state_.inventorySignature.reset();
      state_.homeScreenEvidence.clear();
      state_.inventorySignatureCaptureID = captureID;
    }
    // Verified pins outlive an approval as long as the capture stays the same, which is what lets
    // a later Dock transfer on that capture use them.
    if (state_.lastVerifiedHomePinsCaptureID != captureID) {
      state_.lastVerifiedHomePins.reset();
      state_.lastVerifiedHomePinsCaptureID.reset();
      state_.lastVerifiedHomePinsState.reset();
    }
    if (state_.lastVerifiedWidgetPinsCaptureID != captureID) {
      state_.lastVerifiedWidgetPins.reset();
      state_.lastVerifiedWidgetPinsCaptureID.reset();
      state_.lastVerifiedWidgetPinsState.reset();
    }
    // The counters and the write flag describe one cycle. acceptFreshRead counts expected
    // read-backs only while writeAttempted is set, so a count left from an earlier cycle would
    // promote pins too soon.
    state_.baselineReadCount = 0;
    state_.writeAttempted = false;
    return true;
  } catch (...) {
    // Only a failure to allocate can reach here, before any field changed.
    return false;
  }
}

}  // namespace tessaloom::apply
