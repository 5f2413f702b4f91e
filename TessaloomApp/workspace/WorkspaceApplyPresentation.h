// The values that carry one Apply from the review of the draft to the owner's
// confirmation and on to the status panel: the preview of what would be written, the
// proposal inside it, the capture-bound cache of page and folder identities the richer
// encoding needs, the confirmation prompt with its change summary and explanation, the
// readiness of recovery, the presentation of a running or finished write, and the
// sentences and AI-client records of an Apply's end.
//
// Everything here is a plain value or a pure function; only the identity cache changes,
// and only when the model builds a preview. No view code.
//
// Where each part lives:
//   WorkspaceApplyPresentation.cpp    proposal, options and bindings, readiness, prompt
//   WorkspaceApplyChangeSummary.cpp   the change summary and the prompt's explanation
//   WorkspaceApplyTexts.cpp           failure sentences, verified texts, outcome records
#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "TessaloomLayout/apply/LayoutWriteCheck.h"
#include "TessaloomLayout/encoders/ReturnedOrderDraftEncoder.h"
#include "TessaloomLayout/encoders/RicherLayoutDraftProposal.h"
#include "TessaloomLayout/model/DeviceLayoutState.h"
#include "TessaloomLayout/model/Layout.h"
#include "TessaloomLayout/reading/ReturnedOrderDraftOperations.h"
#include "TessaloomLayout/stores/RecoverySnapshotRecords.h"
#include "agent-protocol/JSONValue.h"
#include "platform/crypto/Uuid.h"

namespace tessaloom::workspace {

// Who asked for a running AI-client operation to be cancelled, and why.
struct AgentCancellationReport {
  enum class Source { nativeUI, mcpClient, aiIntegrationSetting, unknown };

  Source source = Source::unknown;
  std::string reason;

  // The case name, e.g. "mcpClient".
  static const char* rawValue(Source source);
  // {"source": the source's raw value, "reason": the reason}.
  agent::JSONValue json() const;

  bool operator==(const AgentCancellationReport&) const = default;
};

// --- Proposal and preview ---

// The input of the richer encoder for one review.
struct WorkspaceRicherApplyOptions {
  std::string captureID;                                              // the Read the draft comes from
  std::map<std::string, std::string> trialPageUUIDBindings;           // Home page id to page UUID text
  std::map<std::string, std::string> folderUniqueIdentifierBindings;  // folder id to folder UUID text
  std::set<std::string> fixedAppIDs;                                  // apps placed directly on Home pages

  bool operator==(const WorkspaceRicherApplyOptions&) const = default;
};

// The page and folder identities of richer Applies, kept per capture so that repeated
// reviews of a draft (and later drafts of the same Read) write the same identities. The
// model holds one and empties it when it accepts a Read or clears the snapshot.
struct WorkspaceRicherApplyBindings {
  struct Cached {
    std::string captureID;
    std::vector<std::string> sourcePageIDs;             // the source's pages, in page order
    std::map<std::string, std::string> bindings;        // page id to UUID text, every page seen
    std::vector<std::string> sourceFolderIDs;           // the source's folders, in folder-list order
    std::map<std::string, std::string> folderBindings;  // folder id to UUID text, every folder seen

    bool operator==(const Cached&) const = default;
  };

  std::optional<Cached> cached;

  // The options of a richer Apply of `draft` made from `source`, updating the cache. The
  // cache starts afresh (every identity new) when the capture, the source's page list or
  // its folder list differs from the cached ones. Throws ReturnedOrderDraftEncoderError
  // staleSource when the source has no acquisition, RicherLayoutDraftEncoderError
  // pageTopologyChanged for a repeated source page id and invalidFolderIdentityBinding for
  // a repeated source folder id; on a throw the cache is left as it was.
  WorkspaceRicherApplyOptions makeOptions(const model::Layout& source, const model::Layout& draft);

  bool operator==(const WorkspaceRicherApplyBindings&) const = default;
};

// The encoded change of one Apply: the returned-order encoding, or the richer one with
// the options it was built from.
struct WorkspaceApplyProposal {
  struct Richer {
    encoders::RicherLayoutDraftProposal proposal;
    WorkspaceRicherApplyOptions options;

    bool operator==(const Richer&) const = default;
  };

  std::variant<encoders::ReturnedOrderDraftProposal, Richer> value;

  static WorkspaceApplyProposal returnedOrder(encoders::ReturnedOrderDraftProposal proposal);
  static WorkspaceApplyProposal richer(encoders::RicherLayoutDraftProposal proposal,
                                       WorkspaceRicherApplyOptions options);

  // The payload of each case; nullptr for the other one.
  const encoders::ReturnedOrderDraftProposal* returnedOrderProposal() const;
  const Richer* richerProposal() const;

  // The changed pages of whichever proposal this is.
  const std::vector<std::string>& changedPageIDs() const;

  // Whether this is a richer proposal whose change kinds are exactly `operations`.
  bool hasExactlyOperations(const reading::ReturnedOrderDraftOperationSet& operations) const;
  // A richer proposal whose change kinds are exactly {folderName}.
  bool isFolderNameOnly() const;

  // Whether the proposal keeps apps in the App Library: a richer proposal that changes App
  // Library membership, or whose payload is a dictionary with an "ignored" entry. An
  // unreadable payload counts as false.
  bool hasIgnoredEntries() const;
  // Whether the proposal writes the draft's own cell positions: a richer proposal, unless
  // its change kinds are exactly {dockOrder} or exactly {folderName}.
  bool hasRicherChangeKinds() const;

  bool operator==(const WorkspaceApplyProposal&) const = default;
};

// What one Apply would write and from which baseline.
struct WorkspaceApplyPreview {
  model::DeviceLayoutState original;  // the phone state of the accepted Read, the write's baseline
  model::Layout source;               // the accepted Read's layout
  model::Layout draft;                // the layout to write
  WorkspaceApplyProposal proposal;

  bool operator==(const WorkspaceApplyPreview&) const = default;
};

// --- Recovery readiness ---

enum class WorkspaceApplyRecoveryReadiness {
  unverified,                  // neither below; the review never gives it
  initialReadSavedUnverified,  // the initial Read is saved with its inventory; positions unverified
  unavailable,                 // the earlier layout cannot be restored after this Apply
};

// The case name, e.g. "initialReadSavedUnverified".
const char* rawValue(WorkspaceApplyRecoveryReadiness readiness);

// The readiness the Apply review reports: unavailable without a previous-layout snapshot
// holding its installed-app inventory, with the recovery store unavailable, with the
// initial Read's target missing, or for a richer proposal that creates or removes a folder
// or changes App Library membership; initialReadSavedUnverified otherwise.
WorkspaceApplyRecoveryReadiness applyRecoveryReadiness(
    const std::optional<stores::LayoutRecoverySnapshot>& previousLayoutSnapshot, bool recoveryStoreUnavailable,
    bool initialReadTargetMissing, const WorkspaceApplyProposal& proposal);

// --- Change summary ---

// What a reviewed draft changes against its Read, as counts.
struct WorkspaceApplyChangeSummary {
  // Where one item sits in a layout.
  struct Location {
    // On a Home page: the page's index among all pages (from 0) and the cells.
    struct Home {
      int64_t page = 0;
      int64_t column = 0;
      int64_t row = 0;
      int64_t width = 0;
      int64_t height = 0;
      bool operator==(const Home&) const = default;
    };
    struct Dock {
      int64_t index = 0;
      bool operator==(const Dock&) const = default;
    };
    // Inside a folder: its folder page and the slot on it (empty slots counted), from 0.
    struct Folder {
      std::string id;
      int64_t page = 0;
      int64_t slot = 0;
      bool operator==(const Folder&) const = default;
    };
    struct Bank {
      bool operator==(const Bank&) const = default;
    };

    std::variant<Home, Dock, Folder, Bank> value;

    static Location home(int64_t page, int64_t column, int64_t row, int64_t width, int64_t height) {
      return {Home{page, column, row, width, height}};
    }
    static Location dock(int64_t index) { return {Dock{index}}; }
    static Location folder(std::string id, int64_t page, int64_t slot) { return {Folder{std::move(id), page, slot}}; }
    static Location bank() { return {Bank{}}; }

    bool operator==(const Location&) const = default;
  };

  int64_t readPageCount = 0;
  int64_t proposedPageCount = 0;
  int64_t movedApps = 0;
  int64_t movedFolders = 0;
  int64_t movedWidgets = 0;
  int64_t createdFolders = 0;
  int64_t removedFolders = 0;
  int64_t renamedFolders = 0;
  int64_t bankAdded = 0;
  int64_t bankRemoved = 0;
  int64_t bankRemaining = 0;

  WorkspaceApplyChangeSummary() = default;
  // The summary of `proposed` against `original`.
  WorkspaceApplyChangeSummary(const model::Layout& original, const model::Layout& proposed);

  // Every item of the layout's Home pages, Dock, App Bank and folders with its location; a
  // later location of the same item replaces an earlier one (in that order).
  static std::unordered_map<model::Item, Location> locations(const model::Layout& layout);

  bool operator==(const WorkspaceApplyChangeSummary&) const = default;
};

// --- Confirmation prompt ---

// What the owner is asked to confirm before an Apply; the Apply confirmation dialog, the
// native prompt of an AI client's Apply and the Apply review share it.
struct WorkspaceWritePrompt {
  std::string deviceName;
  int64_t changedPageCount = 0;
  std::optional<std::string> recoveryExplanation;
  bool appliesAuthoredPositions = false;
  bool isDockOrderOnly = false;
  // The entries of the draft's Dock, whose order a Dock-order change rearranges.
  int64_t dockEntryCount = 0;
  bool isDockExchangeOnly = false;
  bool isFolderNameOnly = false;
  bool isFolderRemovalOnly = false;
  bool isFolderIntakeOnly = false;
  bool preservesLibraryApps = false;
  std::optional<WorkspaceApplyChangeSummary> changeSummary;
  WorkspaceApplyRecoveryReadiness applyRecoveryReadiness = WorkspaceApplyRecoveryReadiness::unverified;
  std::optional<std::string> untestedIOSWarning;
  double dialogWidth = 540;
  double dialogHeight = 290;

  // The prompt for `preview`: its changed page count, the flags of its proposal, the
  // entries of its draft's Dock, the summary of its draft against its source and the
  // untested-iOS warning of its baseline's iOS version, with the given name, recovery
  // explanation and readiness.
  static WorkspaceWritePrompt make(const WorkspaceApplyPreview& preview, std::string deviceName,
                                   std::optional<std::string> recoveryExplanation,
                                   WorkspaceApplyRecoveryReadiness readiness);

  // The explanation text: what the draft changes, then what the saved previous layout can
  // and cannot restore.
  std::string profileExplanation() const;

  bool operator==(const WorkspaceWritePrompt&) const = default;
};

// --- Write presentation ---

// A write the phone was sent but that could not be confirmed; and one whose worker stopped
// before it said whether it sent the change, which the application cannot tell apart.
inline constexpr const char* kUnconfirmedWriteMessage =
    "Tessaloom sent the change to your iPhone but couldn\u2019t confirm whether it was applied. Nothing more was "
    "written, and nothing was retried. A copy of the layout from just before this change is saved. When you choose "
    "Apply again, Tessaloom first checks your iPhone and continues only if it shows this change or the layout from "
    "before it.";
inline constexpr const char* kUncertainSendMessage =
    "Tessaloom may have sent the change to your iPhone but couldn\u2019t confirm whether it was applied. Nothing "
    "more was written, and nothing was retried. A copy of the layout from just before this change is saved. When you "
    "choose Apply again, Tessaloom first checks your iPhone and continues only if it shows this change or the layout "
    "from before it.";

// What the Apply status panel shows.
struct WorkspaceWritePresentation {
  struct Result {
    enum class Kind {
      noWrite,     // ended before anything was written; `message` is the failure sentence
      verified,    // the phone accepted the change and its returned state matched
      unverified,  // sent but not confirmed; recovery is required
    };

    Kind kind = Kind::noWrite;
    std::string message;  // noWrite: the failure sentence; unverified: what is known of the send

    static Result noWrite(std::string message) { return {Kind::noWrite, std::move(message)}; }
    static Result verified() { return {Kind::verified, {}}; }
    static Result unverified(std::string message = kUnconfirmedWriteMessage) {
      return {Kind::unverified, std::move(message)};
    }

    // Same case and, for noWrite, the same sentence.
    bool operator==(const Result& other) const {
      return kind == other.kind && (kind != Kind::noWrite || message == other.message);
    }
  };

  apply::LayoutWritePhase phase = apply::LayoutWritePhase::checkingPhone;
  std::optional<Result> result;  // none while the write runs

  bool operator==(const WorkspaceWritePresentation&) const = default;
};

// The short text of the Apply status panel: its result once it has one, else the phase the
// write is in; none without a panel. The device status while an Apply runs, and the
// "writeResult" an AI client reads.
std::optional<std::string> writePresentationTitle(const std::optional<WorkspaceWritePresentation>& presentation);

// --- Texts and records of an Apply's end ---

// The owner's one sentence for an error that stopped an Apply before or instead of
// writing; the last sentence of the table for an error of any other kind or none.
std::string workspaceApplyFailureMessage(const std::exception_ptr& error);
// Whether an Apply stopped in a way only a new Read ends: the phone no longer shows the Read
// the draft was made from, or this very change was already sent once (the transport never
// sends it twice, and the refusal tells the owner to read again). Every later Apply of this
// session would stop the same way, so the panel, the status and the AI client's record say
// that a new Read comes first.
bool workspaceApplyNeedsFreshRead(const std::exception_ptr& error);
// The same for an Apply that stopped while an earlier write is still unconfirmed (its
// receipt open): where the sentence would say that no change was made to the phone, which
// that write may have made, it says that nothing more was written.
std::string workspaceApplyFailureMessageBesideOpenWrite(const std::exception_ptr& error);

// The message and the status summary after a verified write.
struct VerifiedWriteTexts {
  std::string message;
  std::string summary;

  bool operator==(const VerifiedWriteTexts&) const = default;
};
VerifiedWriteTexts verifiedWriteTexts(bool folderNameOnly);

// The AI client's record of a write: when the write task starts, when a write that reached
// the phone ended, and when an Apply stopped before writing. Each is a JSON object.
agent::JSONValue writeStartedOutcome(const crypto::Uuid& operationID);
agent::JSONValue writeFinishedOutcome(const apply::ApplyRecoveryOutcome& outcome, const crypto::Uuid& operationID,
                                      const std::optional<apply::LayoutWriteCheck>& check, bool requiresFreshRead,
                                      const std::optional<AgentCancellationReport>& cancellation);
// `reason` is the failure sentence of the same error.
agent::JSONValue writeRefusedOutcome(const crypto::Uuid& operationID, const std::string& reason, bool requiresFreshRead,
                                     const std::optional<AgentCancellationReport>& cancellation,
                                     const std::exception_ptr& error);

}  // namespace tessaloom::workspace
