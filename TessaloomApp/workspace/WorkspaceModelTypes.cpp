/*
 * Turns the model's states and results into the exact words the owner reads: the prompt shown
 * before a snapshot is discarded, the reasons an optimisation is blocked, and the summary of a
 * restored Read. Two smaller helpers take a device name and a device identity out of captured
 * data. The functions keep no state and need no order of calls, since each answer depends on its
 * arguments alone. Absence is part of the result: an empty optional means there is nothing to
 * show, and a device that can't be identified matches no other.
 */
#include "TessaloomApp/workspace/WorkspaceModelTypes.h"

#include <algorithm>
#include <utility>

#include "TessaloomLayout/model/CapturedDeviceLayoutState.h"
#include "TessaloomLayout/stores/FileRecentReadStore.h"

namespace tessaloom::workspace {

// The order of the tests is the precedence: device selection by operation, then a Read that drops
// a resumed draft, then clearing, and last the plain Reads, split by whether a working draft
// exists. So kSelectDeviceOperation gives the device prompt even when the action's kind is clear.
// The device identifier is used by the device prompt only, and `action.lead` by the resumed draft
// prompt only.
WorkspaceSnapshotPromptCopy workspaceSnapshotPromptCopy(const SnapshotDiscardAction& action, bool hasWorkingDraft,
                                                        std::string_view operation,
                                                        const std::optional<std::string>& deviceIdentifier) {
  if (operation == kSelectDeviceOperation) {
    // The sentence is left open here; either ending supplies the full stop, and the next sentence
    // brings its own leading space.
    std::string message = "Selecting a different device clears this Tessaloom snapshot";
    message += hasWorkingDraft ? ", including your working draft and Undo history." : ".";
    message += " It does not change an iPhone Home Screen.";
    if (deviceIdentifier) {
      message += "\n\nExact device identifier from the current discovery result: ";
      message += *deviceIdentifier;
    }
    return {AgentNativePromptKind::selectDevice, "Select a different iPhone?", std::move(message), "Select iPhone",
            AgentNativePromptChoice::selectDevice};
  }
  // Tested ahead of `hasWorkingDraft`, so the owner is told about the saved draft even when no
  // working draft is reported. The text after `lead` starts with a space, so `lead` should end
  // without one.
  if (action.kind == SnapshotDiscardAction::Kind::refreshDroppingResumedDraft) {
    return {AgentNativePromptKind::readReplacement, "Replace your saved draft?",
            action.lead +
                " Replacing discards your saved draft and its Undo history. The new Read becomes your starting "
                "layout. This does not change your iPhone.",
            "Replace Draft", AgentNativePromptChoice::replaceDraft};
  }
  // Either sign is enough: the operation may name the clearing, or the action's kind may.
  if (operation == kClearSessionOperation || action.kind == SnapshotDiscardAction::Kind::clear) {
    return {AgentNativePromptKind::clearSnapshot, "Clear this Tessaloom snapshot?",
            hasWorkingDraft ? "This clears the current Tessaloom snapshot, working draft and Undo history. It does "
                              "not change your iPhone."
                            : "This clears the current Tessaloom snapshot and working layout in Tessaloom. It does "
                              "not change your iPhone.",
            "Clear Snapshot", AgentNativePromptChoice::clearSnapshot};
  }
  // With no draft to lose, the wording explains the Read instead. Kind and choice equal those of
  // the last case, so code handling the answer can't tell the two apart by them; only the title,
  // message and button differ.
  if (!hasWorkingDraft) {
    return {AgentNativePromptKind::readReplacement, "Read this iPhone?",
            "Tessaloom will read the returned Home Screen records and reconstruct their app order. The returned "
            "data cannot establish original gaps or exact physical positions. This does not change your iPhone.",
            "Read iPhone", AgentNativePromptChoice::replaceDraft};
  }
  return {AgentNativePromptKind::readReplacement, "Replace your working draft?",
          "Your working draft and its Undo history will be discarded. The new Read becomes your starting layout. It "
          "shows the order of your apps, but not any empty spaces or their exact positions. This does not change "
          "your iPhone.",
          "Replace Draft", AgentNativePromptChoice::replaceDraft};
}

std::optional<std::string> captureDeviceName(const std::optional<model::AcquisitionProvenance>& provenance) {
  if (!provenance) return std::nullopt;
  return stores::FileRecentReadStore::deviceName(provenance->captureMetadata);
}

namespace {

// The pointers refer to string literals and stay valid for the whole run. The switch has no
// default, which lets a compiler warn when a new kind lacks a case; the empty string after it
// covers a value outside the listed kinds.
const char* blockerMessage(optimizer::OptimizationBlocker::Kind kind) {
  using Kind = optimizer::OptimizationBlocker::Kind;
  switch (kind) {
    case Kind::invalidLayout:
      return "The draft is incomplete or invalid. Finish placing Bank items and check the layout before preview.";
    case Kind::unknownPageVisibility: return "Home page visibility must be established before preview.";
    case Kind::unresolvedGeometry:
      return "Unreadable Home item geometry prevents a safe preview. Refresh from a supported capture.";
    case Kind::emptyOrdinaryPage:
      return "Add an app to each blank page, or delete it. Preserve My Organization keeps every page as it is, so "
             "it can\u2019t remove a blank one.";
    case Kind::invalidPreferredReach: return "The preview preferences are invalid. A safe preview is unavailable.";
    case Kind::invalidSearchLimits: return "The captured page capacity or preview search limits are unsupported.";
    case Kind::activityWeightArithmeticOverflow: return "Activity weights cannot be modeled safely for this draft.";
    case Kind::noFeasibleLayout:
      return "Tessaloom couldn\u2019t find a better layout that fits this mode. Check that every page has apps and "
             "there is room for them, then try again, or try the other mode.";
    case Kind::dockReorganizationBlocked:
      return "Dock items could not be returned safely to Home Screens. Keep Dock apps unchanged or free valid Home "
             "space before trying again.";
  }
  return "";
}

// `singular` when the count is 1, else `plural`.
const char* byCount(int64_t count, const char* singular, const char* plural) { return count == 1 ? singular : plural; }

}  // namespace

// Keeps the order in which blockers first appear and drops repeats by comparing the text, not the
// kind, so two kinds given the same wording would also merge. For example emptyOrdinaryPage,
// invalidLayout, emptyOrdinaryPage gives two messages, the blank page one first.
std::vector<std::string> optimizationBlockerMessages(const std::vector<optimizer::OptimizationBlocker>& blockers) {
  std::vector<std::string> messages;
  for (const optimizer::OptimizationBlocker& blocker : blockers) {
    std::string message = blockerMessage(blocker.kind);
    if (std::find(messages.begin(), messages.end(), message) == messages.end()) messages.push_back(std::move(message));
  }
  return messages;
}

// Each count above zero adds one sentence, in a fixed order: added apps, widgets, hidden pages,
// removed apps. With one added and two removed apps the result is "1 app added since that Read is
// in App Bank; place it or Apply leaves it in the App Library. 2 apps no longer on your iPhone
// were left out."
std::optional<std::string> restoreReportSummary(const stores::RecentReadRestoreReport& report) {
  std::vector<std::string> sentences;
  if (const auto added = static_cast<int64_t>(report.addedApps.size()); added > 0) {
    sentences.push_back(std::to_string(added) + byCount(added, " app", " apps") + " added since that Read " +
                        byCount(added, "is", "are") + " in App Bank; place " + byCount(added, "it", "them") +
                        " or Apply leaves " + byCount(added, "it", "them") + " in the App Library.");
  }
  if (const int64_t widgets = report.unplacedWidgets; widgets > 0) {
    sentences.push_back(std::to_string(widgets) + byCount(widgets, " widget", " widgets") +
                        " couldn\u2019t go back to " + byCount(widgets, "its", "their") + " old place and " +
                        byCount(widgets, "is", "are") + " in App Bank.");
  }
  if (const int64_t hidden = report.keptHiddenPages; hidden > 0) {
    sentences.push_back(std::to_string(hidden) + byCount(hidden, " hidden page", " hidden pages") +
                        " your iPhone has now " + byCount(hidden, "was", "were") + " kept as " +
                        byCount(hidden, "it is", "they are") + ".");
  }
  if (const auto removed = static_cast<int64_t>(report.removedApps.size()); removed > 0) {
    sentences.push_back(std::to_string(removed) + byCount(removed, " app", " apps") + " no longer on your iPhone " +
                        byCount(removed, "was", "were") + " left out.");
  }
  // No sentence means nothing to report. This return must stay ahead of `front()`, which is
  // undefined on an empty vector.
  if (sentences.empty()) return std::nullopt;
  std::string summary = sentences.front();
  for (size_t i = 1; i < sentences.size(); ++i) summary += " " + sentences[i];
  return summary;
}

// Compares the identifier alone, and only when both layouts yield a captured state. A layout
// without one therefore doesn't match even itself, so false can also mean "unknown". The checks
// before the comparison keep an empty optional from being dereferenced.
bool isSameCapturedDevice(const model::Layout& a, const model::Layout& b) {
  const std::optional<model::DeviceLayoutState> first = model::tryCapturedDeviceLayoutState(a);
  const std::optional<model::DeviceLayoutState> second = model::tryCapturedDeviceLayoutState(b);
  return first && second && first->identity.identifier == second->identity.identifier;
}

}  // namespace tessaloom::workspace
