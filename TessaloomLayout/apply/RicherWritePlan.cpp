// The richer write plan: what one Apply of an edited draft writes and how its result is
// recognised. It always ends in a richer proposal, chosen by the first path whose
// condition holds (the authored target, the general folder removal, the folder intake,
// a narrow richer mode, or the ordinary richer encoding), checked against the Read and
// the admitted kinds of change, re-expressed on a verified baseline when needed, and
// approved by the transport. It runs from scratch every time it is asked: the preview and
// the write each run it, and nothing is kept between the two.
#include <exception>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "TessaloomLayout/apply/ApplyRecoveryCoordinator.h"
#include "TessaloomLayout/apply/GeneralFolderRemovalPayload.h"
#include "TessaloomLayout/editor/RicherLayoutDraftEncoderError.h"
#include "TessaloomLayout/encoders/RawItemRecordProjection.h"
#include "TessaloomLayout/encoders/RicherFolderIdentityBinding.h"
#include "TessaloomLayout/encoders/RicherLayoutDraftEncoder.h"
#include "TessaloomLayout/model/ApplyRecoveryError.h"
#include "TessaloomLayout/model/CanonicalPropertyList.h"
#include "TessaloomLayout/model/IconStateRecordTransfers.h"
#include "TessaloomLayout/model/PlatformSupport.h"
#include "TessaloomLayout/projections/FolderIntakeOnlyProjection.h"
#include "TessaloomLayout/projections/FolderRemovalGeneralProjection.h"
#include "TessaloomLayout/reading/CaptureInventoryReview.h"
#include "TessaloomLayout/reading/ReturnedOrderDraftOperations.h"

namespace tessaloom::apply {

namespace {

namespace Encoder = encoders::RicherLayoutDraftEncoder;
namespace Intake = projections::FolderIntakeOnlyProjection;
namespace Inventory = reading::InstalledAppInventory;
using encoders::RicherLayoutDraftProposal;
using model::ApplyRecoveryError;
using model::DeviceLayoutState;
using model::Layout;
using reading::ReturnedOrderDraftOperation;
using reading::ReturnedOrderDraftOperationSet;

std::set<std::string> folderIDs(const Layout& layout) {
  std::set<std::string> ids;
  for (const model::Folder& folder : layout.folders) ids.insert(folder.id);
  return ids;
}

template <class Map>
std::set<std::string> keys(const Map& map) {
  std::set<std::string> result;
  for (const auto& [key, value] : map) result.insert(key);
  return result;
}

// What every path choice looks at, derived once per plan.
struct PathFacts {
  ReturnedOrderDraftOperationSet ops;  // from the base layout to the draft
  bool captureReviewed = false;
  bool hasInventory = false;
  bool folderBindingsCoverDraft = false;
  bool bankInSourceOrDraft = false;
  bool bankInSourceBaseOrDraft = false;
};

// The chosen proposal and the path flags that select its admitted kinds of change.
struct PathChoice {
  RicherLayoutDraftProposal proposal;
  bool authored = false;
  bool generalRemoval = false;
};

bool only(const ReturnedOrderDraftOperationSet& ops, ReturnedOrderDraftOperation kind) {
  return ops == ReturnedOrderDraftOperationSet{kind};
}

// One call of the richer encoder as the plan makes it: no witness, no folder bindings.
class RicherEncoding {
 public:
  RicherEncoding(const RicherWritePlanInputs& in, const Layout& baseLayout) : in_(in), baseLayout_(baseLayout) {}

  RicherLayoutDraftProposal operator()(const DeviceLayoutState& reference, const Encoder::Options& options,
                                       const std::set<std::string>& movableWidgetIDs = {}) const {
    return Encoder::encode(in_.original, in_.source, in_.draft, baseLayout_, movableWidgetIDs, std::nullopt, reference,
                           in_.trialPageUUIDBindings, in_.fixedAppIDs, options);
  }

  // The captured widgets a single Dock transfer may move, then the encoding with them.
  RicherLayoutDraftProposal withMovableWidgets(const DeviceLayoutState& reference,
                                               const Encoder::Options& options) const {
    const std::set<std::string> movable = Encoder::movableCapturedWidgetIDs(in_.source, baseLayout_, in_.draft);
    return (*this)(reference, options, movable);
  }

 private:
  const RicherWritePlanInputs& in_;
  const Layout& baseLayout_;
};

// The answer of `attempt`, or none when it throws; the error is dropped on purpose, the
// caller falls back to its next attempt.
template <class F>
std::optional<RicherLayoutDraftProposal> firstSuccess(F&& attempt) {
  try {
    return attempt();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

PathChoice choosePath(const RicherWritePlanInputs& in, const Layout& baseLayout, const DeviceLayoutState& baseState,
                      const std::optional<VerifiedDraftBaseline>& baseline, const PathFacts& facts) {
  using enum ReturnedOrderDraftOperation;
  const RicherEncoding encode(in, baseLayout);

  // A: the authored target, when the capture's evidence is trustworthy and the draft
  // needs what only the richer payload can say.
  if (facts.captureReviewed && ApplyRecoveryCoordinator::prefersRicherPayload(
                                   baseLayout, in.draft, facts.folderBindingsCoverDraft, facts.hasInventory)) {
    static_cast<void>(Inventory::appRecordsForLayout(in.source, in.draft));  // only its refusal matters
    if (keys(in.folderUniqueIdentifierBindings) != folderIDs(in.draft)) {
      throw ApplyRecoveryError::unsupportedDraftOperation();
    }
    return {Encoder::encodeAuthoredTarget(in.original, in.source, in.draft, baseLayout, baseState,
                                          in.trialPageUUIDBindings, in.fixedAppIDs, in.folderUniqueIdentifierBindings),
            true, false};
  }

  // B: folders removed or created the general way.
  if (projections::FolderRemovalGeneralProjection::classify(baseLayout, in.draft) &&
      facts.ops.contains(folderCreationOrRemoval)) {
    return {generalFolderRemovalProposal(in.original, in.source, in.draft, baseLayout, in.trialPageUUIDBindings,
                                         in.fixedAppIDs),
            false, true};
  }

  // C: one app moved between a Home page and a folder, rebuilt on the phone's own state.
  if (only(facts.ops, folderMembership)) {
    const RicherLayoutDraftProposal encoded =
        encode(baseState, {.appliesFolderMembershipRule = facts.bankInSourceBaseOrDraft, .folderIntakeMode = true});
    RicherLayoutDraftProposal projected = Intake::projectProposal(baseState, encoded, in.source, baseLayout, in.draft);
    const Intake::Profile profile = Intake::profile(baseState, projected);
    Intake::verifyProjection(baseState, in.source, baseLayout, in.draft, projected, profile);
    return {std::move(projected)};
  }

  // D: a page-topology change beside a non-empty App Bank, every Home app pinned.
  if (facts.bankInSourceBaseOrDraft && facts.ops.contains(pageTopology)) {
    if (in.fixedAppIDs != keys(encoders::homeAppCellsByID(in.draft))) {
      throw editor::RicherLayoutDraftEncoderError(editor::RicherLayoutDraftEncoderErrorCase::unfixedAppPlacement);
    }
    return {encode(in.original, {.pageTopologyMode = true})};
  }

  // E: only a folder renamed, beside an App Bank.
  if (only(facts.ops, folderName) && facts.bankInSourceOrDraft) {
    return {encode(in.original, {.folderNameMode = true})};
  }

  // F: beside an App Bank, the Dock modes in turn; the last one's refusal is the answer. An
  // App Bank that a verified write already put on the phone (its apps went to the App
  // Library then; the Read saw none there) is no change of this edit: the edit is planned
  // as what it is, from the phone that write verified.
  const bool bankAlreadyOnPhone =
      baseline && in.source.bank.empty() && !in.draft.bank.empty() && in.draft.bank == baseLayout.bank;
  if (facts.bankInSourceOrDraft && !bankAlreadyOnPhone) {
    if (auto exchange = firstSuccess([&] { return encode(in.original, {.dockExchangeMode = true}); })) {
      return {std::move(*exchange)};
    }
    if (auto transfer =
            firstSuccess([&] { return encode.withMovableWidgets(in.original, {.dockTransferMode = true}); })) {
      return {std::move(*transfer)};
    }
    return {encode(in.original, {.dockOrderMode = true})};
  }

  // G: a Dock membership change that may move the one small widget of its page.
  if (facts.ops.contains(dockMembership)) {
    if (auto transfer = firstSuccess([&] { return encode.withMovableWidgets(in.original, {}); })) {
      return {std::move(*transfer)};
    }
  }

  // H: the ordinary richer encoding, keeping the widgets the verified write pinned.
  const std::set<std::string> pinnedWidgets = baseline ? baseline->fixedWidgetIDs : std::set<std::string>{};
  if (bankAlreadyOnPhone) {
    // Beside the App Bank that write made, a plan only this session's Read cannot give is
    // one a new Read gives: never advice that would undo the verified change.
    if (auto ordinary = firstSuccess([&] { return encode(baseState, {}, pinnedWidgets); })) {
      return {std::move(*ordinary)};
    }
    throw ApplyRecoveryError::freshReadRequired();
  }
  return {encode(baseState, {}, pinnedWidgets)};
}

void checkProposal(const RicherLayoutDraftProposal& proposal, const Layout& source, bool authored,
                   bool generalRemoval) {
  if (proposal.sourceCaptureID != source.acquisition->captureID) {
    throw ApplyRecoveryError::unsupportedDraftOperation();
  }
  if (!ApplyRecoveryCoordinator::changedPositionsArePinned(proposal))
    throw ApplyRecoveryError::unsupportedDraftOperation();
  if (proposal.operations.empty()) throw ApplyRecoveryError::noChanges();
  if (!reading::isSuperset(ApplyRecoveryCoordinator::admittedRicherOperations(authored, generalRemoval),
                           proposal.operations)) {
    throw ApplyRecoveryError::unsupportedDraftOperation();
  }
}

// The icon state in the form written and compared, with every app record (folder
// contents included) that equals the reference's record of the same display identifier
// apart from "iconModDate" carrying the reference's date. Throws on a property list that
// does not pass the canonical check.
model::Bytes canonicalizeIconStateData(const model::Bytes& iconState, const model::Bytes& reference) {
  return model::Bytes(model::restoreIconModDates(iconState, reference));
}

// After a verified write the phone's icon dates may have moved on: unless the payload
// names dates itself, the expected order takes those the phone now shows, and the
// read-back can no longer be trusted to prove the whole geometry.
RicherLayoutDraftProposal reexpressedOnBaseline(RicherLayoutDraftProposal proposal,
                                                const DeviceLayoutState& baseState) {
  const plist::Value payload = model::readCheckedPropertyList(proposal.modernWirePayload);
  if (model::propertyListContainsIconModDate(payload)) return proposal;
  const model::Bytes expected =
      canonicalizeIconStateData(model::Bytes(proposal.expectedReturnedOrder), baseState.iconState);
  return proposal.replacingPayloads(proposal.modernWirePayload, expected.vector());
}

}  // namespace

ApplyRecoveryCoordinator::WritePlanStart ApplyRecoveryCoordinator::beginWritePlan(const DeviceLayoutState& original,
                                                                                  const Layout& source,
                                                                                  const Layout& draft) {
  if (state_.running) throw ApplyRecoveryError::busy();
  if (state_.unverifiedApply) throw ApplyRecoveryError::currentSessionUnresolved();
  const std::string& osVersion = original.identity.osVersion;
  if (model::PlatformSupport::applyMinimumOSMessage(osVersion)) {
    throw ApplyRecoveryError::iOSVersionNotSupported(osVersion);
  }
  if (source.acquisition && source.acquisition->widgetAnchorsUnavailable == true) {
    throw ApplyRecoveryError::unanchoredCapturedWidgets();
  }
  if (draft.pages.empty() || !hasNoBlankHomePages(draft.pages)) throw ApplyRecoveryError::blankHomePageTarget();

  WritePlanStart start{matchingVerifiedBaseline(original, source), source, original};
  if (start.baseline) {
    start.baseLayout = start.baseline->appliedDraft;
    start.baseState = start.baseline->observedState;
  }
  return start;
}

void ApplyRecoveryCoordinator::requireCaptureOfDevice(const DeviceLayoutState& original, const Layout& source) {
  if (!source.acquisition || !source.acquisition->matchesDeviceIdentifier(original.identity.identifier, true)) {
    throw ApplyRecoveryError::wrongDevice();
  }
}

RicherWritePlan ApplyRecoveryCoordinator::planRicherWrite(const RicherWritePlanInputs& in) {
  WritePlanStart start = beginWritePlan(in.original, in.source, in.draft);
  if (start.baseline && in.draft == start.baseLayout) throw ApplyRecoveryError::noChanges();
  requireCaptureOfDevice(in.original, in.source);

  const Layout& base = start.baseLayout;
  const std::optional<std::vector<std::string>> records = Inventory::parseRecords(in.source);
  const std::set<std::string> draftFolders = folderIDs(in.draft);
  const PathFacts facts{
      .ops = reading::ReturnedOrderDraftOperations::classify(base, in.draft),
      .captureReviewed = Inventory::reviewCaptureForDevice(in.source, in.original.identity),
      .hasInventory = records && !records->empty(),
      .folderBindingsCoverDraft = !draftFolders.empty() && keys(in.folderUniqueIdentifierBindings) == draftFolders,
      .bankInSourceOrDraft = !in.source.bank.empty() || !in.draft.bank.empty(),
      .bankInSourceBaseOrDraft = !in.source.bank.empty() || !base.bank.empty() || !in.draft.bank.empty(),
  };

  PathChoice choice = choosePath(in, base, start.baseState, start.baseline, facts);
  checkProposal(choice.proposal, in.source, choice.authored, choice.generalRemoval);
  if (start.baseline && !choice.proposal.nativeGeometryWitness) {
    choice.proposal = reexpressedOnBaseline(std::move(choice.proposal), start.baseState);
  }

  std::vector<model::Bytes> acceptable =
      validateRicherScope(start.baseState, choice.proposal, choice.authored, choice.generalRemoval);
  return {std::move(choice.proposal), std::move(start.baseState), std::move(acceptable)};
}

RicherLayoutDraftProposal ApplyRecoveryCoordinator::richerApplyProposal(const RicherWritePlanInputs& inputs) {
  return planRicherWrite(inputs).proposal;
}

}  // namespace tessaloom::apply
