/*
 * Prepares what an Apply needs between the draft and the user's confirmation: identifiers, answers
 * about the proposed change, and the prompt's data. Page and folder ids are bound to random UUIDs
 * that stay the same while the source does. A proposal holds one of two encoder results and is
 * asked which kinds of change it contains; the recovery readiness and the prompt's flags are
 * derived from those answers. Exact comparison of operation sets is what separates the special
 * cases from a general change.
 */
#include "TessaloomApp/workspace/WorkspaceApplyPresentation.h"

#include <utility>

#include "TessaloomLayout/apply/ApplyIconStateReading.h"
#include "TessaloomLayout/editor/RicherLayoutDraftEncoderError.h"
#include "TessaloomLayout/encoders/RawItemRecordProjection.h"
#include "TessaloomLayout/model/PlatformSupport.h"
#include "TessaloomLayout/reading/ReturnedOrderDraftEncoderError.h"

namespace tessaloom::workspace {

using Operation = reading::ReturnedOrderDraftOperation;
using OperationSet = reading::ReturnedOrderDraftOperationSet;

// --- Cancellation report ---

const char* AgentCancellationReport::rawValue(Source source) {
  // The switch has no default, so a compiler can warn when a new source is not handled. An unknown
  // source leaves the switch and shares the final return.
  switch (source) {
    case Source::nativeUI: return "nativeUI";
    case Source::mcpClient: return "mcpClient";
    case Source::aiIntegrationSetting: return "aiIntegrationSetting";
    case Source::unknown: break;
  }
  return "unknown";
}

agent::JSONValue AgentCancellationReport::json() const {
  return agent::JSONObject{{"source", rawValue(source)}, {"reason", reason}};
}

// --- Identity bindings ---

namespace {

using Bindings = std::map<std::string, std::string>;

// The ids in order; throws `error` when one repeats.
template <class Error>
std::vector<std::string> distinctIDs(std::vector<std::string> ids, const Error& error) {
  // A set drops repeats, so a smaller size reveals one: a, b, a gives two distinct ids against
  // three in the list.
  const std::set<std::string> distinct(ids.begin(), ids.end());
  if (distinct.size() != ids.size()) throw error;
  return ids;
}

std::vector<std::string> pageIDs(const model::Layout& layout) {
  std::vector<std::string> ids;
  ids.reserve(layout.pages.size());
  for (const model::Page& page : layout.pages) ids.push_back(page.id);
  return ids;
}

std::vector<std::string> folderIDs(const model::Layout& layout) {
  std::vector<std::string> ids;
  ids.reserve(layout.folders.size());
  for (const model::Folder& folder : layout.folders) ids.push_back(folder.id);
  return ids;
}

// Gives every id that has no binding yet a new random UUID.
void bindMissing(Bindings& bindings, const std::vector<std::string>& ids) {
  // Existing bindings are kept. An id listed twice, as a page in both source and draft is, gets a
  // single UUID because the second pass finds the first.
  for (const std::string& id : ids) {
    if (!bindings.contains(id)) bindings.emplace(id, crypto::Uuid::random().text());
  }
}

// Leaves out bindings for ids not in the list, and skips ids that have no binding.
Bindings restrictedTo(const Bindings& bindings, const std::vector<std::string>& ids) {
  Bindings restricted;
  for (const std::string& id : ids) {
    if (auto found = bindings.find(id); found != bindings.end()) restricted.insert(*found);
  }
  return restricted;
}

std::vector<std::string> concatenated(std::vector<std::string> first, const std::vector<std::string>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

}  // namespace

// Builds the encoder options for a draft, reusing earlier UUIDs as long as the source is the same.
// The source must have an acquisition and distinct page and folder ids, otherwise this throws; the
// draft's ids are not checked for repeats.
WorkspaceRicherApplyOptions WorkspaceRicherApplyBindings::makeOptions(const model::Layout& source,
                                                                      const model::Layout& draft) {
  if (!source.acquisition) {
    throw reading::ReturnedOrderDraftEncoderError(reading::ReturnedOrderDraftEncoderError::Case::staleSource);
  }
  const std::string& captureID = source.acquisition->captureID;
  std::vector<std::string> sourcePages = distinctIDs(
      pageIDs(source),
      editor::RicherLayoutDraftEncoderError(editor::RicherLayoutDraftEncoderErrorCase::pageTopologyChanged));
  std::vector<std::string> sourceFolders = distinctIDs(
      folderIDs(source),
      editor::RicherLayoutDraftEncoderError(editor::RicherLayoutDraftEncoderErrorCase::invalidFolderIdentityBinding));

  // Built aside and stored only at the end, so that a failure leaves the cache as it was.
  Cached next{captureID, sourcePages, {}, sourceFolders, {}};
  // Capture id, page ids and folder ids must all be equal, and the lists are compared in order, so
  // pages p1, p2 and p2, p1 start afresh. Without the reuse, each assessment of an unchanged draft
  // would produce other UUIDs.
  if (cached && cached->captureID == captureID && cached->sourcePageIDs == sourcePages &&
      cached->sourceFolderIDs == sourceFolders) {
    next.bindings = cached->bindings;
    next.folderBindings = cached->folderBindings;
  }
  // The source ids were already copied into the new cache entry above, so the local list can be
  // moved from here.
  const std::vector<std::string> allPages = concatenated(std::move(sourcePages), pageIDs(draft));
  const std::vector<std::string> draftFolders = folderIDs(draft);
  bindMissing(next.bindings, allPages);
  bindMissing(next.folderBindings, concatenated(std::move(sourceFolders), draftFolders));

  WorkspaceRicherApplyOptions options;
  options.captureID = captureID;
  options.trialPageUUIDBindings = restrictedTo(next.bindings, allPages);
  // Only the draft's folders are passed on, while pages include those of the source. The cache
  // still holds the full set, so a folder that is removed and then returns through Undo gets its
  // former UUID again.
  options.folderUniqueIdentifierBindings = restrictedTo(next.folderBindings, draftFolders);
  for (const auto& [appID, cells] : encoders::homeAppCellsByID(draft)) options.fixedAppIDs.insert(appID);
  // Comes after the options have been filled, because they read from the entry that is moved here.
  cached = std::move(next);
  return options;
}

// --- Proposal ---

WorkspaceApplyProposal WorkspaceApplyProposal::returnedOrder(encoders::ReturnedOrderDraftProposal proposal) {
  return {std::move(proposal)};
}

WorkspaceApplyProposal WorkspaceApplyProposal::richer(encoders::RicherLayoutDraftProposal proposal,
                                                      WorkspaceRicherApplyOptions options) {
  return {Richer{std::move(proposal), std::move(options)}};
}

const encoders::ReturnedOrderDraftProposal* WorkspaceApplyProposal::returnedOrderProposal() const {
  return std::get_if<encoders::ReturnedOrderDraftProposal>(&value);
}

const WorkspaceApplyProposal::Richer* WorkspaceApplyProposal::richerProposal() const {
  return std::get_if<Richer>(&value);
}

// The reference points into this proposal, so it is valid only as long as the proposal is.
const std::vector<std::string>& WorkspaceApplyProposal::changedPageIDs() const {
  if (const Richer* richer = richerProposal()) return richer->proposal.changedPageIDs;
  return std::get<encoders::ReturnedOrderDraftProposal>(value).changedPageIDs;
}

// Needs the very same set: dock order alone does not match a proposal that also places apps. A
// returned-order proposal never matches.
bool WorkspaceApplyProposal::hasExactlyOperations(const OperationSet& operations) const {
  const Richer* richer = richerProposal();
  return richer && richer->proposal.operations == operations;
}

bool WorkspaceApplyProposal::isFolderNameOnly() const { return hasExactlyOperations({Operation::folderName}); }

// Two signs count: the Library operation itself, or an "ignored" key in the encoded payload. The
// operation is tested first, which saves parsing the payload when it is present.
bool WorkspaceApplyProposal::hasIgnoredEntries() const {
  const Richer* richer = richerProposal();
  if (!richer) return false;
  if (richer->proposal.operations.contains(Operation::appLibraryMembership)) return true;
  // An unreadable payload counts as keeping nothing in the App Library.
  const std::optional<plist::Value> payload = apply::parseApplyPropertyList(richer->proposal.modernWirePayload);
  const plist::Dictionary* dictionary = payload ? payload->asDictionary() : nullptr;
  return dictionary && dictionary->contains("ignored");
}

// Dock order alone and a folder name alone are left out although they are richer proposals; a Home
// and Dock exchange, for example, counts. The prompt uses this as its authored-positions flag.
bool WorkspaceApplyProposal::hasRicherChangeKinds() const {
  return richerProposal() && !hasExactlyOperations({Operation::dockOrder}) && !isFolderNameOnly();
}

// --- Recovery readiness ---

std::optional<std::string> writePresentationTitle(const std::optional<WorkspaceWritePresentation>& presentation) {
  if (!presentation) return std::nullopt;
  // A result outranks the phase, so a finished write shows its outcome whatever phase was last
  // recorded.
  if (presentation->result) {
    switch (presentation->result->kind) {
      case WorkspaceWritePresentation::Result::Kind::verified: return "Applied successfully";
      case WorkspaceWritePresentation::Result::Kind::unverified:
        return "Couldn\u2019t confirm the result on your iPhone";
      case WorkspaceWritePresentation::Result::Kind::noWrite: return "No iPhone write was made";
    }
  }
  switch (presentation->phase) {
    case apply::LayoutWritePhase::checkingPhone: return "Checking your iPhone\u2026";
    case apply::LayoutWritePhase::savingPreviousLayout: return "Saving the previous layout\u2026";
    case apply::LayoutWritePhase::applying: return "Applying your layout\u2026";
    case apply::LayoutWritePhase::verifying: break;
  }
  return "Verifying the iPhone layout\u2026";
}

const char* rawValue(WorkspaceApplyRecoveryReadiness readiness) {
  switch (readiness) {
    case WorkspaceApplyRecoveryReadiness::unverified: return "unverified";
    case WorkspaceApplyRecoveryReadiness::initialReadSavedUnverified: return "initialReadSavedUnverified";
    case WorkspaceApplyRecoveryReadiness::unavailable: break;
  }
  return "unavailable";
}

WorkspaceApplyRecoveryReadiness applyRecoveryReadiness(
    const std::optional<stores::LayoutRecoverySnapshot>& previousLayoutSnapshot, bool recoveryStoreUnavailable,
    bool initialReadTargetMissing, const WorkspaceApplyProposal& proposal) {
  using Readiness = WorkspaceApplyRecoveryReadiness;
  // Needs a saved layout together with its app inventory, and a store that can be reached; lacking
  // one of them is enough to rule recovery out.
  if (!previousLayoutSnapshot || !previousLayoutSnapshot->installedAppInventory || recoveryStoreUnavailable) {
    return Readiness::unavailable;
  }
  if (initialReadTargetMissing) return Readiness::unavailable;
  if (const WorkspaceApplyProposal::Richer* richer = proposal.richerProposal()) {
    const OperationSet& operations = richer->proposal.operations;
    // Either operation rules recovery out even with a good snapshot. Removing a folder gives
    // unavailable, while adding an app to an existing folder still gives
    // initialReadSavedUnverified.
    if (operations.contains(Operation::folderCreationOrRemoval) ||
        operations.contains(Operation::appLibraryMembership)) {
      return Readiness::unavailable;
    }
  }
  return Readiness::initialReadSavedUnverified;
}

// --- Prompt ---

WorkspaceWritePrompt WorkspaceWritePrompt::make(const WorkspaceApplyPreview& preview, std::string deviceName,
                                                std::optional<std::string> recoveryExplanation,
                                                WorkspaceApplyRecoveryReadiness readiness) {
  // Each "only" flag compares the whole operation set with a different set, so at most one is
  // true. The explanation's opening and closing rely on that to agree with each other.
  const WorkspaceApplyProposal& proposal = preview.proposal;
  WorkspaceWritePrompt prompt;
  prompt.deviceName = std::move(deviceName);
  prompt.changedPageCount = static_cast<int64_t>(proposal.changedPageIDs().size());
  prompt.recoveryExplanation = std::move(recoveryExplanation);
  prompt.appliesAuthoredPositions = proposal.hasRicherChangeKinds();
  prompt.isDockOrderOnly = proposal.hasExactlyOperations({Operation::dockOrder});
  // Counted for every kind of change, though the explanation mentions it only for a Dock reorder.
  prompt.dockEntryCount = static_cast<int64_t>(preview.draft.dock->size());
  prompt.isDockExchangeOnly = proposal.hasExactlyOperations({Operation::appPlacement, Operation::dockMembership});
  prompt.isFolderNameOnly = proposal.isFolderNameOnly();
  prompt.isFolderRemovalOnly = proposal.hasExactlyOperations(
      {Operation::appPlacement, Operation::folderCreationOrRemoval, Operation::folderMembership});
  prompt.isFolderIntakeOnly = proposal.hasExactlyOperations({Operation::folderMembership});
  prompt.preservesLibraryApps = proposal.hasIgnoredEntries();
  // Compares the Read with the draft, so the counts cover all edits since that Read and not just
  // the last one.
  prompt.changeSummary = WorkspaceApplyChangeSummary(preview.source, preview.draft);
  prompt.applyRecoveryReadiness = readiness;
  // Empty when there is nothing to warn about; confirmApply later uses its presence to decide
  // whether a refusal is recorded.
  prompt.untestedIOSWarning = model::PlatformSupport::untestedIOSMessage(preview.original.identity.osVersion);
  return prompt;
}

}  // namespace tessaloom::workspace
